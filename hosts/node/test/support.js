'use strict';
// What the tests of the host module share: where the built helpers are,
// scenario files and stand-in helpers in a private folder, the events of a
// dictation, and the children of this process as /proc shows them.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const repository = path.resolve(__dirname, '../../..');
const buildDir = path.resolve(process.env.TARNWICK_BUILD_DIR || path.join(repository, 'build'));

function built(relative) {
  const file = path.join(buildDir, relative);
  if (!fs.existsSync(file)) {
    throw new Error(`${file} is missing: build the tree first (or set TARNWICK_BUILD_DIR)`);
  }
  return file;
}

const helpers = {
  ocr: built('ocr/tarnwick-ocr'),
  speech: built('speech/tarnwick-speech'),
  speechScripted: built('speech/tarnwick-speech-scripted'),
};

const samplesDir = path.join(repository, 'ocr/samples');

// A private folder for this test file, removed when the process exits.
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-node-'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));
let files = 0;

function scratchFile(name, content, mode = 0o644) {
  const file = path.join(scratch, `${++files}-${name}`);
  fs.writeFileSync(file, content, { mode });
  return file;
}

// The environment that makes the scripted helper follow `scenario`.
function scenarioEnv(scenario) {
  return { ...process.env, TARNWICK_SPEECH_SCENARIO: scratchFile('scenario.json', JSON.stringify(scenario)) };
}

// An executable shell script standing in for a helper.
function standIn(script) {
  return scratchFile('stand-in.sh', `#!/bin/bash\n${script}\n`, 0o755);
}

// For a stand-in: wait without reading anything, under the stand-in's own
// name, so that childrenWith(standInPath) still finds it.
const hang = 'exec -a "$0" sleep 30';

// Records the events of a recognition in a plain form; `ended` resolves
// with them at "end".
function recordEvents(recognition) {
  const events = [];
  const ended = new Promise((resolve) => {
    recognition.addEventListener('end', () => resolve(events));
  });
  for (const type of ['start', 'result', 'error', 'end']) {
    recognition.addEventListener(type, (event) => {
      if (type === 'result') {
        const result = event.results[0];
        events.push({ type, transcript: result[0].transcript, isFinal: result.isFinal });
      } else if (type === 'error') {
        events.push({ type, error: event.error, message: event.message });
      } else {
        events.push({ type });
      }
    });
  }
  return { events, ended };
}

function nextEvent(target, type) {
  return new Promise((resolve) => target.addEventListener(type, resolve, { once: true }));
}

function statOf(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    // The command name is in parentheses and may hold spaces.
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return { state: fields[0], parent: Number(fields[1]) };
  } catch {
    return null;
  }
}

function procText(pid, file) {
  try {
    return fs.readFileSync(`/proc/${pid}/${file}`, 'latin1');
  } catch {
    return '';
  }
}

// Whether `pid` is a process that still runs (a zombie has finished).
function isRunning(pid) {
  const stat = statOf(pid);
  return stat !== null && stat.state !== 'Z';
}

// The running children of `parent` whose command line or environment holds `marker`.
function childrenWith(marker, parent = process.pid) {
  return fs
    .readdirSync('/proc')
    .filter((entry) => /^\d+$/.test(entry))
    .map(Number)
    .filter((pid) => statOf(pid)?.parent === parent && isRunning(pid))
    .filter((pid) => (procText(pid, 'cmdline') + procText(pid, 'environ')).includes(marker));
}

async function waitFor(condition, timeoutMs, stepMs = 20) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (condition()) return true;
    await new Promise((resolve) => setTimeout(resolve, stepMs));
  }
  return condition();
}

module.exports = {
  buildDir,
  helpers,
  samplesDir,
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
};
