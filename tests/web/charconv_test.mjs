// The web build's floating to_chars and from_chars (src/web/compat.h over
// emscripten's libc++ 13) against libstdc++'s: tests/web/charconv.cpp
// built natively with g++ and for the web (build/web/web/charconv-check.js,
// run by Node, with --no-experimental-fetch, which emscripten's glue
// needs on Node 18 and later), the same text line for line.  Skipped where
// either is missing, except in a whole-suite run (CI, HALVORP_WHOLE_SUITE).
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const source = path.join(top, 'tests/web/charconv.cpp');
const wasm = process.env.HALVORP_CHARCONV || path.join(top, 'build/web/web/charconv-check.js');
const cxx = process.env.CXX || 'g++';
const whole = !!(process.env.CI || process.env.HALVORP_WHOLE_SUITE);
const hasCxx = spawnSync(cxx, ['--version']).status === 0;
const missing = [!fs.existsSync(wasm) && wasm, !hasCxx && cxx].filter(Boolean);
const skip = missing.length && !whole ? 'missing: ' + missing.join(', ') : false;

test('to_chars and from_chars of the web build write and read as libstdc++ does', {skip}, () => {
  assert.deepEqual(missing, [], 'missing in a whole-suite run');
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'halvorp-charconv-'));
  try {
    const native = path.join(work, 'charconv');
    const c = spawnSync(cxx, ['-std=c++20', '-O2', source, '-o', native], {encoding: 'utf8'});
    assert.equal(c.status, 0, c.stderr);
    const count = '20000';
    const want = spawnSync(native, [count], {encoding: 'utf8', maxBuffer: 1 << 30});
    const got = spawnSync(process.execPath, ['--no-experimental-fetch', wasm, count],
                          {encoding: 'utf8', maxBuffer: 1 << 30});
    assert.equal(got.status, 0, got.stderr);
    const a = want.stdout.split('\n'), b = got.stdout.split('\n');
    assert.ok(a.length > 140000, `${a.length} lines`);
    assert.ok(!/MISREAD/.test(want.stdout), 'libstdc++ misread its own text');
    for (let i = 0; i < a.length; i++)
      if (a[i] !== b[i]) assert.fail(`line ${i + 1}: libstdc++ "${a[i]}", the web build "${b[i]}"`);
    assert.equal(b.length, a.length);
  } finally {
    fs.rmSync(work, {recursive: true, force: true});
  }
});
