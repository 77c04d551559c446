// The odds page in headless Chromium from file://: the time from a change of input to every
// chart drawn (window.halvornTiming, which the page sets when its last chart has run), at the
// default settings, for 12 changes of the balance after two to warm up. Prints each time and the
// median; asserts nothing.
//
// Usage: node bench/odds_page_bench.mjs build/halvorn-odds.html [changes]
import path from 'node:path';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';

const require = createRequire(new URL('../web/package.json', import.meta.url));
const { chromium } = require('playwright-core');
const { chromiumOnPath } = await import(new URL('../web/page_support.mjs', import.meta.url));

const pageUrl = pathToFileURL(path.resolve(process.argv[2])).href;
const changes = Number(process.argv[3] || 12);
const browser = await chromium.launch({ executablePath: chromiumOnPath(), headless: true });
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  await context.route((url) => url.protocol !== 'file:', (route) => route.abort());
  const page = await context.newPage();
  const settled = async () => {
    await page.waitForFunction(() => ['done', 'error'].includes(document.body.dataset.state));
    return page.evaluate(() => window.halvornTiming);
  };
  await page.goto(pageUrl);
  await settled();
  const times = [];
  for (let i = 0; i < changes + 2; i += 1) {
    await page.fill('#balance', i % 2 === 0 ? '101' : '100');
    const ms = await settled();
    if (i >= 2) times.push(ms);
  }
  const sorted = [...times].sort((a, b) => a - b);
  const median = (sorted[(sorted.length - 1) >> 1] + sorted[sorted.length >> 1]) / 2;
  console.log(`change of input to charts drawn, defaults: median ${median.toFixed(1)} ms ` +
    `(best ${sorted[0].toFixed(1)}, worst ${sorted[sorted.length - 1].toFixed(1)}) over ` +
    `${times.length} changes: ${times.map((t) => t.toFixed(0)).join(', ')}`);
} finally {
  await browser.close();
}
