'use strict';
// index.d.ts compiles in a strict TypeScript host, with the DOM library or
// with Node's own types, and refuses what the module does not take.

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');

const { scratchFile } = require('./support');

const tsc = spawnSync('tsc', ['--version']).status === 0 ? 'tsc' : null;
// Node.js's types: Debian's nodejs ships them; `make test` names those that
// tools/install-deps.sh installed for a Node.js from elsewhere.
const nodeTypes = process.env.TARNWICK_NODE_TYPES || '/usr/share/nodejs/@types';

function compile(compilerOptions) {
  const config = scratchFile(
    'tsconfig.json',
    JSON.stringify({
      compilerOptions: {
        strict: true,
        noEmit: true,
        target: 'es2022',
        module: 'commonjs',
        moduleResolution: 'node',
        ...compilerOptions,
      },
      files: [path.join(__dirname, 'types-usage.ts')],
    }),
  );
  return spawnSync(tsc, ['-p', config], { encoding: 'utf8' });
}

const noTsc = !tsc && 'needs tsc (node-typescript)';
const noNodeTypes = !fs.existsSync(path.join(nodeTypes, 'node')) && `needs ${nodeTypes}/node`;

test('with the DOM library and no Node types', { skip: noTsc }, () => {
  const result = compile({ lib: ['es2022', 'dom'], types: [] });
  assert.equal(result.status, 0, result.stdout + result.stderr);
});

test('with Node types and no DOM library', { skip: noTsc || noNodeTypes }, () => {
  const result = compile({ lib: ['es2022'], typeRoots: [nodeTypes], types: ['node'] });
  assert.equal(result.status, 0, result.stdout + result.stderr);
});
