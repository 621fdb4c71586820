'use strict';
// Drives the tarnwick helpers from a Node.js or Electron host: tarnwick-ocr
// as a promise of its hits, tarnwick-speech as an object shaped like the
// browser's Web Speech recognition. Only child_process: each call or run is
// one child process, and no child outlives what started it.

const { spawn } = require('node:child_process');
const { fileURLToPath } = require('node:url');

const OCR_EXECUTABLE = 'tarnwick-ocr';
const SPEECH_EXECUTABLE = 'tarnwick-speech';

// The helper writes "end" at most 4.0 s after the first "stop"; past this a
// helper that has not ended is hung and is killed.
const STOP_DEADLINE_MS = 7000;
// After "end" (or "error", which "end" follows directly) the helper exits at
// once; a helper that lingers past this is killed.
const EXIT_DEADLINE_MS = 3000;
// After standard input is closed (abort) the helper exits at once.
const CANCEL_DEADLINE_MS = 3000;
// Enough of standard error for a failure line or a diagnostic, not a flood.
const STDERR_LIMIT = 64 * 1024;

// ---------------------------------------------------------------------------
// Children that are still running. At host exit they are killed: a helper
// must never outlive its host, even one that exits with a run in flight.

const liveChildren = new Set();

process.on('exit', () => {
  for (const child of liveChildren) {
    try {
      child.kill('SIGKILL');
    } catch {
      // Already gone.
    }
  }
});

function track(child) {
  liveChildren.add(child);
  child.once('close', () => liveChildren.delete(child));
}

function nameOf(executable) {
  return String(executable).split('/').pop();
}

function describeEnd(name, status, signal) {
  return signal ? `${name} was ended by signal ${signal}` : `${name} exited with status ${status}`;
}

function lastLine(text) {
  const lines = text.split('\n').filter((line) => line !== '');
  return lines.length ? lines[lines.length - 1] : '';
}

function clip(text, length = 200) {
  return text.length > length ? `${text.slice(0, length)}...` : text;
}

// Standard error, collected up to STDERR_LIMIT characters.
function collectStderr(child) {
  const collected = { text: '' };
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => {
    if (collected.text.length < STDERR_LIMIT) collected.text += chunk;
  });
  return collected;
}

// ---------------------------------------------------------------------------
// tarnwick-ocr

class OcrError extends Error {
  constructor(message, { status = null, signal = null, stderr = '', cause } = {}) {
    super(message, cause === undefined ? undefined : { cause });
    this.name = 'OcrError';
    this.status = status;
    this.signal = signal;
    this.stderr = stderr;
  }
}

function abortError(signal) {
  const error = new Error('The operation was aborted', { cause: signal.reason });
  error.name = 'AbortError';
  error.code = 'ABORT_ERR';
  return error;
}

// The command line and the bytes for standard input, if any.
function ocrInput(input) {
  if (typeof input === 'string') {
    // Only the exact argument "-" means standard input to the helper.
    return { args: [input === '-' ? './-' : input], bytes: null };
  }
  if (input instanceof URL) return { args: [fileURLToPath(input)], bytes: null };
  if (ArrayBuffer.isView(input)) {
    return { args: ['-'], bytes: Buffer.from(input.buffer, input.byteOffset, input.byteLength) };
  }
  if (input instanceof ArrayBuffer) return { args: ['-'], bytes: Buffer.from(input) };
  throw new TypeError('recognizeText() takes a path, a file URL, a Buffer or a Uint8Array');
}

function isHit(value) {
  return (
    value !== null &&
    typeof value === 'object' &&
    typeof value.text === 'string' &&
    ['x', 'y', 'w', 'h', 'confidence'].every((key) => Number.isFinite(value[key]))
  );
}

// The hits of a successful run, or the reason why its answer is unusable.
function parseHits(stdout) {
  if (!stdout.endsWith('\n') || stdout.indexOf('\n') !== stdout.length - 1) {
    return { problem: 'an answer that is not one line' };
  }
  let hits;
  try {
    hits = JSON.parse(stdout);
  } catch {
    return { problem: 'an answer that is not JSON' };
  }
  if (!Array.isArray(hits) || !hits.every(isHit)) {
    return { problem: 'an answer that is not an array of hits' };
  }
  return { hits };
}

function recognizeText(input, options = {}) {
  const { signal, executable = OCR_EXECUTABLE, env } = options;
  return new Promise((resolve, reject) => {
    if (signal?.aborted) throw abortError(signal);
    const { args, bytes } = ocrInput(input);
    const name = nameOf(executable);
    const child = spawn(executable, args, {
      env,
      stdio: [bytes ? 'pipe' : 'ignore', 'pipe', 'pipe'],
    });
    track(child);
    let spawnError = null;
    let aborted = false;
    const stdout = [];
    const stderr = collectStderr(child);
    child.stdout.on('data', (chunk) => stdout.push(chunk));
    child.on('error', (error) => {
      if (child.pid === undefined) spawnError = error;
    });
    const onAbort = () => {
      aborted = true;
      child.kill('SIGKILL');
    };
    signal?.addEventListener('abort', onAbort, { once: true });
    if (bytes) {
      // A helper that exits before reading everything says why in its exit
      // status; the broken pipe on our side is no news of its own.
      child.stdin.on('error', () => {});
      child.stdin.end(bytes);
    }
    // Settled only once the child is gone and its streams are read.
    child.on('close', (status, endSignal) => {
      signal?.removeEventListener('abort', onAbort);
      if (aborted) return reject(abortError(signal));
      if (spawnError) {
        const error = new OcrError(`Could not start ${name}: ${spawnError.message}`, {
          cause: spawnError,
        });
        error.code = spawnError.code;
        return reject(error);
      }
      const details = { status, signal: endSignal, stderr: stderr.text };
      if (endSignal || status !== 0) {
        const line = lastLine(stderr.text);
        const message = status === 1 && line ? line : describeEnd(name, status, endSignal);
        return reject(new OcrError(message, details));
      }
      const text = Buffer.concat(stdout).toString('utf8');
      const { hits, problem } = parseHits(text);
      if (problem) {
        return reject(new OcrError(`${name} wrote ${problem}: ${clip(text)}`, details));
      }
      resolve(hits);
    });
  });
}

// ---------------------------------------------------------------------------
// tarnwick-speech

class SpeechRecognitionAlternative {
  constructor(transcript, confidence) {
    this.transcript = transcript;
    this.confidence = confidence;
  }
}

// A list with item() and isFinal, as the browser's result objects have.
function resultOf(transcript, isFinal) {
  // The helper gives no confidence; 0 is what browsers report then.
  const result = [new SpeechRecognitionAlternative(transcript, 0)];
  result.isFinal = isFinal;
  result.item = (index) => result[index] ?? null;
  return Object.freeze(result);
}

function resultListOf(result) {
  const list = [result];
  list.item = (index) => list[index] ?? null;
  return Object.freeze(list);
}

class SpeechRecognitionEvent extends Event {
  #resultIndex;
  #results;
  constructor(type, init = {}) {
    super(type, init);
    this.#resultIndex = init.resultIndex ?? 0;
    this.#results = init.results ?? resultListOf(resultOf('', false));
  }
  get resultIndex() {
    return this.#resultIndex;
  }
  get results() {
    return this.#results;
  }
}

class SpeechRecognitionErrorEvent extends Event {
  #error;
  #message;
  constructor(type, init = {}) {
    super(type, init);
    this.#error = init.error ?? '';
    this.#message = init.message ?? '';
  }
  get error() {
    return this.#error;
  }
  get message() {
    return this.#message;
  }
}

function resultEvent(transcript, isFinal) {
  return new SpeechRecognitionEvent('result', {
    resultIndex: 0,
    results: resultListOf(resultOf(transcript, isFinal)),
  });
}

function isEventObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// One run of tarnwick-speech. It holds its recognition object strongly once
// the host listens to it, as a browser keeps a running recognition alive:
// a host that awaits the "end" of a recognition it holds nowhere else still
// hears it. A recognition nobody listens to is held only weakly: when the
// host drops it, it is collected and its run cancelled (see `runs` below)
// rather than recording on with nobody to hear.
class DictationRun {
  constructor(owner, { lang, executable, env, release }) {
    this.owner = new WeakRef(owner);
    this.listenedTo = null; // the owner, once it has listeners
    this.release = release;
    this.name = nameOf(executable);
    this.stopped = false;
    this.aborted = false;
    this.sawEnd = false;
    this.helperError = null; // the code of the helper's "error" event
    this.failure = null; // what we found wrong with the helper: {error, message}
    this.lastText = null;
    this.partialLine = '';
    this.timer = null;
    this.finished = false;

    this.child = spawn(executable, [lang], { env, stdio: ['pipe', 'pipe', 'pipe'] });
    track(this.child);
    this.spawnError = null;
    this.stderr = collectStderr(this.child);
    this.child.on('spawn', () => this.dispatch(new Event('start')));
    this.child.on('error', (error) => {
      if (this.child.pid === undefined) this.spawnError = error;
    });
    // Writing "stop" to a helper that has just exited is no news of its own.
    this.child.stdin.on('error', () => {});
    this.child.stdout.setEncoding('utf8');
    this.child.stdout.on('data', (chunk) => this.receive(chunk));
    this.child.on('close', (status, signal) => this.closed(status, signal));
  }

  dispatch(event) {
    this.owner.deref()?.dispatchEvent(event);
  }

  keepAlive(owner) {
    this.listenedTo = owner;
  }

  stop() {
    if (this.stopped || this.aborted || this.finished || this.sawEnd) return;
    this.stopped = true;
    this.child.stdin.write('stop\n');
    this.deadline(STOP_DEADLINE_MS, `did not end within ${STOP_DEADLINE_MS / 1000} s of "stop"`);
  }

  // Closing standard input cancels the run: the helper exits at once.
  abort() {
    if (this.aborted || this.finished) return;
    this.aborted = true;
    this.child.stdin.end();
    this.deadline(CANCEL_DEADLINE_MS, 'did not exit when its standard input closed');
  }

  // Kills the helper when it has not exited `ms` from now.
  deadline(ms, problem) {
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.fail(problem), ms);
    this.timer.unref();
  }

  // The helper broke its protocol: it is killed and the run fails.
  fail(problem) {
    if (this.failure === null) this.failure = { error: 'network', message: `${this.name} ${problem}` };
    this.child.kill('SIGKILL');
  }

  receive(chunk) {
    const lines = (this.partialLine + chunk).split('\n');
    this.partialLine = lines.pop();
    for (const line of lines) {
      if (this.failure) return;
      this.receiveLine(line);
    }
  }

  receiveLine(line) {
    let event;
    try {
      event = JSON.parse(line);
    } catch {
      return this.fail(`wrote a line that is not JSON: ${clip(line)}`);
    }
    if (!isEventObject(event) || typeof event.type !== 'string') {
      return this.fail(`wrote a line that is not an event: ${clip(line)}`);
    }
    if (this.sawEnd) return this.fail(`wrote a line after "end": ${clip(line)}`);
    if (event.type === 'result') {
      if (typeof event.text !== 'string' || this.helperError !== null) {
        return this.fail(`wrote a result out of place: ${clip(line)}`);
      }
      this.lastText = event.text;
      this.dispatch(resultEvent(event.text, false));
    } else if (event.type === 'error') {
      if (typeof event.error !== 'string' || this.helperError !== null) {
        return this.fail(`wrote an error out of place: ${clip(line)}`);
      }
      // Dispatched with "end", once standard error (with any diagnostic
      // line) has been read too.
      this.helperError = event.error;
      this.deadline(EXIT_DEADLINE_MS, 'did not end after its "error" event');
    } else if (event.type === 'end') {
      this.sawEnd = true;
      this.deadline(EXIT_DEADLINE_MS, 'did not exit after its "end" event');
    }
    // Other types are not part of the protocol yet: a newer helper's
    // additions are passed over.
  }

  // The child has exited and both its output streams are read to the end.
  closed(status, signal) {
    clearTimeout(this.timer);
    this.finished = true;
    this.release();
    if (this.partialLine !== '' && this.failure === null && !this.aborted) {
      this.failure = {
        error: 'network',
        message: `${this.name} wrote an unfinished line: ${clip(this.partialLine)}`,
      };
    }
    const error = this.outcome(status, signal);
    if (error) {
      this.dispatch(new SpeechRecognitionErrorEvent('error', error));
    } else if (this.lastText !== null) {
      // The last result before "end" holds the text of the run.
      this.dispatch(resultEvent(this.lastText, true));
    }
    this.dispatch(new Event('end'));
    this.listenedTo = null;
  }

  // The error the run ended with, if it failed.
  outcome(status, signal) {
    const diagnostic = this.stderr.text.trim();
    if (this.spawnError) {
      return {
        error: 'service-not-allowed',
        message: `could not start ${this.name}: ${this.spawnError.message}`,
      };
    }
    if (this.failure) return this.failure;
    if (this.helperError !== null && this.sawEnd && !signal && status === 0) {
      return { error: this.helperError, message: diagnostic };
    }
    if (this.aborted && !this.sawEnd) {
      return { error: 'aborted', message: 'the host aborted the run' };
    }
    const why = signal || status !== 0 ? describeEnd(this.name, status, signal) : '';
    if (why) return { error: 'network', message: diagnostic ? `${why}: ${diagnostic}` : why };
    if (!this.sawEnd) {
      const message = `${this.name} exited without its "end" event`;
      return { error: 'network', message: diagnostic ? `${message}: ${diagnostic}` : message };
    }
    return null;
  }

  // The recognition object was collected: cancel as abort() does, unheard.
  abandon() {
    if (this.finished) return;
    this.aborted = true;
    this.child.stdin.end();
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.child.kill('SIGKILL'), CANCEL_DEADLINE_MS);
    this.timer.unref();
  }
}

// Runs whose recognition object was collected while they went on.
const runs = new FinalizationRegistry((run) => run.abandon());

const HANDLED_EVENTS = ['start', 'end', 'result', 'error'];

function defaultLanguage() {
  return new Intl.DateTimeFormat().resolvedOptions().locale;
}

class SpeechRecognition extends EventTarget {
  #run = null;
  #handlers = new Map();
  #listenedTo = false;

  constructor({ lang = '', executable = SPEECH_EXECUTABLE, env } = {}) {
    super();
    this.lang = lang;
    this.executable = executable;
    this.env = env;
    for (const type of HANDLED_EVENTS) {
      super.addEventListener(type, (event) => {
        const handler = this.#handlers.get(type);
        if (typeof handler === 'function') handler.call(this, event);
      });
    }
  }

  addEventListener(type, listener, options) {
    if (listener) this.#listen();
    super.addEventListener(type, listener, options);
  }

  // Someone waits for events: a running recognition stays alive.
  #listen() {
    this.#listenedTo = true;
    this.#run?.keepAlive(this);
  }

  start() {
    if (this.#run) {
      throw new DOMException('The recognition has already started', 'InvalidStateError');
    }
    const self = new WeakRef(this);
    const run = new DictationRun(this, {
      lang: this.lang || defaultLanguage(),
      executable: this.executable,
      env: this.env,
      release: () => {
        const owner = self.deref();
        if (owner && owner.#run === run) owner.#run = null;
        runs.unregister(run);
      },
    });
    this.#run = run;
    runs.register(this, run, run);
    if (this.#listenedTo) run.keepAlive(this);
  }

  stop() {
    this.#run?.stop();
  }

  abort() {
    this.#run?.abort();
  }

  static #handlerProperty(type) {
    return {
      get() {
        return this.#handlers.get(type) ?? null;
      },
      set(handler) {
        this.#handlers.set(type, typeof handler === 'function' ? handler : null);
        if (typeof handler === 'function') this.#listen();
      },
      enumerable: true,
      configurable: true,
    };
  }

  static {
    for (const type of HANDLED_EVENTS) {
      Object.defineProperty(this.prototype, `on${type}`, this.#handlerProperty(type));
    }
  }
}

module.exports = {
  recognizeText,
  OcrError,
  SpeechRecognition,
  SpeechRecognitionEvent,
  SpeechRecognitionErrorEvent,
  SpeechRecognitionAlternative,
};
