// Helpers shared by the browser tests.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

// Debian's Chromium, found on the PATH.
export function chromiumOnPath() {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir, 'chromium');
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {
      // not in this folder
    }
  }
  throw new Error('chromium is not on PATH (Debian package "chromium"; scripts/test.sh installs it)');
}

// `actual` has the same shape as `expected`, every text and truth value equal, and every number
// within `tolerance` of its counterpart (relative to the larger of 1 and its size).
export function assertClose(actual, expected, tolerance, where) {
  if (typeof expected === 'number') {
    assert.equal(typeof actual, 'number', `${where}: ${actual} is not a number`);
    const scale = Math.max(1, Math.abs(expected));
    assert.ok(Math.abs(actual - expected) <= tolerance * scale,
      `${where}: ${actual} differs from ${expected}`);
  } else if (Array.isArray(expected)) {
    assert.ok(Array.isArray(actual), `${where}: not an array`);
    assert.equal(actual.length, expected.length, `${where}: length`);
    expected.forEach((item, i) => assertClose(actual[i], item, tolerance, `${where}[${i}]`));
  } else if (expected !== null && typeof expected === 'object') {
    assert.ok(actual !== null && typeof actual === 'object', `${where}: not an object`);
    assert.deepEqual(Object.keys(actual).sort(), Object.keys(expected).sort(), `${where}: keys`);
    for (const key of Object.keys(expected)) {
      assertClose(actual[key], expected[key], tolerance, `${where}.${key}`);
    }
  } else {
    assert.equal(actual, expected, where);
  }
}
