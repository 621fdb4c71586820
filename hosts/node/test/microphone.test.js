'use strict';
// SpeechRecognition with the real tarnwick-speech, recording from a private
// PulseAudio daemon whose microphone plays one of Debian's test recordings.

const assert = require('node:assert/strict');
const { after, before, test } = require('node:test');

const { SpeechRecognition } = require('..');
const { helpers, recordEvents } = require('./support');
const { VirtualMicrophone, readWave, roomTone, recording, wordErrorRate } = require('./virtual-microphone');

// The neural model reads the recording with at most one of its 8 words
// wrong (PocketSphinx, the fallback where no model is installed, gets two
// or three wrong, about its own tool's 0.25 to 0.4).
const WORD_ERROR_BOUND = 0.25;

let microphone;
before(async () => {
  microphone = await VirtualMicrophone.start();
});
after(() => microphone?.stop());

test('dictation from a virtual microphone: live results, then the final text and end', { timeout: 60000 }, async () => {
  const spoken = recording('0880');
  const recognition = new SpeechRecognition({ lang: 'en-US', executable: helpers.speech, env: microphone.clientEnv() });
  const { ended } = recordEvents(recognition);
  let resultsWhilePlaying = 0;
  let playing = true;
  recognition.onresult = () => {
    if (playing) resultsWhilePlaying++;
  };
  recognition.start();
  microphone.play(roomTone(0.5));
  microphone.play(readWave(spoken.path));
  await microphone.played();
  playing = false;
  await new Promise((resolve) => setTimeout(resolve, 800));
  recognition.stop();
  const events = await ended;
  if (process.env.TARNWICK_VERBOSE) console.log(events);
  const describe = `${JSON.stringify(events, null, 1)}\n${microphone.daemonLog()}`;
  assert.ok(resultsWhilePlaying > 0, `no result while the recording played: ${describe}`);
  assert.deepEqual(events[0], { type: 'start' }, describe);
  assert.deepEqual(events.at(-1), { type: 'end' }, describe);
  const final = events.at(-2);
  assert.equal(final.type, 'result', describe);
  assert.equal(final.isFinal, true, describe);
  assert.equal(events.filter((event) => event.type === 'error').length, 0, describe);
  assert.ok(wordErrorRate(spoken.transcript, final.transcript) <= WORD_ERROR_BOUND, describe);
});
