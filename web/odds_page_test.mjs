// The odds page, halvorn-odds.html, in headless Chromium from file:// with every network request
// refused and counted (there must be none): for a table of settings, set through the form and
// through the URL fragment, window.halvornResult equals what `rotamor-sim odds --json` (the
// ladder, its stop, the percentiles and risk included), `rotamor-sim compare --json` and
// `rotamor-sim target --json` print for the same settings; the comparison and the target show
// their progress row by row; every chart is drawn with axis tick
// labels; at 300, 320, 375 and 1280 pixels, with DejaVu Sans the one font, the page is no wider than the window, no two texts of a chart
// overlap, each side of the final balance has bars that show, and the levels are named with the
// player's amounts; every bad input shows its reason beside its field and the page stays usable
// (a secondary field keeps the odds); a link takes the page's labels and the command line's
// values, names a key it does not know, and carries "Best by" and the target chance into a fresh
// tab; quick inputs (keys 0 and 30 ms apart, two fields filled in one task) on 1, 2, 4 and 8
// reported cores each end in "Computed" with the newest input's figures; nothing is
// written to the console as an error. Screenshots go to --shots for a person to look at, and
// the times of a recomputation (default settings) and of the large Fibonacci case are printed.
//
// Usage: node odds_page_test.mjs --page HTML --sim ROTAMOR_SIM --shots FOLDER
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';

import { assertClose, launchChromium, renderedFonts } from './page_support.mjs';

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
  'seconds-per-round': '45', 'minutes-to-play': '60', 'target-chance': '90',
};

// Each progression, a table limit that bites, a small base unit, many final balances.
const CASES = [
  // Martingale 0.2 reaches 90 % at no goal: its row gives the best chance there is and where it
  // holds; Martingale 0.1 needs a loss limit past the balance.
  { name: 'defaults', settings: {},
    targetShows: ['at most 86.46\u00a0%, at goals up to 3.60',
      'Martingale 0.1 needs a loss limit of 109.80: a balance of at least 109.80.'] },
  { name: 'super-martingale', settings: { progression: 'Martingale Plus', 'base-unit': '0.2',
    goal: '50', 'max-loss': '60' } },
  { name: 'fibonacci-ftw', settings: { progression: 'Fibonacci', rule: 'FTW', series: '7',
    'target-chance': '75' } },
  { name: 'table-limit-bites', settings: { 'base-unit': '1', balance: '1000', goal: '50',
    'max-loss': '900', 'table-limit': '20', 'base-units': '0.5, 1, 2' } },
  { name: 'small-base-unit', settings: { progression: 'Fibonacci', 'base-unit': '0.01',
    balance: '10', goal: '1', 'max-loss': '5', 'base-units': '0.01, 0.02' } },
  { name: 'many-final-balances', settings: { progression: 'Fibonacci', 'base-unit': '0.05',
    balance: '1000', goal: '100', 'max-loss': '600', series: '10', 'base-units': '0.05, 0.5' } },
  // The lost side spread thin over many balances, and a table limit that leaves most of the
  // range empty.
  { name: 'lost-side-spread', settings: { balance: '200', goal: '10', 'max-loss': '150',
    'base-unit': '0.05', 'base-units': '0.05, 0.1, 1', 'target-chance': '50.5' } },
  { name: 'table-limit-empty-range', settings: { balance: '1000', goal: '20', 'max-loss': '900',
    'base-unit': '1', 'table-limit': '10', 'base-units': '1, 2' } },
  // Fewer than 5 % of runs lose: every percentile from 5 % up is a win, and a line says what
  // the 5 % figures miss.
  { name: 'few-losses', settings: { balance: '120', goal: '1', 'max-loss': '60',
    'base-unit': '0.01', rule: 'FTW', 'base-units': '0.01, 0.1' },
    tail: '2.87 % of runs lose, 45.45 on average: the 5 % figures do not reach them.' },
  // No round can be played: the first stake is above the balance.
  { name: 'no-round', settings: { 'base-unit': '1000', 'base-units': '0.1, 1000' },
    noRound: 'No round can be played: the first stake, 18000.00, is above the balance of 100.00.' },
];
const COMPARE_STATES = '20000000';

// What rotamor-sim prints for the settings (the target with the command line's own budget, which
// the page's must equal, so that the page answers every row the command answers); its echo of the command line's input stays out, since
// the page's input is the page's own (window.halvornResult.input).
function expected(settings) {
  const s = { ...DEFAULTS, ...settings };
  const units = s['base-units'].replace(/\s+/g, '');
  const { input, ...odds } = sim('odds', s['base-unit'], s.balance, s.goal, s['max-loss'], '--live', '--progression',
      s.progression, '--rule', s.rule, '--table-limit', s['table-limit'], '--series', s.series,
      '--json');
  assert.equal(input.base_unit, Number(s['base-unit']));
  const { input: targetInput, ...target } = sim('target', s.balance, s.goal, s['max-loss'],
    '--chance', s['target-chance'], '--base-units', units, '--rule', s.rule,
    '--table-limit', s['table-limit'], '--json');
  // compare's input is the command line's; the page keeps its own input beside the parts.
  const { input: compareInput, ...compare } = sim('compare', s.balance, s.goal, s['max-loss'],
    '--base-units', units, '--table-limit', s['table-limit'], '--base-unit', s['base-unit'],
    '--progression', s.progression, '--rule', s.rule, '--max-states', COMPARE_STATES, '--json');
  assert.equal(compareInput.rule, s.rule);
  assert.equal(compareInput.table_limit, Number(s['table-limit']));
  return {
    // The page's target answer is the command's object with the chance in percent beside it.
    target: { ...target, target_chance: targetInput.target_chance },
    odds,
    compare,
  };
}

const BAD_INPUTS = [
  { field: 'balance', value: 'abc', reason: /must be a number, not "abc"/ },
  { field: 'balance', value: '1,5', reason: /must be a number, not "1,5": use a point: 1\.5/ },
  { field: 'balance', value: '0', reason: /balance must be above 0/ },
  { field: 'goal', value: '-5', reason: /must not be negative/ },
  { field: 'max-loss', value: '150', reason: /is above the balance.*cannot cover/ },
  { field: 'base-unit', value: '0.002', reason: /less than one cent/ },
  { field: 'table-limit', value: '', reason: /enter an amount/ },
  // Secondary fields: the field is marked and the odds stay.
  { field: 'base-units', value: '0.1, x', reason: /must be a number, not "x"/, keepsOdds: true },
  { field: 'series', value: '2.5', reason: /whole number/, keepsOdds: true },
  { field: 'seconds-per-round', value: '0', reason: /above 0/, keepsOdds: true },
  { field: 'minutes-to-play', value: '-1', reason: /minutes above 0/, keepsOdds: true },
  { field: 'target-chance', value: '100.5', reason: /above 0 and at most 100/, keepsOdds: true,
    leavesOut: 'target' },
];
// The colours of the command line's charts, which the page's charts must draw with.
const PALETTE = Object.fromEntries([...fs.readFileSync(new URL('../host/sim/svg/palette.h',
  import.meta.url), 'utf8').matchAll(/k(\w+) = "(#[0-9A-Fa-f]{6})"/g)]
  .map(([, name, colour]) => [name.toLowerCase(), colour.toLowerCase()]));
const CHARTS = ['chart-lost', 'chart-won', 'chart-series', 'chart-heatmap', 'chart-progressions',
  'chart-duration'];
// Phones from the narrowest to a common one, and a desktop. A browser zoomed to 125 % on a phone
// 375 pixels wide lays the page out in 300 CSS pixels, the first width here.
const WIDTHS = [[300, 640], [320, 640], [375, 812], [1280, 900]];

// With DejaVu Sans, the widest common font, and no other.
const browser = await launchChromium();
const refused = [];
const requests = [];
const consoleErrors = [];
// A browser context whose page is watched: every text the status line shows, in turn, from the
// page's first script on (window.statusSeen); every request but the page's own file refused
// (and counted: none may be made); every console error and warning kept. `init` is a script
// the page runs first.
async function watchedContext(init = null) {
  const context = await browser.newContext({ viewport: { width: 1200, height: 900 } });
  await context.addInitScript(() => {
    window.statusSeen = [];
    document.addEventListener('DOMContentLoaded', () => {
      const status = document.getElementById('status');
      if (!status) return;  // about:blank, between two pages
      new MutationObserver(() => window.statusSeen.push(status.textContent))
        .observe(status, { childList: true, characterData: true, subtree: true });
    });
  });
  if (init) await context.addInitScript(init.script, init.arg);
  await context.route((url) => url.protocol !== 'file:', (route) => {
    refused.push(route.request().url());
    return route.abort();
  });
  context.on('request', (request) => requests.push(request.url()));
  const page = await context.newPage();
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warning') {
      consoleErrors.push(`${message.type()}: ${message.text()}`);
    }
  });
  page.on('pageerror', (error) => consoleErrors.push(`page error: ${error.message}`));
  page.on('worker', (worker) => worker.on('console', (message) => {
    if (message.type() === 'error') consoleErrors.push(`worker: ${message.text()}`);
  }));
  return { context, page };
}
const { context, page } = await watchedContext();

// Once the page has ended its computation (or refused the input) and drawn its charts.
async function settledOn(on, timeout = 60000) {
  await on.waitForFunction(() => ['done', 'error'].includes(document.body.dataset.state), null,
    { timeout });
  return on.evaluate(() => ({ state: document.body.dataset.state, result: window.halvornResult,
    ms: window.halvornTiming, chartsMs: window.halvornChartsTiming }));
}
const settled = (timeout) => settledOn(page, timeout);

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

// The comparison and the target each showed their rows done, one more each time, up to all of
// them, before the part's answer.
async function checkProgress(c, result) {
  const seen = await page.evaluate(() => window.statusSeen);
  for (const [name, rows] of [['comparison', result.compare.rows.length],
    ['target chance', result.target.rows.length]]) {
    const counts = seen.map((text) => text.match(new RegExp(`${name} (\\d+) of (\\d+) rows`)))
      .filter(Boolean).map((m) => { assert.equal(Number(m[2]), rows, `${c.name}: ${m[0]}`); return Number(m[1]); });
    assert.ok(counts.length > 0, `${c.name}: no progress of the ${name} in ${JSON.stringify(seen)}`);
    counts.forEach((n, i) => assert.ok(i === 0 || n >= counts[i - 1], `${c.name}: ${name} ${counts}`));
    assert.equal(counts[counts.length - 1], rows, `${c.name}: ${name} ${counts}`);
  }
  assert.match(seen[seen.length - 1], /^Computed in \d+ ms\.$/);
}

async function checkCharts(name) {
  for (const id of CHARTS) {
    const axes = await page.$$eval(`#${id} svg g.role-axis`, (groups) => groups.map((g) =>
      [...g.querySelectorAll('g.role-axis-label text')].map((t) => t.textContent)
        .filter((t) => t.trim() !== '')));
    // Grid lines are axes without labels; the two axes proper carry the tick labels.
    const labelled = axes.filter((labels) => labels.length >= 2);
    assert.ok(labelled.length >= 2, `${name}: ${id} has tick labels on ${labelled.length} axes`);
  }
}

// At each width: the document no wider than the window, no two texts of a chart overlapping,
// the bars of each side with some probability tall enough to see, and the levels named with the
// player's amounts. Screenshots of each chart go to the shots folder.
async function checkLayout(c) {
  const s = { ...DEFAULTS, ...c.settings };
  const money = (x) => Number(x).toFixed(2);
  for (const [width, height] of WIDTHS) {
    await page.setViewportSize({ width, height });
    // The page lays its charts out again after a resize.
    await page.waitForTimeout(400);
    await page.evaluate(() => window.halvornRelaid);
    const wide = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(wide <= width, `${c.name} at ${width}: the document is ${wide} px wide`);
    for (const id of CHARTS) {
      const overlaps = await page.$eval(`#${id}`, (root) => {
        const boxes = [...root.querySelectorAll('svg text')]
          .filter((t) => t.textContent.trim() !== '')
          .map((t) => ({ text: t.textContent, box: t.getBoundingClientRect() }))
          .filter(({ box }) => box.width > 0 && box.height > 0);
        const found = [];
        // A text past the chart's edge is cut off (or widens the page).
        const edge = root.getBoundingClientRect();
        for (const { text, box } of boxes) {
          if (box.left < edge.left - 0.5 || box.right > edge.right + 0.5) {
            found.push(`"${text}" and the chart's edge`);
          }
        }
        for (let i = 0; i < boxes.length; i += 1) {
          for (let j = i + 1; j < boxes.length; j += 1) {
            const a = boxes[i].box;
            const b = boxes[j].box;
            const slack = 0.5;
            if (a.left < b.right - slack && b.left < a.right - slack &&
                a.top < b.bottom - slack && b.top < a.bottom - slack) {
              found.push(`"${boxes[i].text}" and "${boxes[j].text}"`);
            }
          }
        }
        return found;
      });
      // The picture first, so that a fault found can be looked at.
      await (await page.$(`#${id}`)).screenshot({ path: path.join(args.shots,
        `odds-page-${c.name}-${id}-${width}.png`) });
      assert.deepEqual(overlaps, [], `${c.name} at ${width}: ${id} has overlapping texts`);
    }
    // A figure and its per cent sign stand on one line, in the texts and the tables alike: a
    // phone's narrow columns must not put "5" at the end of a line and "%" on the next.
    const split = await page.evaluate(() => {
      const found = [];
      const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        for (const m of node.data.matchAll(/\d[ \u00a0]%/g)) {
          const range = document.createRange();
          range.setStart(node, m.index);
          range.setEnd(node, m.index + m[0].length);
          const tops = [...range.getClientRects()].map((r) => r.top);
          if (tops.length > 1 && Math.max(...tops) - Math.min(...tops) > 2) {
            found.push(node.data.slice(Math.max(0, m.index - 30), m.index + 3));
          }
        }
      }
      return found;
    });
    assert.deepEqual(split, [], `${c.name} at ${width}: a per cent sign on a line of its own`);
    // The tables of the ladder, the percentiles and the target, for a person to read at both
    // widths.
    for (const id of ['ladder-section', 'percentiles-section', 'target-section']) {
      // (No round, no percentiles.)
      if (!await page.isVisible(`#${id}`)) continue;
      await (await page.$(`#${id}`)).screenshot({ path: path.join(args.shots,
        `odds-page-${c.name}-${id}-${width}.png`) });
    }
    const result = await page.evaluate(() => window.halvornResult);
    // The bars below the start in the header's vermillion, those above in its blue, as in the
    // command line's charts.
    for (const [id, side, colour] of [['chart-lost', (b) => b.side < 0, PALETTE.vermillion],
      ['chart-won', (b) => b.side > 0, PALETTE.blue]]) {
      if (!result.bins.bars.some(side)) continue;
      const fills = await page.$eval(`#${id}`, (root) => [...root.querySelectorAll(
        'g.mark-rect path')].map((e) => (e.getAttribute('fill') || '').toLowerCase()));
      assert.ok(fills.includes(colour), `${c.name} at ${width}: ${id} fills ${fills.slice(0, 5)}`);
    }
    for (const [id, side] of [['chart-lost', (b) => b.side < 0], ['chart-won', (b) => b.side >= 0]]) {
      const share = result.bins.bars.filter(side).reduce((t, b) => t + b.p, 0);
      // (No round, no bar: every run ends on the balance, and the panel says "no round".)
      if (share === 0 || c.noRound) continue;
      const tallest = await page.$eval(`#${id}`, (root) => Math.max(0,
        ...[...root.querySelectorAll('g.mark-rect path, g.mark-rect rect')]
          .map((e) => e.getBoundingClientRect().height)));
      assert.ok(tallest >= 20, `${c.name} at ${width}: the tallest bar of ${id} is ${tallest} px`);
    }
  }
  const outcomes = await page.textContent('#outcomes');
  assert.ok(outcomes.includes(`loss line ${money(s.balance - s['max-loss'])} (balance ` +
    `${money(s.balance)} \u2212 loss limit ${money(s['max-loss'])})`), `${c.name}: ${outcomes}`);
  assert.ok(outcomes.includes(`goal line ${money(Number(s.balance) + Number(s.goal))} (balance ` +
    `${money(s.balance)} + goal ${money(s.goal)})`), `${c.name}: ${outcomes}`);
  assert.ok(outcomes.includes(`the table limit you typed, ${money(s['table-limit'])}`));
  // The loss line is named in the lost panel, or in its heading where the panel spans the bars
  // alone (the lowest lost run ends far above the line); the bars then take most of the panel.
  const lossLine = `loss line ${money(s.balance - s['max-loss'])}`;
  const lossHeading = await page.textContent('#chart-lost-heading');
  const lossPanel = await page.textContent('#chart-lost');
  assert.ok(lossPanel.includes(lossLine) !== lossHeading.includes(lossLine), `${c.name}: ` +
    `${lossHeading}`);
  assert.equal(await page.textContent('#no-round'), c.noRound || '');
  // The series column is named for what it holds.
  if (!c.noRound) {
    assert.equal(await page.textContent('#percentiles-series-heading'),
      `balance + total of ${s.series} runs`, c.name);
  }
  await page.setViewportSize({ width: 1200, height: 900 });
}

try {
  // The texts are set in DejaVu Sans, in the fields and in the charts alike.
  await page.goto(pageUrl);
  await settled();
  for (const selector of ['h1', '#balance', '#best-by', '#chart-won svg text']) {
    assert.deepEqual(await renderedFonts(page, selector), ['DejaVu Sans'], selector);
  }

  // Quick inputs on as many cores as a phone reports, and on one: keys 0 and 30 ms apart, and
  // two fields filled in one task (as a browser's form filling does). The answers to the
  // earlier inputs come in while the newest one's jobs wait for workers; each ends in
  // "Computed" with the newest input's figures.
  const typeIn = (id, text, delay) => async (on) => {
    await on.click(`#${id}`);
    await on.keyboard.press('Control+A');
    await on.keyboard.type(text, { delay });
  };
  const QUICK = [
    { how: 'keys 0 ms apart', settings: { balance: '120' }, act: typeIn('balance', '120', 0) },
    { how: 'keys 30 ms apart', settings: { balance: '150' }, act: typeIn('balance', '150', 30) },
    { how: 'a form fill', settings: { balance: '130', goal: '8' }, act: (on) => on.evaluate(() => {
      for (const [id, value] of [['balance', '130'], ['goal', '8']]) {
        const field = document.getElementById(id);
        field.value = value;
        field.dispatchEvent(new Event('input', { bubbles: true }));
      }
    }) },
  ];
  const quickWanted = QUICK.map((q) => expected(q.settings));
  for (const cores of [1, 2, 4, 8]) {
    const { context: quick, page: on } = await watchedContext({
      script: (n) => Object.defineProperty(Navigator.prototype, 'hardwareConcurrency',
        { get: () => n, configurable: true }),
      arg: cores });
    await on.goto(pageUrl);
    await settledOn(on);
    assert.equal(await on.evaluate(() => navigator.hardwareConcurrency), cores);
    for (const [i, q] of QUICK.entries()) {
      const where = `${cores} cores, ${q.how}`;
      await q.act(on);
      // A page that hangs stays on "Computing" (at the defaults, a computation takes well
      // under a second even on one core).
      const ended = await settledOn(on, 30000).catch(async () => {
        assert.fail(`${where}: the status stays on "${await on.textContent('#status')}"`);
      });
      assert.equal(ended.state, 'done', `${where}: ${ended.result.error}`);
      assert.match(await on.textContent('#status'), /^Computed in \d+ ms\.$/, where);
      assertClose(ended.result.odds, quickWanted[i].odds, 1e-12, `${where}: odds`);
      assertClose(ended.result.compare, quickWanted[i].compare, 1e-12, `${where}: compare`);
      assertClose(ended.result.target, quickWanted[i].target, 1e-12, `${where}: target`);
    }
    await quick.close();
  }
  for (const c of CASES) {
    const want = expected(c.settings);
    for (const [how, set] of [['form', throughForm], ['fragment', throughFragment]]) {
      const { state, result } = await set(c.settings);
      assert.equal(state, 'done', `${c.name} (${how}): ${result && result.error}`);
      assert.equal(result.error, null);
      assertClose(result.odds, want.odds, 1e-12, `${c.name} (${how}) odds`);
      assertClose(result.compare, want.compare, 1e-12, `${c.name} (${how}) compare`);
      assertClose(result.target, want.target, 1e-12, `${c.name} (${how}) target`);
      if (how === 'fragment') await checkProgress(c, result);
      await checkCharts(`${c.name} (${how})`);
      assert.equal(result.no_round, c.noRound || null);
      // Where no round is played, the tables give no chance, house edge or average, as the
      // comparison does; elsewhere they give the figures.
      const chances = await page.$$eval('#outcomes tbody tr td:nth-child(2)',
        (tds) => tds.map((t) => t.textContent));
      const figures = Object.fromEntries(await page.$$eval('#figures tbody tr',
        (trs) => trs.map((tr) => [tr.cells[0].textContent, tr.cells[1].textContent])));
      const staked = ['Expected result per run', 'House edge', 'Average win', 'Average loss',
        'Largest stake', 'Expected spins', 'Expected duration'];
      if (c.noRound) {
        assert.deepEqual(chances, Array(4).fill('no round'), c.name);
        assert.deepEqual(staked.map((k) => figures[k]), staked.map(() => 'no round'), c.name);
        assert.equal(figures['First stake'], want.odds.first_stake.toFixed(2));
        assert.equal(await page.isVisible('#percentiles-section'), false, c.name);
      } else {
        assert.ok(chances.every((t) => /\u00a0%$/.test(t)), `${c.name}: ${chances}`);
        assert.ok(staked.every((k) => figures[k] !== 'no round'), `${c.name}: ${JSON.stringify(figures)}`);
      }
      // The final balances, the series and the target rows: "no round" in place of every chance
      // where no round is played, with no bar and no point drawn; chances elsewhere.
      const rowsOf = (id) => page.$$eval(`#${id} tbody tr`,
        (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
      const headings = [await page.textContent('#chart-lost-heading'),
        await page.textContent('#chart-won-heading')];
      const drawn = await page.$$eval('#chart-lost g.mark-rect path, #chart-won g.mark-rect path, ' +
        '#chart-series g.mark-symbol:not(.role-legend-symbol) path, ' +
        '#chart-series g.mark-line path',
      (marks) => marks.filter((m) => (m.getAttribute('d') || '') !== '')
        .map((m) => `${m.closest('.chart').id} ${m.parentNode.getAttribute('class')} ` +
          `${m.getAttribute('d').slice(0, 40)}`));
      const distribution = await rowsOf('distribution-table');
      // The duration chart: a line for each outcome some run ends with, and the legend naming
      // those alone, whatever the settings before; where no round is played, no line, no
      // outcome, and "no round" in the chart and its table.
      const durationLines = await page.$$eval('#chart-duration g.mark-line path',
        (paths) => paths.filter((p) => (p.getAttribute('d') || '') !== '').length);
      const durationLegend = await page.$$eval('#chart-duration g.role-legend-label text',
        (texts) => texts.map((e) => e.textContent));
      const lastSpin = (want.odds.by_spin || []).at(-1);
      const ended = c.noRound || !lastSpin ? [] : [['Won', 'p_won'], ['Lost', 'p_lost'],
        ['Table Limit', 'p_table_limit'], ['Tied', 'p_tied']]
        .filter(([, key]) => lastSpin[key] > 0).map(([what]) => what);
      assert.deepEqual(durationLegend, ended, c.name);
      assert.equal(durationLines, ended.length, c.name);
      assert.equal((await page.textContent('#chart-duration')).includes('no round'),
        Boolean(c.noRound), c.name);
      if (c.noRound) {
        assert.deepEqual(await rowsOf('duration-table'), [['no round', '', '', '', '', '']], c.name);
        assert.match(await page.textContent('#duration-text'), /^No round is played/, c.name);
      }
      const seriesRows = await rowsOf('series-table');
      const seriesText = await page.textContent('#series-text');
      // A target row reads "no round" exactly where its search found the first round never
      // played (at the defaults, the base unit of 5 at the loss limit of 50: its first stake
      // of 90 is above it, while a larger loss limit plays it).
      for (const [id, name] of [['target-goal', 'largest_goal'], ['target-loss', 'smallest_max_loss']]) {
        // (Without the line a loss limit past the balance adds under its row.)
        const shown = (await rowsOf(id)).filter((cells) => cells.length > 1);
        assert.deepEqual(shown.map((cells) => cells[2] === 'no round'),
          result.target.rows.map((r) => Boolean(r[`${name}_no_round`])), `${c.name}: ${id}`);
      }
      if (c.name === 'defaults') {
        assert.ok(result.target.rows.some((r) => r.base_unit === 5 && r.largest_goal_no_round &&
          r.smallest_max_loss !== null), c.name);
      }
      assert.equal((await page.textContent('#target-note')).includes('"no round"'),
        result.target.rows.some((r) => r.largest_goal_no_round || r.smallest_max_loss_no_round),
        c.name);
      if (c.noRound) {
        assert.ok(headings.every((h) => h.endsWith(': no round')), `${c.name}: ${headings}`);
        assert.deepEqual(drawn, [], c.name);
        assert.deepEqual(distribution, [['no round', '']], c.name);
        assert.ok(seriesRows.length > 0, c.name);
        assert.deepEqual(seriesRows.map((r) => r.slice(1)),
          seriesRows.map(() => ['no round', '', '', '']), c.name);
        assert.ok(!seriesText.includes('%'), `${c.name}: ${seriesText}`);
        // The row of the player's base unit plays no round at any goal or loss limit (its first
        // stake is above the table limit too); the smaller base unit plays.
        for (const r of result.target.rows) {
          const none = r.base_unit === Number(c.settings['base-unit']);
          assert.equal(r.largest_goal_no_round, none, `${c.name}: ${JSON.stringify(r)}`);
          assert.equal(r.smallest_max_loss_no_round, none, `${c.name}: ${JSON.stringify(r)}`);
        }
      } else {
        assert.ok(headings.every((h) => h.includes('%')), `${c.name}: ${headings}`);
        assert.ok(drawn.length > 0, c.name);
        assert.ok(distribution.every((cells) => cells[1].endsWith('%')), `${c.name}: ${distribution}`);
        assert.ok(seriesRows.every((cells) => cells.slice(1, 4).every((t) => t.endsWith('%'))),
          `${c.name}: ${seriesRows}`);
      }
      assert.equal(result.odds.tail_note, c.tail || null, c.name);
      assert.equal(await page.isVisible('#percentiles-tail'), Boolean(c.tail), c.name);
      if (c.tail) {
        assert.ok((await page.textContent('#percentiles-tail'))
          .includes(c.tail.replace(/(\d) %/g, '$1\u00a0%')), c.name);
      }
      // The chances within the minutes to play: those of the spins that fit in them.
      const s = { ...DEFAULTS, ...c.settings };
      const spins = Math.floor((Number(s['minutes-to-play']) * 60) / Number(s['seconds-per-round']));
      const points = want.odds.by_spin || [];
      const at = points[Math.min(spins, points.length - 1)] || null;
      for (const [what, p] of at && !c.noRound ? [['Lost', at.p_lost], ['Won', at.p_won]] : []) {
        assert.equal(figures[`${what} within ${s['minutes-to-play']} min`],
          p > 0 && p < 5e-5 ? '<\u00a00.01\u00a0%' : p < 1 && p > 1 - 5e-5 ? '>\u00a099.99\u00a0%'
            : `${(100 * p).toFixed(2)}\u00a0%`,
          `${c.name}: ${what} ${p}`);
      }
      const targetText = await page.textContent('#target-section');
      for (const text of c.targetShows || []) assert.ok(targetText.includes(text), `${c.name}: ${text}`);
      if (how === 'fragment') await checkLayout(c);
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
      // And on a phone: from the outcomes to the final balance's two panels.
      await page.setViewportSize({ width: 375, height: 812 });
      // A resize while another is pending settles the promise already handed out for it.
      assert.equal(await page.evaluate(() => {
        window.dispatchEvent(new Event('resize'));
        const first = window.halvornRelaid;
        window.dispatchEvent(new Event('resize'));
        return Promise.race([first.then(() => 'settled'),
          new Promise((resolve) => { setTimeout(() => resolve('left waiting'), 5000); })]);
      }), 'settled');
      await page.evaluate(() => window.halvornRelaid);
      const top = await page.$eval('#outcomes-section', (e) => e.getBoundingClientRect().top + scrollY);
      const bottom = await page.$eval('#distribution-section .panels',
        (e) => e.getBoundingClientRect().bottom + scrollY);
      await page.screenshot({ path: path.join(args.shots, 'odds-page-375.png'), fullPage: true,
        clip: { x: 0, y: top, width: 375, height: bottom - top + 8 } });
      await page.setViewportSize({ width: 1200, height: 900 });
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
    if (bad.keepsOdds) {
      assert.equal(state, 'done', `${bad.field}=${bad.value}: ${result.error}`);
      assert.notEqual(result.odds, null, `${bad.field}=${bad.value}`);
      if (bad.leavesOut) assert.equal(result[bad.leavesOut], null, `${bad.field}=${bad.value}`);
    } else {
      assert.equal(state, 'error', `${bad.field}=${bad.value}`);
      assert.equal(result.odds, null);
      // No figure of the earlier settings stays on the page beside the refusal.
      for (const section of ['#outcomes-section', '#ladder-section', '#percentiles-section']) {
        assert.equal(await page.isVisible(section), false, `${bad.field}=${bad.value}: ${section}`);
      }
    }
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
  // A phone turned while a refusal hides the charts: once the figures come back, each chart is
  // as wide as its container at the new width, not the width it was given while hidden.
  for (const [width, height] of [[375, 812], [1200, 900]]) {
    await setField('balance', '-5');
    await settled();
    await page.setViewportSize({ width, height });
    await page.evaluate(() => window.halvornRelaid);
    await setField('balance', DEFAULTS.balance);
    assert.equal((await settled()).state, 'done');
    await page.evaluate(() => new Promise((resolve) => { requestAnimationFrame(resolve); }));
    for (const id of CHARTS) {
      const [chart, container] = await page.$eval(`#${id}`, (root) =>
        [root.querySelector('svg').getBoundingClientRect().width, root.clientWidth]);
      assert.ok(Math.abs(chart - container) <= 1,
        `${id} at ${width} after a refusal: ${chart} px wide in ${container} px`);
    }
  }
  // A link may name the choices by the page's labels or by the command line's values, and give
  // "Best by" either way; a key the page does not know is named in a note.
  const byValue = { ...DEFAULTS, progression: 'Martingale Plus', rule: 'FTW',
    'best-by': 'loss_within_own_p_won' };
  const byLabel = { ...DEFAULTS, progression: 'Super Martingale', rule: 'Follow The Winner',
    'best-by': 'smallest expected loss at no less chance than yours', colour: 'red' };
  const viaLink = [];
  for (const link of [byValue, byLabel]) {
    await page.goto('about:blank');
    await page.goto(`${pageUrl}#${new URLSearchParams(link)}`);
    const { state, result } = await settled();
    assert.equal(state, 'done', `${JSON.stringify(link)}: ${result.error}`);
    assert.equal(await page.inputValue('#progression'), 'Martingale Plus');
    assert.equal(await page.inputValue('#rule'), 'FTW');
    assert.equal(await page.inputValue('#best-by'), 'loss_within_own_p_won');
    viaLink.push(result);
  }
  assert.deepEqual(viaLink[1].odds, viaLink[0].odds);
  assert.match(await page.textContent('#link-note'), /"colour" is not a setting/);
  // A link with thousands of unknown keys gets a note of a few of them, each cut short.
  const crowded = new URLSearchParams(byLabel);
  for (let i = 0; i < 2000; ++i) crowded.append(`${'k'.repeat(60)}${i}`, 'x');
  await page.goto('about:blank');
  await page.goto(`${pageUrl}#${crowded}`);
  await settled();
  const crowdedNote = await page.textContent('#link-note');
  assert.ok(crowdedNote.length < 400, `${crowdedNote.length} characters`);
  assert.match(crowdedNote, /"colour", "k{37}\.\.\.", .* and 1996 more are not a setting/);
  // "Best by" and the target chance go into the link, and a fresh tab opened on the link shows
  // the same choice, marks the same row and answers for the same target chance.
  await setField('target-chance', '65');
  const targeted = await settled();
  assert.equal(targeted.result.target.target_chance, 65);
  await page.selectOption('#best-by', 'p_won');
  const link = await page.evaluate(() => location.href);
  assert.equal(new URLSearchParams(new URL(link).hash.slice(1)).get('best-by'), 'p_won');
  assert.equal(new URLSearchParams(new URL(link).hash.slice(1)).get('target-chance'), '65');
  const marked = await page.$$eval('#compare tr.best td:first-child', (tds) => tds.map((t) => t.textContent));
  const fresh = await context.newPage();
  await fresh.goto(link);
  await fresh.waitForFunction(() => document.body.dataset.state === 'done');
  assert.equal(await fresh.inputValue('#best-by'), 'p_won');
  assert.equal(await fresh.inputValue('#target-chance'), '65');
  assert.deepEqual(await fresh.evaluate(() => window.halvornResult.target), targeted.result.target);
  assert.deepEqual(await fresh.$$eval('#compare tr.best td:first-child',
    (tds) => tds.map((t) => t.textContent)), marked);
  assert.equal(marked.length, 1);
  assert.match(await fresh.textContent('#compare tr.own td:first-child'), /yours/);
  await fresh.close();

  // A link that leaves fields out, opened in the page already open on other settings, shows
  // what it shows in a fresh tab: the fields it leaves out at their first values.
  await page.goto('about:blank');
  await page.goto(`${pageUrl}#${new URLSearchParams({ ...DEFAULTS, balance: '300', goal: '9',
    progression: 'Fibonacci', 'best-by': 'p_won' })}`);
  await settled();
  await page.evaluate(() => { location.hash = 'goal=7'; });
  await page.waitForFunction(() => document.getElementById('goal').value === '7');
  const partial = await settled();
  assert.equal(partial.state, 'done', partial.result.error);
  for (const [id, value] of Object.entries({ ...DEFAULTS, goal: '7', 'best-by':
    'p_won_within_own_loss' })) {
    assert.equal(await page.inputValue(`#${id}`), value, `#${id} after a partial link`);
  }
  assertClose(partial.result.odds, expected({ goal: '7' }).odds, 1e-12, 'after a partial link');

  // Each rule and progression is told in one plain line beside its menu, one for each choice,
  // and so is a group; a base unit that is not a whole cent a number says what it plays as.
  for (const id of ['rule', 'progression']) {
    const lines = [];
    for (const value of await page.$$eval(`#${id} option`, (os) => os.map((o) => o.value))) {
      await setField(id, value);
      lines.push(await page.textContent(`#${id}-note`));
    }
    assert.ok(lines.every((l) => l.length > 20), `${id}: ${lines}`);
    assert.equal(new Set(lines).size, lines.length, `${id}: ${lines}`);
    await setField(id, DEFAULTS[id]);
  }
  await settled();
  assert.match(await page.textContent('#settings'), /A group: the numbers 1 to 36 are split/);
  for (const [unit, note] of [['0.125', 'Plays as 0.12 a number'],
    ['0.0049', 'Plays as 0.01 a number'], ['0.1', '']]) {
    await setField('base-unit', unit);
    assert.equal((await settled()).state, 'done', unit);
    assert.equal((await page.textContent('#base-unit-note')).replace(/:.*/, ''), note, unit);
  }
  await setField('base-unit', DEFAULTS['base-unit']);
  const atDefaults = await settled();
  // Every goal of the progressions' lines is drawn, and no note says one is missing.
  assert.ok(atDefaults.result.heatmap.progressions.every((c) => c.p_won !== null));
  assert.doesNotMatch(await page.textContent('#progressions-text'), /missing/);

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
  const chartTimes = [];
  for (const value of ['101', '100', '101', '100', '101']) {
    await setField('balance', value);
    const { ms, chartsMs } = await settled();
    times.push(ms);
    chartTimes.push(chartsMs);
  }
  console.log(`default settings, input to charts drawn: best ${Math.min(...chartTimes).toFixed(0)} ` +
    `ms, all ${chartTimes.map((t) => t.toFixed(0)).join(', ')} ms; to every part shown: best ` +
    `${Math.min(...times).toFixed(0)} ms`);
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
  console.log(`large Fibonacci case (0.01, 10000, 500, 5000): charts drawn in ` +
    `${(large.chartsMs / 1000).toFixed(2)} s, every part in ${(large.ms / 1000).toFixed(2)} s, ` +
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
