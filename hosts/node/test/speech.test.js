'use strict';
// SpeechRecognition against tarnwick-speech-scripted (what recognizer,
// microphone and permissions answer comes from a scenario), and against
// stand-in helpers that die, hang or write nonsense.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { describe, test } = require('node:test');
const v8 = require('node:v8');
const vm = require('node:vm');

const { SpeechRecognition, SpeechRecognitionEvent, SpeechRecognitionErrorEvent } = require('..');
const {
  helpers,
  scratch,
  scratchFile,
  scenarioEnv,
  standIn,
  hang,
  recordEvents,
  nextEvent,
  isRunning,
  childrenWith,
  waitFor,
} = require('./support');

const executable = helpers.speechScripted;

function scripted(scenario, lang = 'en-US') {
  const env = scenarioEnv(scenario);
  const recognition = new SpeechRecognition({ lang, executable, env });
  return { recognition, marker: env.TARNWICK_SPEECH_SCENARIO };
}

const partial = (text, delayMs) => ({ delayMs, result: { text } });
const final = (text, delayMs = 0) => ({
  after: 'endAudio',
  delayMs,
  result: { text, metadata: true, final: true },
});

describe('a dictation', { concurrency: true, timeout: 60000 }, () => {
  test('results while it runs, then after stop the final result and end', async () => {
    const { recognition } = scripted({
      answers: [partial('hello', 20), partial('hello world', 60), final('Hello world.')],
    });
    const seen = [];
    recognition.onstart = (event) => seen.push(['onstart', event.type]);
    recognition.onresult = (event) => {
      assert.ok(event instanceof SpeechRecognitionEvent);
      assert.equal(event.resultIndex, 0);
      assert.equal(event.results.length, 1);
      assert.equal(event.results.item(0), event.results[0]);
      assert.equal(event.results[0].item(0).confidence, 0);
      seen.push(['onresult', event.results[0][0].transcript]);
      if (event.results[0][0].transcript === 'hello world') recognition.stop();
    };
    recognition.onend = () => seen.push(['onend']);
    const { events, ended } = recordEvents(recognition);
    recognition.start();
    assert.deepEqual(await ended, [
      { type: 'start' },
      { type: 'result', transcript: 'hello', isFinal: false },
      { type: 'result', transcript: 'hello world', isFinal: false },
      { type: 'result', transcript: 'Hello world.', isFinal: false },
      { type: 'result', transcript: 'Hello world.', isFinal: true },
      { type: 'end' },
    ]);
    assert.equal(events.length, 6);
    assert.deepEqual(seen, [
      ['onstart', 'start'],
      ['onresult', 'hello'],
      ['onresult', 'hello world'],
      ['onresult', 'Hello world.'],
      ['onresult', 'Hello world.'],
      ['onend'],
    ]);
  });

  test('stop without a final result: end alone after the helper waited 4 s', async () => {
    const { recognition } = scripted({ answers: [partial('so far', 10)] });
    const { ended } = recordEvents(recognition);
    recognition.onresult = () => recognition.stop();
    recognition.start();
    const stoppedAt = Date.now();
    assert.deepEqual(await ended, [
      { type: 'start' },
      { type: 'result', transcript: 'so far', isFinal: false },
      { type: 'result', transcript: 'so far', isFinal: true },
      { type: 'end' },
    ]);
    assert.ok(Date.now() - stoppedAt >= 3900, `ended after ${Date.now() - stoppedAt} ms`);
  });

  test('transcripts with quotes, backslashes, line breaks and Chinese arrive intact', async () => {
    const text = 'He said "a\\b"\nthen 你好, café';
    const { recognition } = scripted({ answers: [partial(text, 10), final(text)] });
    const { ended } = recordEvents(recognition);
    recognition.onresult = () => recognition.stop();
    recognition.start();
    const results = (await ended).filter((event) => event.type === 'result');
    assert.deepEqual(results.map((event) => event.transcript), [text, text, text]);
  });

  test('start() while running throws InvalidStateError; after end it starts afresh', async () => {
    const { recognition } = scripted({ answers: [partial('one', 10), final('One.')] });
    recognition.onresult = () => recognition.stop();
    const first = recordEvents(recognition);
    recognition.start();
    assert.throws(() => recognition.start(), { name: 'InvalidStateError' });
    await first.ended;
    const second = new Promise((resolve) => {
      recognition.addEventListener('end', resolve, { once: true });
    });
    recognition.start();
    await second;
    assert.equal(first.events.filter((event) => event.type === 'end').length, 2);
  });

  test('lang reaches the helper: a language it does not have', async () => {
    const { recognition } = scripted({}, 'de-DE');
    const { ended } = recordEvents(recognition);
    recognition.start();
    assert.deepEqual(await ended, [
      { type: 'start' },
      { type: 'error', error: 'language-not-supported', message: '' },
      { type: 'end' },
    ]);
  });
});

describe('every error code of the helper arrives as event.error', { concurrency: true, timeout: 60000 }, () => {
  const failing = (domain, code) => ({ answers: [{ delayMs: 20, error: { domain, code } }] });
  const cases = [
    { error: 'service-not-allowed', scenario: { available: false } },
    { error: 'not-allowed', scenario: { speechAuthorization: { status: 1 } } },
    { error: 'not-allowed', scenario: { microphoneAuthorization: { status: 0, prompt: { granted: false } } } },
    { error: 'audio-capture', scenario: { engineStarts: false } },
    { error: 'no-speech', scenario: failing('kAFAssistantErrorDomain', 1110) },
    { error: 'aborted', scenario: failing('kLSRErrorDomain', 301) },
    { error: 'service-not-allowed', scenario: failing('kLSRErrorDomain', 201) },
    {
      error: 'network',
      scenario: failing('ExampleErrorDomain', -7),
      message: 'ExampleErrorDomain -7',
    },
  ];
  for (const { error, scenario, message = '' } of cases) {
    test(`${error}: ${JSON.stringify(scenario)}`, async () => {
      const { recognition } = scripted(scenario);
      let errorEvent = null;
      recognition.onerror = (event) => {
        errorEvent = event;
      };
      const { ended } = recordEvents(recognition);
      recognition.start();
      assert.deepEqual(await ended, [{ type: 'start' }, { type: 'error', error, message }, { type: 'end' }]);
      assert.ok(errorEvent instanceof SpeechRecognitionErrorEvent);
    });
  }

  test('a failure after results: the results, the error, no final result', async () => {
    const { recognition } = scripted({
      answers: [partial('half a', 10), { delayMs: 40, error: { domain: 'kAFAssistantErrorDomain', code: 216 } }],
    });
    const { ended } = recordEvents(recognition);
    recognition.start();
    assert.deepEqual(await ended, [
      { type: 'start' },
      { type: 'result', transcript: 'half a', isFinal: false },
      { type: 'error', error: 'aborted', message: '' },
      { type: 'end' },
    ]);
  });
});

describe('abort', { concurrency: true, timeout: 60000 }, () => {
  test('cancels at once: "aborted", end, and the helper is gone', async () => {
    const { recognition, marker } = scripted({ answers: [partial('never finished', 10)] });
    const { ended } = recordEvents(recognition);
    await new Promise((resolve) => {
      recognition.onresult = resolve;
      recognition.start();
    });
    assert.equal(childrenWith(marker).length, 1);
    // Without abort() this run would never end.
    recognition.abort();
    recognition.abort();
    assert.deepEqual(await ended, [
      { type: 'start' },
      { type: 'result', transcript: 'never finished', isFinal: false },
      { type: 'error', error: 'aborted', message: 'the host aborted the run' },
      { type: 'end' },
    ]);
    assert.deepEqual(childrenWith(marker), []);
  });

  test('after stop, while the helper waits for the final result', async () => {
    const { recognition } = scripted({ answers: [final('Too late.', 3000)] });
    const { ended } = recordEvents(recognition);
    recognition.start();
    await nextEvent(recognition, 'start');
    recognition.stop();
    setTimeout(() => recognition.abort(), 100);
    assert.deepEqual(await ended, [
      { type: 'start' },
      { type: 'error', error: 'aborted', message: 'the host aborted the run' },
      { type: 'end' },
    ]);
  });

  test('stop() and abort() before start() do nothing', () => {
    const { recognition } = scripted({});
    recognition.stop();
    recognition.abort();
  });
});

describe('finding the helper', { concurrency: true, timeout: 60000 }, () => {
  test('tarnwick-speech on PATH', async () => {
    const dir = fs.mkdtempSync(path.join(scratch, 'path-'));
    fs.symlinkSync(executable, path.join(dir, 'tarnwick-speech'));
    const env = { ...scenarioEnv({ answers: [partial('found', 10), final('Found.')] }), PATH: `${dir}:${process.env.PATH}` };
    const recognition = new SpeechRecognition({ lang: 'en-US', env });
    recognition.onresult = () => recognition.stop();
    const { ended } = recordEvents(recognition);
    recognition.start();
    assert.deepEqual((await ended).at(-2), { type: 'result', transcript: 'Found.', isFinal: true });
  });

  test('a helper that is not there: service-not-allowed and end, no start', async () => {
    const recognition = new SpeechRecognition({ lang: 'en-US', executable: '/nonexistent/tarnwick-speech' });
    const { ended } = recordEvents(recognition);
    recognition.start();
    const events = await ended;
    assert.equal(events.length, 2);
    assert.equal(events[0].error, 'service-not-allowed');
    assert.match(events[0].message, /could not start tarnwick-speech: .*ENOENT/);
    assert.deepEqual(events[1], { type: 'end' });
  });
});

describe('a helper that dies, hangs or writes nonsense is an error, not silence', { concurrency: true, timeout: 60000 }, () => {
  test('a broken test set-up: the scripted helper exits with status 70', async () => {
    const { recognition } = scripted({ noSuchKey: true });
    const { ended } = recordEvents(recognition);
    recognition.start();
    const events = await ended;
    assert.equal(events[1].error, 'network');
    assert.match(events[1].message, /^tarnwick-speech-scripted exited with status 70: tarnwick-speech-scripted: bad scenario: /);
  });

  test('killed by a signal in the middle of a run', async () => {
    const { recognition, marker } = scripted({ answers: [partial('cut', 10)] });
    const { ended } = recordEvents(recognition);
    recognition.onresult = () => process.kill(childrenWith(marker)[0], 'SIGKILL');
    recognition.start();
    assert.deepEqual(await ended, [
      { type: 'start' },
      { type: 'result', transcript: 'cut', isFinal: false },
      { type: 'error', error: 'network', message: 'tarnwick-speech-scripted was ended by signal SIGKILL' },
      { type: 'end' },
    ]);
  });

  const result = '{"type":"result","text":"hi"}';
  const cases = [
    { name: 'a line that is not JSON', script: `echo '${result}'; echo 'Segmentation fault'; ${hang}`, message: /wrote a line that is not JSON: Segmentation fault$/ },
    { name: 'JSON that is not an event', script: `echo '${result}'; echo '[1,2]'; ${hang}`, message: /wrote a line that is not an event: \[1,2\]$/ },
    { name: 'a result without text', script: `echo '{"type":"result"}'; ${hang}`, message: /wrote a result out of place/, before: [{ type: 'start' }] },
    { name: 'a line after end', script: `echo '${result}'; echo '{"type":"end"}'; echo '${result}'; ${hang}`, message: /wrote a line after "end"/ },
    { name: 'an exit without end', script: `echo '${result}'; exit 0`, message: /exited without its "end" event$/ },
    { name: 'an exit with a status', script: `echo '${result}'; echo 'boom' >&2; exit 2`, message: /exited with status 2: boom$/ },
    { name: 'an unfinished line', script: `echo '${result}'; printf '{"type":"end"}'`, message: /wrote an unfinished line: \{"type":"end"\}$/ },
    { name: 'end without exit', script: `echo '${result}'; echo '{"type":"end"}'; ${hang}`, message: /did not exit after its "end" event$/ },
  ];
  const started = [{ type: 'start' }, { type: 'result', transcript: 'hi', isFinal: false }];
  for (const { name, script, message, before = started } of cases) {
    test(name, async () => {
      const helper = standIn(script);
      const recognition = new SpeechRecognition({ lang: 'en-US', executable: helper });
      const { ended } = recordEvents(recognition);
      recognition.start();
      const events = await ended;
      assert.deepEqual(events.slice(0, -2), before);
      const error = events.at(-2);
      assert.equal(error.type, 'error');
      assert.equal(error.error, 'network');
      assert.match(error.message, message);
      assert.deepEqual(events.at(-1), { type: 'end' });
      assert.deepEqual(childrenWith(helper), []);
    });
  }

  test('a helper that ignores stop is killed 7 s later', async () => {
    const helper = standIn(`echo '${result}'; ${hang}`);
    const recognition = new SpeechRecognition({ lang: 'en-US', executable: helper });
    const { ended } = recordEvents(recognition);
    recognition.onresult = () => recognition.stop();
    recognition.start();
    const events = await ended;
    assert.deepEqual(events.at(-2), {
      type: 'error',
      error: 'network',
      message: `${path.basename(helper)} did not end within 7 s of "stop"`,
    });
    assert.deepEqual(childrenWith(helper), []);
  });
});

describe('no helper outlives its host', { concurrency: true, timeout: 60000 }, () => {
  // Starts a run whose recognition nothing holds or listens to; its marker.
  function startDropped() {
    const { recognition, marker } = scripted({});
    recognition.start();
    return marker;
  }

  // Starts a run held by nothing but the promise of its events, as in
  // `await new Promise((resolve) => { recognition.onend = resolve; ... })`.
  function startAwaited() {
    const { recognition } = scripted({ answers: [partial('still here', 300), final('Still here.')] });
    recognition.onresult = () => recognition.stop();
    const { ended } = recordEvents(recognition);
    recognition.start();
    return ended;
  }

  test('garbage collection cancels a dropped run nobody listens to, and only that', { timeout: 20000 }, async () => {
    v8.setFlagsFromString('--expose-gc');
    const gc = vm.runInNewContext('gc');
    const marker = startDropped();
    const awaited = startAwaited();
    assert.ok(await waitFor(() => childrenWith(marker).length === 1, 2000), 'the helper did not start');
    const collect = setInterval(gc, 20).unref();
    try {
      assert.ok(await waitFor(() => childrenWith(marker).length === 0, 10000, 50), 'the helper still runs');
      const events = await awaited;
      assert.deepEqual(events.at(-2), { type: 'result', transcript: 'Still here.', isFinal: true });
    } finally {
      clearInterval(collect);
    }
  });

  test('a host that exits with runs in flight kills its helpers', async () => {
    const sleeper = standIn(hang);
    const host = scratchFile('host.js', `
      const { recognizeText, SpeechRecognition } = require(${JSON.stringify(path.resolve(__dirname, '..'))});
      const recognition = new SpeechRecognition({ lang: 'en-US', executable: process.argv[2] });
      recognition.start();
      recognition.onstart = () => {
        recognizeText(Buffer.from('x'), { executable: process.argv[2] }).catch(() => {});
        setTimeout(() => process.exit(0), 200);
      };
    `);
    const { spawn } = require('node:child_process');
    const child = spawn(process.execPath, [host, sleeper], { stdio: 'inherit' });
    const helpersOfHost = [];
    await waitFor(() => {
      helpersOfHost.splice(0, Infinity, ...childrenWith(sleeper, child.pid));
      return helpersOfHost.length === 2;
    }, 5000, 10);
    assert.equal(helpersOfHost.length, 2, 'the host did not start both helpers');
    await new Promise((resolve) => child.on('exit', resolve));
    assert.ok(await waitFor(() => !helpersOfHost.some(isRunning), 2000), 'a helper outlived its host');
  });
});
