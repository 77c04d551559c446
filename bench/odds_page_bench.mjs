// The odds page in headless Chromium from file://: the time from a change of input to every
// chart drawn and to every part shown (window.halvornTiming, which the page sets when its last
// part is shown), at the default settings, for 12 changes of the balance after two to warm up;
// with --goal, of the goal (5 and 6) instead: there a change of the balance moves the final
// balances and none of the chances, so that the page draws the final-balance chart alone again,
// where a change of the goal moves every chart. With --large, for changes from the defaults to the large
// Fibonacci case (0.01, 10000, 500, 5000) through the link, each in a page of its own, so that
// no worker holds a solve from before; --candidates takes the base units 0.01, 0.02, 0.05, 0.1,
// 0.2 and 0.5 there, and --martingale the Martingale. With --warm, the large case is timed a
// second time and on in the same page, after the defaults each time: its workers then hold what
// they solved the first time (the first time is cold). Prints each time and the median; asserts nothing.
//
// "Charts drawn" is taken from outside the page, so that any build of it is timed the same way:
// from the input event (or the change of the link) to the end of the last run of a chart's view.
//
// Usage: node bench/odds_page_bench.mjs build/halvorn-odds.html [changes]
//          [--goal | --large [--candidates] [--martingale] [--warm]]
import path from 'node:path';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';

const require = createRequire(new URL('../web/package.json', import.meta.url));
const { chromium } = require('playwright-core');
const { chromiumOnPath } = await import(new URL('../web/page_support.mjs', import.meta.url));

const argv = process.argv.slice(2);
const large = argv.includes('--large');
const goal = argv.includes('--goal');
const [file, count] = argv.filter((a) => !a.startsWith('--'));
const pageUrl = pathToFileURL(path.resolve(file)).href;
const changes = Number(count || (large ? 3 : 12));
const DEFAULTS = {
  balance: '100', goal: '5', 'max-loss': '50', 'base-unit': '0.1', progression: 'Martingale',
  rule: 'Go against', 'table-limit': '500', 'base-units': '0.1, 0.2, 0.5, 1, 2, 5', series: '20',
  'seconds-per-round': '45', 'target-chance': '90',
};
const LARGE = { ...DEFAULTS, progression: argv.includes('--martingale') ? 'Martingale' : 'Fibonacci',
  'base-unit': '0.01', balance: '10000', goal: '500', 'max-loss': '5000',
  ...(argv.includes('--candidates') ? { 'base-units': '0.01, 0.02, 0.05, 0.1, 0.2, 0.5' } : {}) };
const warmLarge = argv.includes('--warm');

const browser = await chromium.launch({ executablePath: chromiumOnPath(), headless: true });
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  await context.route((url) => url.protocol !== 'file:', (route) => route.abort());
  // The start of a change, and the end of the last chart run after it.
  await context.addInitScript(() => {
    window.benchChange = 0;
    window.benchDrawn = 0;
    document.addEventListener('input', () => { window.benchChange = performance.now(); }, true);
    window.addEventListener('hashchange', () => { window.benchChange = performance.now(); }, true);
    document.addEventListener('DOMContentLoaded', () => {
      /* global vega -- the page's chart library */
      const run = vega.View.prototype.runAsync;
      vega.View.prototype.runAsync = async function runAsync(...a) {
        const view = await run.apply(this, a);
        window.benchDrawn = performance.now();
        return view;
      };
    });
  });
  let page = await context.newPage();
  const settled = async () => {
    await page.waitForFunction(() => ['done', 'error'].includes(document.body.dataset.state),
      null, { timeout: 600000 });
    return page.evaluate(() => ({ all: window.halvornTiming,
      charts: window.benchDrawn - window.benchChange, state: document.body.dataset.state }));
  };
  await page.goto(pageUrl);
  await settled();
  const times = [];
  const warm = large ? 0 : 2;
  for (let i = 0; i < changes + warm; i += 1) {
    if (large) {
      // A page of its own (unless warm), at the defaults, then the large case: a change of the
      // link.
      if (i > 0 && !warmLarge) {
        await page.close();
        page = await context.newPage();
        await page.goto(pageUrl);
        await settled();
      }
      if (warmLarge) {
        await page.evaluate((h) => { location.hash = h; }, new URLSearchParams(DEFAULTS).toString());
        await settled();
      }
      await page.evaluate((h) => { location.hash = h; }, new URLSearchParams(LARGE).toString());
    } else if (goal) {
      await page.fill('#goal', i % 2 === 0 ? '6' : '5');
    } else {
      await page.fill('#balance', i % 2 === 0 ? '101' : '100');
    }
    const t = await settled();
    if (t.state !== 'done') throw new Error(`the page ended in "${t.state}"`);
    if (i >= warm) times.push(t);
  }
  const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    return (sorted[(sorted.length - 1) >> 1] + sorted[sorted.length >> 1]) / 2;
  };
  const what = large ? `large ${LARGE.progression} case, base units ${LARGE['base-units']}` +
    (warmLarge ? ', the workers warm from the first' : '')
    : goal ? 'defaults, the goal changed' : 'defaults';
  for (const key of ['charts', 'all']) {
    const values = times.map((t) => t[key]);
    console.log(`change of input to ${key === 'charts' ? 'charts drawn' : 'every part shown'}, ` +
      `${what}: median ${median(values).toFixed(1)} ms (best ${Math.min(...values).toFixed(1)}, ` +
      `worst ${Math.max(...values).toFixed(1)}) over ${values.length} changes: ` +
      `${values.map((v) => v.toFixed(0)).join(', ')}`);
  }
} finally {
  await browser.close();
}
