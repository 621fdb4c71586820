// Compiled (never run) by types.test.js: what a TypeScript host writes
// against index.d.ts, and what the declarations must refuse.
import {
  recognizeText,
  OcrError,
  OcrHit,
  SpeechRecognition,
  SpeechRecognitionEvent,
  SpeechRecognitionErrorEvent,
  SpeechRecognitionErrorCode,
} from '..';

export async function readImage(bytes: Uint8Array): Promise<string[]> {
  const controller = new AbortController();
  const hits: OcrHit[] = await recognizeText('/tmp/screen.png', {
    signal: controller.signal,
    executable: '/opt/tarnwick/bin/tarnwick-ocr',
    env: { PATH: '/usr/bin' },
  });
  await recognizeText(new URL('file:///tmp/screen.png'));
  await recognizeText(bytes.buffer);
  try {
    await recognizeText(bytes);
  } catch (error) {
    if (error instanceof OcrError) {
      const status: number | null = error.status;
      console.log(status, error.signal, error.stderr, error.code, error.message);
    }
  }
  // @ts-expect-error: neither a path nor bytes
  await recognizeText(42);
  return hits.map((hit) => `${hit.text} ${hit.x} ${hit.y} ${hit.w} ${hit.h} ${hit.confidence}`);
}

export function dictate(show: (text: string, isFinal: boolean) => void): SpeechRecognition {
  const recognition = new SpeechRecognition({ lang: 'en-US', executable: 'tarnwick-speech' });
  recognition.lang = 'en-GB';
  recognition.onstart = () => console.log('listening');
  recognition.onresult = function (event) {
    const result = event.results[0];
    show(result[0].transcript, result.isFinal);
    console.log(this.lang, event.resultIndex, event.results.item(0)?.item(0)?.confidence);
  };
  recognition.onerror = (event) => {
    const code: SpeechRecognitionErrorCode = event.error;
    console.log(code, event.message);
  };
  recognition.onend = null;
  recognition.addEventListener('result', (event) => show(event.results[0][0].transcript, false));
  recognition.addEventListener('error', (event) => console.log(event.error), { once: true });
  recognition.addEventListener('end', { handleEvent: () => console.log('over') });
  // @ts-expect-error: a result event has no error code
  recognition.addEventListener('result', (event) => event.error);
  // @ts-expect-error: an error event has no results
  recognition.onerror = (event) => event.results;
  recognition.start();
  recognition.stop();
  recognition.abort();
  return recognition;
}

export const events = [
  new SpeechRecognitionEvent('result'),
  new SpeechRecognitionErrorEvent('error', { error: 'no-speech', message: '' }),
];
