'use strict';
// A private PulseAudio daemon whose default source is a pipe fed in real
// time: a virtual microphone for runs of the real tarnwick-speech. Its own
// folder, socket and daemon; the daemon is stopped by its pid, and dies with
// this process if that ends first.

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const RATE = 16000;
const CHUNK_MS = 10;
const TESTDATA = '/usr/share/pocketsphinx/test/data/librivox';

// The 16 kHz mono samples of a 16-bit PCM WAVE file.
function readWave(file) {
  const bytes = fs.readFileSync(file);
  const data = bytes.indexOf('data');
  const samples = bytes.subarray(data + 8);
  return new Int16Array(samples.buffer.slice(samples.byteOffset, samples.byteOffset + (samples.length & ~1)));
}

// Quiet noise of `seconds` (about -66 dBFS): a live microphone is never silent.
function roomTone(seconds) {
  const samples = new Int16Array(Math.round(seconds * RATE));
  let state = 2463534242;
  for (let i = 0; i < samples.length; i++) {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    samples[i] = ((state >>> 0) % 41) - 20;
  }
  return samples;
}

// A LibriVox recording of pocketsphinx-testdata and its reference transcript.
function recording(suffix) {
  const name = `sense_and_sensibility_01_austen_64kb-${suffix}`;
  const line = fs
    .readFileSync(path.join(TESTDATA, 'transcription'), 'utf8')
    .split('\n')
    .find((entry) => entry.endsWith(`(${name})`));
  const transcript = line.replace(/<\/?s>/g, '').replace(/\(.*\)$/, '').trim().replace(/\s+/g, ' ');
  return { path: path.join(TESTDATA, `${name}.wav`), transcript };
}

// Word error rate of `hypothesis` against `reference`, ignoring case and punctuation.
function wordErrorRate(reference, hypothesis) {
  const words = (text) => text.toLowerCase().replace(/[^a-z' ]/g, ' ').split(/\s+/).filter(Boolean);
  const r = words(reference);
  const h = words(hypothesis);
  let previous = Array.from({ length: h.length + 1 }, (_, j) => j);
  for (let i = 1; i <= r.length; i++) {
    const current = [i];
    for (let j = 1; j <= h.length; j++) {
      const substitution = previous[j - 1] + (r[i - 1] === h[j - 1] ? 0 : 1);
      current[j] = Math.min(substitution, previous[j] + 1, current[j - 1] + 1);
    }
    previous = current;
  }
  return r.length ? previous[h.length] / r.length : 0;
}

function hasCommand(command) {
  return spawnSync('sh', ['-c', `command -v ${command}`], { stdio: 'ignore' }).status === 0;
}

// The user's hub cache, found as the hub's client finds it.
function userHubCache() {
  const env = process.env;
  if (env.HF_HUB_CACHE) return env.HF_HUB_CACHE;
  if (env.HF_HOME) return path.join(env.HF_HOME, 'hub');
  if (env.XDG_CACHE_HOME) return path.join(env.XDG_CACHE_HOME, 'huggingface', 'hub');
  return path.join(os.homedir(), '.cache', 'huggingface', 'hub');
}

class VirtualMicrophone {
  // Starts the daemon; resolves once its socket and pipe are there.
  static async start() {
    const microphone = new VirtualMicrophone();
    await microphone.#startDaemon();
    return microphone;
  }

  #folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-node-pulse-'));
  #daemon = null;
  #fifo = -1;
  #clips = [];
  #position = 0;
  #tone = roomTone(1);
  #tonePosition = 0;
  #feeder = null;
  #idle = [];

  // The environment for a client of this server: its address, and a home
  // without a cookie; the speech models stay those of the user's own hub
  // cache.
  clientEnv() {
    return {
      ...process.env,
      PULSE_SERVER: `unix:${this.#folder}/native`,
      HOME: path.join(this.#folder, 'client-home'),
      LANG: 'C.UTF-8',
      HF_HUB_CACHE: userHubCache(),
    };
  }

  daemonLog() {
    try {
      return fs.readFileSync(path.join(this.#folder, 'daemon.log'), 'utf8');
    } catch {
      return '';
    }
  }

  // Plays `samples` after what was queued before; room tone fills every gap.
  play(samples) {
    this.#clips.push(samples);
  }

  // Resolves when everything queued has been played.
  played() {
    if (this.#clips.length === 0) return Promise.resolve();
    return new Promise((resolve) => this.#idle.push(resolve));
  }

  async stop() {
    clearInterval(this.#feeder);
    if (this.#fifo >= 0) fs.closeSync(this.#fifo);
    this.#fifo = -1;
    if (this.#daemon && this.#daemon.exitCode === null && this.#daemon.signalCode === null) {
      const exited = new Promise((resolve) => this.#daemon.once('exit', resolve));
      this.#daemon.kill('SIGTERM');
      const timer = setTimeout(() => this.#daemon.kill('SIGKILL'), 2000);
      await exited;
      clearTimeout(timer);
    }
    fs.rmSync(this.#folder, { recursive: true, force: true });
  }

  async #startDaemon() {
    const folder = this.#folder;
    for (const sub of ['runtime', 'home', 'client-home', 'state']) fs.mkdirSync(path.join(folder, sub));
    const script = path.join(folder, 'daemon.pa');
    fs.writeFileSync(
      script,
      [
        `load-module module-native-protocol-unix socket=${folder}/native auth-anonymous=1`,
        'load-module module-always-sink',
        `load-module module-pipe-source source_name=mic file=${folder}/mic.fifo format=s16le rate=${RATE} channels=1`,
        'set-default-source mic',
        '',
      ].join('\n'),
    );
    const env = {
      ...process.env,
      PULSE_RUNTIME_PATH: path.join(folder, 'runtime'),
      PULSE_STATE_PATH: path.join(folder, 'state'),
      HOME: path.join(folder, 'home'),
      XDG_CONFIG_HOME: path.join(folder, 'home/.config'),
      XDG_RUNTIME_DIR: path.join(folder, 'runtime'),
    };
    delete env.PULSE_SERVER;
    delete env.DBUS_SESSION_BUS_ADDRESS;
    const log = fs.openSync(path.join(folder, 'daemon.log'), 'w');
    // setpriv makes the daemon die with this process, however that ends.
    const daemon = ['pulseaudio', '-n', '-F', script, '--daemonize=no', '--exit-idle-time=-1',
      '--disallow-exit', '--use-pid-file=no', '--disable-shm=yes', '--log-target=stderr'];
    const command = hasCommand('setpriv') ? ['setpriv', '--pdeathsig', 'TERM', ...daemon] : daemon;
    this.#daemon = spawn(command[0], command.slice(1), { env, stdio: ['ignore', log, log] });
    fs.closeSync(log);
    const deadline = Date.now() + 10000;
    while (Date.now() < deadline && this.#daemon.exitCode === null) {
      try {
        if (fs.statSync(path.join(folder, 'mic.fifo')).isFIFO() && fs.existsSync(path.join(folder, 'native'))) {
          this.#fifo = fs.openSync(path.join(folder, 'mic.fifo'), fs.constants.O_WRONLY | fs.constants.O_NONBLOCK);
          break;
        }
      } catch {
        // Not there yet.
      }
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    if (this.#fifo < 0) throw new Error(`the PulseAudio daemon did not come up:\n${this.daemonLog()}`);
    this.#startFeeding();
  }

  // Writes what is due on a fixed timeline, in 10 ms steps. Audio that
  // nobody records is lost, as on a live microphone: a full pipe drops it.
  #startFeeding() {
    const startedAt = process.hrtime.bigint();
    let written = 0;
    this.#feeder = setInterval(() => {
      const due = Math.floor((Number(process.hrtime.bigint() - startedAt) / 1e9) * RATE);
      if (due <= written) return;
      const chunk = this.#take(due - written);
      written = due;
      try {
        fs.writeSync(this.#fifo, Buffer.from(chunk.buffer, chunk.byteOffset, chunk.byteLength));
      } catch (error) {
        if (error.code !== 'EAGAIN') throw error;
      }
    }, CHUNK_MS);
    this.#feeder.unref();
  }

  #take(count) {
    const chunk = new Int16Array(count);
    let filled = 0;
    while (filled < count && this.#clips.length > 0) {
      const clip = this.#clips[0];
      const take = Math.min(count - filled, clip.length - this.#position);
      chunk.set(clip.subarray(this.#position, this.#position + take), filled);
      filled += take;
      this.#position += take;
      if (this.#position === clip.length) {
        this.#clips.shift();
        this.#position = 0;
      }
    }
    if (this.#clips.length === 0) this.#idle.splice(0).forEach((resolve) => setImmediate(resolve));
    for (; filled < count; filled++) {
      chunk[filled] = this.#tone[this.#tonePosition];
      this.#tonePosition = (this.#tonePosition + 1) % this.#tone.length;
    }
    return chunk;
  }
}

module.exports = { VirtualMicrophone, readWave, roomTone, recording, wordErrorRate };
