import { chromium } from 'playwright-core';
import { chromiumOnPath } from './page_support.mjs';
const browser = await chromium.launch({ executablePath: chromiumOnPath(), headless: true });
const url = 'file:///work/wt-page/build/halvorn-odds.html' + (process.argv[2] || '');
const tag = process.argv[3] || 'x';
for (const [w, h] of [[375, 812], [1280, 900]]) {
  const page = await browser.newPage({ viewport: { width: w, height: h } });
  page.on('console', (m) => console.log('console', m.type(), m.text()));
  await page.goto(url);
  await page.waitForFunction(() => ['done', 'error'].includes(document.body.dataset.state), null, { timeout: 60000 });
  for (const id of ['distribution-section', 'chart-heatmap', 'chart-progressions', 'chart-series', 'settings', 'outcomes-section', 'compare']) {
    const el = await page.$('#' + id);
    await el.screenshot({ path: `/tmp/shots/${tag}-${id}-${w}.png` });
  }
  await page.close();
}
await browser.close();
