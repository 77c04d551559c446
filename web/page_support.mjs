// Helpers shared by the browser tests.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { chromium } from 'playwright-core';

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

// The DejaVu fonts of Debian's package fonts-dejavu-core (scripts/deps.sh installs it): of the
// common fonts, DejaVu Sans sets text the widest, so a page that fits with it fits with the
// others.
export const DEJAVU_DIR = '/usr/share/fonts/truetype/dejavu';

// A font configuration that shows the browser the DejaVu fonts and no other, every family
// (sans-serif, system-ui, any name) falling back to DejaVu Sans: the browser tests then lay the
// pages out as on a fresh machine with the widest common font, whatever fonts this one has.
// Returns the environment to start the browser with.
function dejaVuOnly() {
  if (!fs.existsSync(path.join(DEJAVU_DIR, 'DejaVuSans.ttf'))) {
    throw new Error(`DejaVu Sans is not in ${DEJAVU_DIR} (Debian package "fonts-dejavu-core"; ` +
      'scripts/test.sh installs it)');
  }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'halvorn-fonts-'));
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, 'fonts.conf');
  fs.writeFileSync(file, `<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>${DEJAVU_DIR}</dir>
  <cachedir>${path.join(dir, 'cache')}</cachedir>
  <alias><family>serif</family><prefer><family>DejaVu Serif</family></prefer></alias>
  <alias><family>monospace</family><prefer><family>DejaVu Sans Mono</family></prefer></alias>
  <match target="pattern">
    <edit name="family" mode="append_last"><string>DejaVu Sans</string></edit>
  </match>
</fontconfig>
`);
  return { ...process.env, FONTCONFIG_FILE: file };
}

// Debian's Chromium, headless, with the DejaVu fonts alone. Its sandbox refuses to start as
// root; anyone else keeps it.
export function launchChromium() {
  return chromium.launch({ executablePath: chromiumOnPath(), headless: true, env: dejaVuOnly(),
    args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [] });
}

// The font family a page's texts are drawn in, as the browser resolved it, for a test to
// check that the fonts it forced are the ones in use.
export async function renderedFonts(page, selector) {
  const session = await page.context().newCDPSession(page);
  await session.send('DOM.enable');
  await session.send('CSS.enable');
  const { root } = await session.send('DOM.getDocument');
  const { nodeId } = await session.send('DOM.querySelector', { nodeId: root.nodeId, selector });
  const { fonts } = await session.send('CSS.getPlatformFontsForNode', { nodeId });
  await session.detach();
  return fonts.map((f) => f.familyName);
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
