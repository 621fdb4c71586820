'use strict';
// recognizeText() against the real tarnwick-ocr: the bundled samples, bad
// input, abort, and helpers that die or answer nonsense.

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { describe, test } = require('node:test');
const { pathToFileURL } = require('node:url');

const { recognizeText, OcrError } = require('..');
const { helpers, samplesDir, scratchFile, standIn, hang, childrenWith, waitFor } = require('./support');

const executable = helpers.ocr;

// One line of each sample that the engine reads reliably.
const samples = [
  { file: 'english.png', line: 'Invoice date: 2026/12/18' },
  { file: 'dark-theme.png', line: 'Terminal Preferences' },
  { file: 'simplified-chinese.png', line: '系统设置' },
  { file: 'traditional-chinese.png', line: '自動下載更新' },
];

// Sixteen runs of the real helper at once, several seconds of processor
// time each: on two cores beside the suite's builds they take minutes. The
// limit only catches a hang.
describe('the bundled samples', { concurrency: true, timeout: 300000 }, () => {
  for (const { file, line } of samples) {
    test(`${file}: the helper's own answer, from a path, a file URL and a Buffer`, async () => {
      const image = path.join(samplesDir, file);
      const answer = JSON.parse(execFileSync(executable, [image], { encoding: 'utf8' }));
      const [fromPath, fromUrl, fromBuffer] = await Promise.all([
        recognizeText(image, { executable }),
        recognizeText(pathToFileURL(image), { executable }),
        recognizeText(fs.readFileSync(image), { executable }),
      ]);
      assert.deepEqual(fromPath, answer);
      assert.deepEqual(fromUrl, answer);
      assert.deepEqual(fromBuffer, answer);
      assert.ok(
        fromPath.some((hit) => hit.text === line),
        `no hit reads "${line}": ${JSON.stringify(fromPath)}`,
      );
      for (const hit of fromPath) {
        assert.equal(typeof hit.text, 'string');
        assert.ok(hit.w >= 1 && hit.h >= 1 && hit.confidence >= 0 && hit.confidence <= 1);
      }
    });
  }
});

describe('bad input rejects with the failure line and the exit status', { concurrency: true, timeout: 60000 }, () => {
  test('a missing file', async () => {
    const missing = path.join(samplesDir, 'no-such-image.png');
    await assert.rejects(recognizeText(missing, { executable }), (error) => {
      assert.ok(error instanceof OcrError);
      assert.equal(error.message, `Could not read image file: ${missing}`);
      assert.equal(error.status, 1);
      assert.equal(error.signal, null);
      assert.equal(error.stderr, `Could not read image file: ${missing}\n`);
      return true;
    });
  });

  test('bytes that are no image', async () => {
    const garbage = Buffer.from('%PDF-1.4 this is not an image at all');
    await assert.rejects(recognizeText(garbage, { executable }), {
      name: 'OcrError',
      message: 'Could not decode image data',
      status: 1,
    });
  });

  test('a truncated PNG, as a Uint8Array', async () => {
    const png = fs.readFileSync(path.join(samplesDir, 'english.png'));
    const truncated = new Uint8Array(png.buffer, png.byteOffset, 200);
    await assert.rejects(recognizeText(truncated, { executable }), {
      message: 'Could not decode image data',
      status: 1,
    });
  });

  test('an empty buffer is no text, not a failure', async () => {
    assert.deepEqual(await recognizeText(Buffer.alloc(0), { executable }), []);
  });

  test('what is neither a path nor bytes', async () => {
    await assert.rejects(recognizeText(42, { executable }), TypeError);
  });
});

describe('abort', { concurrency: true, timeout: 60000 }, () => {
  test('aborting a running recognition kills the helper and rejects with AbortError', async () => {
    const image = scratchFile('abort-marker.png', fs.readFileSync(path.join(samplesDir, 'english.png')));
    const controller = new AbortController();
    const running = recognizeText(image, { executable, signal: controller.signal });
    assert.ok(await waitFor(() => childrenWith(image).length === 1, 2000), 'the helper did not start');
    controller.abort();
    await assert.rejects(running, { name: 'AbortError', code: 'ABORT_ERR' });
    assert.deepEqual(childrenWith(image), []);
  });

  test('an aborted signal starts nothing', async () => {
    const marker = standIn('touch "$0.started"');
    await assert.rejects(
      recognizeText(Buffer.from('x'), { executable: marker, signal: AbortSignal.abort() }),
      { name: 'AbortError' },
    );
    assert.equal(fs.existsSync(`${marker}.started`), false);
  });

  test('a timeout through AbortSignal.timeout()', async () => {
    const sleeper = standIn(hang);
    await assert.rejects(
      recognizeText(Buffer.from('x'), { executable: sleeper, signal: AbortSignal.timeout(100) }),
      (error) => error.name === 'AbortError' && error.cause?.name === 'TimeoutError',
    );
    assert.deepEqual(childrenWith(sleeper), []);
  });
});

describe('finding the helper', { concurrency: true, timeout: 60000 }, () => {
  test('on PATH', async () => {
    const env = { ...process.env, PATH: `${path.dirname(executable)}:${process.env.PATH}` };
    const hits = await recognizeText(path.join(samplesDir, 'english.png'), { env });
    assert.ok(hits.some((hit) => hit.text === 'Invoice Settings'), JSON.stringify(hits));
  });

  test('a helper that is not there', async () => {
    await assert.rejects(recognizeText(Buffer.from('x'), { executable: '/nonexistent/tarnwick-ocr' }), {
      name: 'OcrError',
      code: 'ENOENT',
      status: null,
    });
  });
});

describe('a helper that dies or answers nonsense is a failure, not an empty answer', { concurrency: true, timeout: 60000 }, () => {
  const cases = [
    { name: 'killed by a signal', script: 'kill -SEGV $$', message: /ended by signal SIGSEGV/, signal: 'SIGSEGV' },
    { name: 'an unexpected status without a line', script: 'exit 3', message: /exited with status 3/, status: 3 },
    { name: 'an answer that is not JSON', script: 'echo "[not json"', message: /not JSON: \[not json/, status: 0 },
    { name: 'JSON that is not hits', script: 'echo \'[{"text":"a"}]\'', message: /not an array of hits/, status: 0 },
    { name: 'no answer at all', script: 'exit 0', message: /not one line/, status: 0 },
  ];
  for (const { name, script, message, signal = null, status = null } of cases) {
    test(name, async () => {
      await assert.rejects(recognizeText('/dev/null', { executable: standIn(script) }), (error) => {
        assert.ok(error instanceof OcrError);
        assert.match(error.message, message);
        assert.equal(error.signal, signal);
        assert.equal(error.status, status);
        return true;
      });
    });
  }
});
