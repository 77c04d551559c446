// The odds page, halvorn-odds.html, in headless Chromium from file:// with every network request
// refused and counted (there must be none): for a table of settings, set through the form and
// through the URL fragment, window.halvornResult equals what `rotamor-sim odds --json` and
// `rotamor-sim compare --json` print for the same settings; every chart is drawn with axis tick
// labels; every bad input shows its reason beside its field and the page stays usable; nothing
// is written to the console as an error. Screenshots go to --shots for a person to look at, and
// the times of a recomputation (default settings) and of the large Fibonacci case are printed.
//
// Usage: node odds_page_test.mjs --page HTML --sim ROTAMOR_SIM --shots FOLDER
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';

import { chromium } from 'playwright-core';

import { assertClose, chromiumOnPath } from './page_support.mjs';

const args = parseArgs({
  options: { page: { type: 'string' }, sim: { type: 'string' }, shots: { type: 'string' } },
}).values;
for (const name of ['page', 'sim', 'shots']) {
  if (!args[name]) throw new Error(`missing --${name}`);
}
fs.mkdirSync(args.shots, { recursive: true });
const pageUrl = pathToFileURL(args.page).href;

function sim(...argv) {
  const run = spawnSync(args.sim, argv, { encoding: 'utf8', maxBuffer: 1 << 28 });
  assert.equal(run.status, 0, `rotamor-sim ${argv.join(' ')}: ${run.stderr}`);
  return JSON.parse(run.stdout);
}

const DEFAULTS = {
  balance: '100', goal: '5', 'max-loss': '50', 'base-unit': '0.1', progression: 'Martingale',
  rule: 'Go against', 'table-limit': '500', 'base-units': '0.1, 0.2, 0.5, 1, 2, 5', series: '20',
  'seconds-per-round': '45',
};

// Each progression, a table limit that bites, a small base unit, many final balances.
const CASES = [
  { name: 'defaults', settings: {} },
  { name: 'super-martingale', settings: { progression: 'Martingale Plus', 'base-unit': '0.2',
    goal: '50', 'max-loss': '60' } },
  { name: 'fibonacci', settings: { progression: 'Fibonacci', series: '7' } },
  { name: 'table-limit-bites', settings: { 'base-unit': '1', balance: '1000', goal: '50',
    'max-loss': '900', 'table-limit': '20', 'base-units': '0.5, 1, 2' } },
  { name: 'small-base-unit', settings: { progression: 'Fibonacci', 'base-unit': '0.01',
    balance: '10', goal: '1', 'max-loss': '5', 'base-units': '0.01, 0.02' } },
  { name: 'many-final-balances', settings: { progression: 'Fibonacci', 'base-unit': '0.05',
    balance: '1000', goal: '100', 'max-loss': '600', series: '10', 'base-units': '0.05, 0.5' } },
];

// What rotamor-sim prints for the settings; its echo of the command line's input stays out, since
// the page's input is the page's own (window.halvornResult.input).
function expected(settings) {
  const s = { ...DEFAULTS, ...settings };
  const units = s['base-units'].replace(/\s+/g, '');
  const { input, ...odds } = sim('odds', s['base-unit'], s.balance, s.goal, s['max-loss'], '--live', '--progression',
      s.progression, '--table-limit', s['table-limit'], '--series', s.series, '--json');
  assert.equal(input.base_unit, Number(s['base-unit']));
  // compare's input is the command line's; the page keeps its own input beside the parts.
  const { input: compareInput, ...compare } = sim('compare', s.balance, s.goal, s['max-loss'],
    '--base-units', units, '--table-limit', s['table-limit'], '--json');
  assert.equal(compareInput.table_limit, Number(s['table-limit']));
  return { odds, compare };
}

const BAD_INPUTS = [
  { field: 'balance', value: 'abc', reason: /must be a number, not "abc"/ },
  { field: 'balance', value: '0', reason: /balance must be above 0/ },
  { field: 'goal', value: '-5', reason: /must not be negative/ },
  { field: 'max-loss', value: '150', reason: /is above the balance.*cannot cover/ },
  { field: 'base-unit', value: '0.002', reason: /less than one cent/ },
  { field: 'table-limit', value: '', reason: /enter an amount/ },
  { field: 'base-units', value: '0.1, x', reason: /must be a number, not "x"/ },
  { field: 'series', value: '2.5', reason: /whole number/ },
  { field: 'seconds-per-round', value: '0', reason: /above 0/ },
];

const browser = await chromium.launch({ executablePath: chromiumOnPath(), headless: true });
const context = await browser.newContext({ viewport: { width: 1200, height: 900 } });
const refused = [];
// Every request but the page's own file is refused (and counted: none may be made).
await context.route((url) => url.protocol !== 'file:', (route) => {
  refused.push(route.request().url());
  return route.abort();
});
const requests = [];
context.on('request', (request) => requests.push(request.url()));
const page = await context.newPage();
const consoleErrors = [];
page.on('console', (message) => {
  if (message.type() === 'error' || message.type() === 'warning') {
    consoleErrors.push(`${message.type()}: ${message.text()}`);
  }
});
page.on('pageerror', (error) => consoleErrors.push(`page error: ${error.message}`));
page.on('worker', (worker) => worker.on('console', (message) => {
  if (message.type() === 'error') consoleErrors.push(`worker: ${message.text()}`);
}));

async function settled(timeout = 60000) {
  await page.waitForFunction(() => ['done', 'error'].includes(document.body.dataset.state), null,
    { timeout });
  return page.evaluate(() => ({ state: document.body.dataset.state, result: window.halvornResult,
    ms: window.halvornTiming }));
}

async function setField(id, value) {
  const tag = await page.$eval(`#${id}`, (e) => e.tagName);
  if (tag === 'SELECT') await page.selectOption(`#${id}`, value);
  else await page.fill(`#${id}`, value);
}

// Sets every field as the player would, one after the other, then waits for the last answer.
async function throughForm(settings) {
  await page.goto(pageUrl);
  await settled();
  for (const [id, value] of Object.entries({ ...DEFAULTS, ...settings })) await setField(id, value);
  return settled();
}

async function throughFragment(settings) {
  const params = new URLSearchParams({ ...DEFAULTS, ...settings });
  await page.goto('about:blank');
  await page.goto(`${pageUrl}#${params}`);
  return settled();
}

async function checkCharts(name) {
  for (const id of ['chart-distribution', 'chart-series', 'chart-heatmap']) {
    const axes = await page.$$eval(`#${id} svg g.role-axis`, (groups) => groups.map((g) =>
      [...g.querySelectorAll('g.role-axis-label text')].map((t) => t.textContent)
        .filter((t) => t.trim() !== '')));
    // Grid lines are axes without labels; the two axes proper carry the tick labels.
    const labelled = axes.filter((labels) => labels.length >= 2);
    assert.ok(labelled.length >= 2, `${name}: ${id} has tick labels on ${labelled.length} axes`);
  }
}

try {
  for (const c of CASES) {
    const want = expected(c.settings);
    for (const [how, set] of [['form', throughForm], ['fragment', throughFragment]]) {
      const { state, result } = await set(c.settings);
      assert.equal(state, 'done', `${c.name} (${how}): ${result && result.error}`);
      assert.equal(result.error, null);
      assertClose(result.odds, want.odds, 1e-12, `${c.name} (${how}) odds`);
      assertClose(result.compare, want.compare, 1e-12, `${c.name} (${how}) compare`);
      await checkCharts(`${c.name} (${how})`);
      const fragment = new URLSearchParams(await page.evaluate(() => location.hash.slice(1)));
      if (how === 'form') {
        for (const [id, value] of Object.entries(c.settings)) assert.equal(fragment.get(id), value);
      }
    }
    await page.screenshot({ path: path.join(args.shots, `odds-page-${c.name}.png`), fullPage: true });
    if (c.name === 'defaults') {
      // The README's picture: the settings, the outcomes, the figures and the first chart.
      await page.screenshot({ path: path.join(args.shots, 'odds-page.png'), fullPage: true,
        clip: { x: 0, y: 0, width: 1200, height: 1450 } });
    }
  }

  // The download gives the same object.
  const download = await page.evaluate(async () =>
    (await fetch(document.getElementById('download').href)).json());
  assert.deepEqual(download, await page.evaluate(() => window.halvornResult));

  await page.goto(pageUrl);
  await settled();
  for (const bad of BAD_INPUTS) {
    await setField(bad.field, bad.value);
    const { state, result } = await settled();
    assert.equal(state, 'error', `${bad.field}=${bad.value}`);
    assert.equal(result.odds, null);
    const shown = await page.textContent(`#${bad.field}-error`);
    assert.match(shown, bad.reason, `${bad.field}=${bad.value}`);
    assert.equal(await page.getAttribute(`#${bad.field}`, 'aria-invalid'), 'true');
    await page.screenshot({ path: path.join(args.shots, `odds-page-bad-${bad.field}.png`) });
    // The page stays usable: the good value gives the figures again, and the message goes.
    await setField(bad.field, DEFAULTS[bad.field]);
    const again = await settled();
    assert.equal(again.state, 'done', `after ${bad.field}=${bad.value}: ${again.result.error}`);
    assert.equal(await page.textContent(`#${bad.field}-error`), '');
  }
  // A choice the menus do not offer, from a link.
  await page.goto('about:blank');
  await page.goto(`${pageUrl}#progression=Labouchere`);
  assert.equal((await settled()).state, 'error');
  assert.match(await page.textContent('#progression-error'), /must be one of "Martingale"/);
  // Beyond the engine's bounds: the engine's own message.
  await page.goto('about:blank');
  await page.goto(`${pageUrl}#${new URLSearchParams({ ...DEFAULTS, progression: 'Fibonacci',
    'base-unit': '0.01', balance: '1000000', goal: '100000', 'max-loss': '900000' })}`);
  const beyond = await settled();
  assert.equal(beyond.state, 'error');
  assert.match(beyond.result.error, /^exact odds: .*more than/);
  assert.equal(await page.textContent('#error'), beyond.result.error);

  // Performance, reported and not asserted: a change of input to the charts drawn, at the
  // default settings (the best of five), then the large Fibonacci case with the page's
  // responsiveness meanwhile (the longest wait for the main thread while it computes).
  await page.goto(pageUrl);
  await settled();
  const times = [];
  for (const value of ['101', '100', '101', '100', '101']) {
    await setField('balance', value);
    times.push((await settled()).ms);
  }
  console.log(`default settings, input to charts drawn: best ${Math.min(...times).toFixed(0)} ms, ` +
    `all ${times.map((t) => t.toFixed(0)).join(', ')} ms`);
  await page.goto('about:blank');
  await page.goto(`${pageUrl}#${new URLSearchParams({ ...DEFAULTS, progression: 'Fibonacci',
    'base-unit': '0.01', balance: '10000', goal: '500', 'max-loss': '5000' })}`);
  let longestWait = 0;
  for (;;) {
    const before = Date.now();
    const state = await page.evaluate(() => document.body.dataset.state);
    longestWait = Math.max(longestWait, Date.now() - before);
    if (state === 'done' || state === 'error') break;
    await new Promise((resolve) => { setTimeout(resolve, 100); });
  }
  const large = await settled();
  assert.equal(large.state, 'done', large.result.error);
  console.log(`large Fibonacci case (0.01, 10000, 500, 5000): ${(large.ms / 1000).toFixed(2)} s, ` +
    `longest wait for the page meanwhile ${longestWait} ms`);
  await page.screenshot({ path: path.join(args.shots, 'odds-page-large-fibonacci.png'), fullPage: true });

  // A newer input supersedes the running computation: the long case is still being computed
  // when the player types the settings of a short one, whose figures then appear.
  const short = { progression: 'Fibonacci' };
  const shortWanted = expected(short);
  await page.goto('about:blank');
  await page.goto(`${pageUrl}#${new URLSearchParams({ ...DEFAULTS, progression: 'Fibonacci',
    'base-unit': '0.01', balance: '10000', goal: '500', 'max-loss': '5000' })}`);
  await page.waitForFunction(() => document.body.dataset.state === 'computing');
  for (const [id, value] of Object.entries({ ...DEFAULTS, ...short })) await setField(id, value);
  const superseded = await settled();
  assert.equal(superseded.state, 'done', superseded.result.error);
  assertClose(superseded.result.odds, shortWanted.odds, 1e-12, 'after superseding, odds');
  assertClose(superseded.result.compare, shortWanted.compare, 1e-12, 'after superseding, compare');
  console.log(`superseding the large case: the short one done ${superseded.ms.toFixed(0)} ms ` +
    'after its last input');

  assert.deepEqual(consoleErrors, [], 'console errors');
  const outside = requests.filter((url) => url !== pageUrl && !url.startsWith(`${pageUrl}#`) &&
    !url.startsWith('blob:') && !url.startsWith('data:') && url !== 'about:blank');
  assert.deepEqual(outside, [], 'network requests');
  assert.deepEqual(refused, [], 'refused requests');
  console.log(`odds page: ${CASES.length} settings twice, ${BAD_INPUTS.length + 2} bad inputs, ` +
    `no network request, no console error; screenshots in ${args.shots}`);
} finally {
  await browser.close();
}
