// The odds page's section "Check your table" in headless Chromium, from file:// with every
// network request refused: for three records (a study's runs CSV of a biased table, a short
// spin history, and the host's runs.jsonl with its series.jsonl under other settings),
// window.halvornResult.check equals what `rotamor-sim check --json` prints for the same files
// and settings, to 1e-12; a file with a bad line is refused with the line named, and counted
// with the box ticked; the section's charts are drawn; nothing is written to the console as an
// error. The time of a check of 10^5 spins (from the click to the drawn answer) is printed, and
// a screenshot of the section goes to --shots.
//
// Usage: node check_page_test.mjs --page HTML --sim ROTAMOR_SIM --shots FOLDER
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';

import { assertClose, launchChromium } from './page_support.mjs';

const args = parseArgs({
  options: { page: { type: 'string' }, sim: { type: 'string' }, shots: { type: 'string' } },
}).values;
for (const name of ['page', 'sim', 'shots']) {
  if (!args[name]) throw new Error(`missing --${name}`);
}
fs.mkdirSync(args.shots, { recursive: true });
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'halvorn-check-page-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

function sim(argv, status = 0) {
  const run = spawnSync(args.sim, argv, { encoding: 'utf8', cwd: dir, maxBuffer: 1 << 28 });
  assert.equal(run.status, status, `rotamor-sim ${argv.join(' ')}: ${run.stderr}`);
  return run;
}
const file = (name, text) => {
  fs.writeFileSync(path.join(dir, name), text);
  return path.join(dir, name);
};

// A seeded list of pocket numbers, one pocket weighing `weight`.
function spins(count, seed, weight = 1) {
  let state = seed;
  const next = () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
  const out = [];
  for (let i = 0; i < count; ++i) {
    const u = next() * (36 + weight);
    out.push(u >= 36 ? 17 : Math.floor(u) + (Math.floor(u) >= 17 ? 1 : 0));
  }
  return out;
}

sim(['study', '--runs', '400', '--jobs', '2', '--bias', '{"group": 3, "weight": 1.5}',
  '--runs-out', 'biased.csv']);
const record = (balance, baseUnit, result) => JSON.stringify({ balance, base_unit: baseUnit,
  casino: 'Demo Casino', date: '05/01/2027', goal: 10, initial_balance: 200, result,
  strategy: 'Halvorn', total_time: '0:01:00' });
file('runs.jsonl', [record(210.8, 0.2, 'Won'), record(131.2, 0.2, 'Lost'),
  record(212, 0.2, 'Won'), record(210.8, 0.5, 'Won')].join('\n') + '\n');
file('series.jsonl', '[0.0,1.0,2.0,3.0]\n[200.0,196.4,203.6,210.8]\n' +
  '[0.0,1.0,2.0]\n[200.0,203.6,210.8]\n');
file('spins.txt', spins(120, 7, 3).join(', '));
file('bad.txt', '1 2 3\n4 37 5\n6\n');

const OTHER = { balance: '200', goal: '10', 'max-loss': '80', 'base-unit': '0.2',
  progression: 'Fibonacci', rule: 'Go against', 'table-limit': '500' };
const CASES = [
  { name: 'biased-study', files: ['biased.csv'], settings: {} },
  { name: 'spins', files: ['spins.txt'], settings: {} },
  { name: 'host-records', files: ['runs.jsonl', 'series.jsonl'], settings: OTHER },
];

const browser = await launchChromium();
const context = await browser.newContext({ viewport: { width: 1200, height: 900 } });
const refused = [];
await context.route((url) => url.protocol !== 'file:', (route) => {
  refused.push(route.request().url());
  return route.abort();
});
const page = await context.newPage();
const consoleErrors = [];
page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
page.on('pageerror', (e) => consoleErrors.push(`page error: ${e.message}`));
await page.goto(pathToFileURL(args.page).href);
await page.waitForFunction(() => ['done', 'error'].includes(document.body.dataset.state), null,
  { timeout: 60000 });

async function checkInPage(files, settings, skipBad = false) {
  for (const [id, value] of Object.entries(settings)) {
    const tag = await page.$eval(`#${id}`, (e) => e.tagName);
    if (tag === 'SELECT') await page.selectOption(`#${id}`, value);
    else await page.fill(`#${id}`, value);
  }
  await page.setInputFiles('#check-files', files.map((f) => path.join(dir, f)));
  await page.setChecked('#check-skip-bad', skipBad);
  await page.evaluate(() => { document.getElementById('check-section').dataset.state = 'asked'; });
  await page.click('#check-run');
  await page.waitForFunction(() => ['done', 'error'].includes(
    document.getElementById('check-section').dataset.state), null, { timeout: 120000 });
  return page.evaluate(() => ({ check: window.halvornResult.check, ms: window.halvornCheckTiming }));
}

const optionsOf = (settings) => Object.entries(settings).flatMap(([k, v]) => [`--${k}`, v]);
for (const c of CASES) {
  const settings = { ...Object.fromEntries(Object.keys(OTHER).map((k) => [k, {
    balance: '100', goal: '5', 'max-loss': '50', 'base-unit': '0.1', progression: 'Martingale',
    rule: 'Go against', 'table-limit': '500' }[k]])), ...c.settings };
  const expected = JSON.parse(sim(['check', ...c.files, '--json', ...optionsOf(settings)]).stdout);
  const { check } = await checkInPage(c.files, settings);
  assert.equal(check.error, null, `${c.name}: ${check.error}`);
  const { error, ...rest } = check;
  // The page's file names are the files' own; the command line's, the paths it was given.
  assertClose(rest, expected, 1e-12, c.name);
  for (const id of ['check-total-chart', 'check-outcomes-chart', 'check-pockets-chart']) {
    const shown = await page.$eval(`#${id}`, (e) => !e.closest('[hidden]'));
    if (shown) assert.ok(await page.$(`#${id} svg`), `${c.name}: ${id} is not drawn`);
  }
  if (c.name === 'biased-study') {
    await (await page.$('#check-section')).screenshot({ path: path.join(args.shots, 'check-section.png') });
  }
}

// A bad line: refused and named; with the box ticked, left out and counted.
{
  const refusedCheck = (await checkInPage(['bad.txt'], {})).check;
  assert.match(refusedCheck.error, /bad\.txt, line 2: "37" is not a pocket number/);
  assert.deepEqual(refusedCheck.bad, [{ file: 'bad.txt', line: 2, why: '"37" is not a pocket number (a whole number from 0 to 36)' }]);
  assert.ok(await page.$eval('#check-error', (e) => !e.hidden));
  const skipped = (await checkInPage(['bad.txt'], {}, true)).check;
  assert.equal(skipped.error, null);
  assert.equal(skipped.spins.count, 4);
  assert.equal(skipped.skipped.lines.length, 1);
}

// 10^5 spins: the time from the click to the drawn answer (the goal is under a second).
file('many.txt', spins(100000, 3).join(' '));
const timed = await checkInPage(['many.txt'], {});
assert.equal(timed.check.spins.count, 100000);
console.log(`check of 10^5 spins in the page: ${Math.round(timed.ms)} ms`);

// The odds computed again keep the check's answer.
await page.fill('#goal', '6');
await page.waitForFunction(() => document.body.dataset.state === 'done' && window.halvornResult.input
  && window.halvornResult.input.goal === 6 && window.halvornResult.check, null, { timeout: 60000 });

assert.deepEqual(refused, [], 'the page asked the network');
assert.deepEqual(consoleErrors, [], 'console errors');
await browser.close();
console.log('check section: all cases agree with rotamor-sim check --json');
