'use strict';
// The host module driving both helpers of a build: tarnwick-ocr on the
// bundled samples, then a dictation into tarnwick-speech from a private
// PulseAudio daemon's virtual microphone.
//   usage: node hosts/node/demo.js [BUILD_DIR]

const fs = require('node:fs');
const path = require('node:path');

const { recognizeText, SpeechRecognition } = require('.');
const { VirtualMicrophone, readWave, roomTone, recording } = require('./test/virtual-microphone');

const repository = path.resolve(__dirname, '../..');
const build = path.resolve(process.argv[2] || path.join(repository, 'build'));
const ocr = path.join(build, 'ocr/tarnwick-ocr');
const speech = path.join(build, 'speech/tarnwick-speech');

async function readSamples() {
  console.log('== recognizeText() with tarnwick-ocr on the bundled samples');
  const samples = path.join(repository, 'ocr/samples');
  for (const file of fs.readdirSync(samples).filter((name) => /^[a-z-]+\.png$/.test(name))) {
    const hits = await recognizeText(path.join(samples, file), { executable: ocr });
    console.log(`${file}:`);
    for (const { text, x, y, w, h, confidence } of hits) {
      console.log(`  ${text}  (centre ${x},${y}, ${w}×${h}, confidence ${confidence})`);
    }
  }
  try {
    await recognizeText(Buffer.from('not an image'), { executable: ocr });
  } catch (error) {
    console.log(`bytes that are no image: ${error.name} "${error.message}", exit status ${error.status}`);
  }
}

async function dictate() {
  console.log('\n== SpeechRecognition with tarnwick-speech, from a virtual microphone');
  const microphone = await VirtualMicrophone.start();
  try {
    const spoken = recording('0870');
    console.log(`playing: "${spoken.transcript}"`);
    const recognition = new SpeechRecognition({ lang: 'en-US', executable: speech, env: microphone.clientEnv() });
    recognition.onstart = () => console.log('start');
    recognition.onresult = (event) => {
      const result = event.results[0];
      console.log(`result${result.isFinal ? ' (final)' : ''}: ${result[0].transcript}`);
    };
    recognition.onerror = (event) => console.log(`error: ${event.error} ${event.message}`);
    const ended = new Promise((resolve) => {
      recognition.onend = () => {
        console.log('end');
        resolve();
      };
    });
    recognition.start();
    microphone.play(roomTone(0.5));
    microphone.play(readWave(spoken.path));
    await microphone.played();
    await new Promise((resolve) => setTimeout(resolve, 800));
    console.log('stop()');
    recognition.stop();
    await ended;
  } finally {
    await microphone.stop();
  }
}

readSamples()
  .then(dictate)
  .catch((error) => {
    console.error(error);
    process.exitCode = 1;
  });
