// Type declarations for the tarnwick host module: tarnwick-ocr and
// tarnwick-speech driven as child processes.

// Self-contained: it needs either Node's types (@types/node) or the DOM
// library for Event, EventTarget, AbortSignal and URL, not both.

export type Environment = Record<string, string | undefined>;

/** One recognized line of text, as tarnwick-ocr writes it. */
export interface OcrHit {
  /** The line, trimmed; never empty. */
  text: string;
  /** Centre of the line's box, in pixels from the image's left edge. */
  x: number;
  /** Centre of the line's box, in pixels from the image's top edge. */
  y: number;
  /** Width of the box in pixels, at least 1. */
  w: number;
  /** Height of the box in pixels, at least 1. */
  h: number;
  /** The engine's confidence, 0 to 1, two decimals. */
  confidence: number;
}

export interface HelperOptions {
  /** A path, or a name looked up on PATH. */
  executable?: string;
  /** The helper's whole environment (as for child_process.spawn); default process.env. */
  env?: Environment;
}

export interface RecognizeTextOptions extends HelperOptions {
  /** Aborting kills the helper; the promise then rejects with an AbortError. */
  signal?: AbortSignal;
}

/** Why a run of tarnwick-ocr gave no hits. */
export class OcrError extends Error {
  name: 'OcrError';
  /** The helper's exit status; null when it was ended by a signal or never started. */
  status: number | null;
  /** The signal that ended the helper, if one did. */
  signal: string | null;
  /** All the helper wrote to standard error. */
  stderr: string;
  /** The spawn error's code ("ENOENT", "EACCES") when the helper could not be started. */
  code?: string;
}

/**
 * Recognizes the text lines of one image with tarnwick-ocr.
 * Resolves to the hits in reading order ([] for an image without text or an
 * empty buffer). Rejects with an OcrError whose message is the helper's
 * failure line (status 1), or that says how the helper ended otherwise; with
 * an Error named "AbortError" when `signal` aborts.
 */
export function recognizeText(
  image: string | URL | Uint8Array | ArrayBuffer,
  options?: RecognizeTextOptions,
): Promise<OcrHit[]>;

export type SpeechRecognitionErrorCode =
  | 'language-not-supported'
  | 'service-not-allowed'
  | 'not-allowed'
  | 'audio-capture'
  | 'no-speech'
  | 'aborted'
  | 'network';

export class SpeechRecognitionAlternative {
  /** The whole transcript of the run so far. */
  readonly transcript: string;
  /** Always 0: the helper gives no confidence. */
  readonly confidence: number;
}

export interface SpeechRecognitionResult extends ReadonlyArray<SpeechRecognitionAlternative> {
  /** True only on the one result repeated after the helper's "end". */
  readonly isFinal: boolean;
  item(index: number): SpeechRecognitionAlternative | null;
}

export interface SpeechRecognitionResultList extends ReadonlyArray<SpeechRecognitionResult> {
  item(index: number): SpeechRecognitionResult | null;
}

/** The options of an Event (declared here, so that no DOM library is needed). */
export interface EventOptions {
  bubbles?: boolean;
  cancelable?: boolean;
  composed?: boolean;
}

export interface ListenerOptions {
  capture?: boolean;
  once?: boolean;
  passive?: boolean;
  signal?: AbortSignal;
}

export type Listener<E> =
  | ((this: SpeechRecognition, event: E) => void)
  | { handleEvent(event: E): void };

export interface SpeechRecognitionEventInit extends EventOptions {
  resultIndex?: number;
  results?: SpeechRecognitionResultList;
}

/** A "result": results[0][0].transcript is the whole transcript so far. */
export class SpeechRecognitionEvent extends Event {
  constructor(type: string, init?: SpeechRecognitionEventInit);
  /** Always 0. */
  readonly resultIndex: number;
  /** Always one result with one alternative. */
  readonly results: SpeechRecognitionResultList;
}

export interface SpeechRecognitionErrorEventInit extends EventOptions {
  error?: SpeechRecognitionErrorCode;
  message?: string;
}

export class SpeechRecognitionErrorEvent extends Event {
  constructor(type: string, init?: SpeechRecognitionErrorEventInit);
  readonly error: SpeechRecognitionErrorCode;
  /** The helper's diagnostic, or what the module found wrong with the helper. */
  readonly message: string;
}

export interface SpeechRecognitionOptions extends HelperOptions {
  /** The language tag; default the host's locale (Intl). */
  lang?: string;
}

export interface SpeechRecognitionEventMap {
  start: Event;
  end: Event;
  result: SpeechRecognitionEvent;
  error: SpeechRecognitionErrorEvent;
}

/**
 * One dictation at a time through tarnwick-speech, shaped like the
 * browser's SpeechRecognition: always continuous, always with interim
 * results. Keep a reference while it runs: a collected object cancels its run.
 */
export class SpeechRecognition extends EventTarget {
  constructor(options?: SpeechRecognitionOptions);
  /** The language tag for the next start(); '' means the host's locale. */
  lang: string;
  /** Path or PATH name of tarnwick-speech, for the next start(). */
  executable: string;
  /** The helper's whole environment for the next start(); undefined: process.env. */
  env: Environment | undefined;

  /** Starts the helper. Throws an InvalidStateError DOMException while a run goes on. */
  start(): void;
  /** Ends the audio; the final result and "end" follow within about 4 s. */
  stop(): void;
  /** Cancels at once: an "aborted" error, then "end"; no final result. */
  abort(): void;

  onstart: ((this: SpeechRecognition, event: Event) => void) | null;
  onend: ((this: SpeechRecognition, event: Event) => void) | null;
  onresult: ((this: SpeechRecognition, event: SpeechRecognitionEvent) => void) | null;
  onerror: ((this: SpeechRecognition, event: SpeechRecognitionErrorEvent) => void) | null;

  addEventListener<K extends keyof SpeechRecognitionEventMap>(
    type: K,
    listener: Listener<SpeechRecognitionEventMap[K]> | null,
    options?: boolean | ListenerOptions,
  ): void;
  addEventListener(type: string, listener: Listener<Event> | null, options?: boolean | ListenerOptions): void;
  removeEventListener<K extends keyof SpeechRecognitionEventMap>(
    type: K,
    listener: Listener<SpeechRecognitionEventMap[K]> | null,
    options?: boolean | { capture?: boolean },
  ): void;
  removeEventListener(type: string, listener: Listener<Event> | null, options?: boolean | { capture?: boolean }): void;
}
