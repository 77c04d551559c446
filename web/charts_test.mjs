// The charts rotamor-sim writes, in headless Chromium: the live chart of a won and of a lost
// run, the odds chart of both games and of a dense game, and a study's histogram and paths
// chart. Each must parse as SVG, have a title, at least four tick labels on each axis that do
// not overlap, its start, goal and loss lines with labels that do not overlap, and the texts
// that say what it shows. A PNG of each is written to the output folder for a person to look at.
//
// Usage: node charts_test.mjs --sim ROTAMOR_SIM --out FOLDER_FOR_THE_SCREENSHOTS
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';

import { launchChromium } from './page_support.mjs';

const args = parseArgs({ options: { sim: { type: 'string' }, out: { type: 'string' } } }).values;
for (const name of ['sim', 'out']) {
  if (!args[name]) throw new Error(`missing --${name}`);
}

// Runs rotamor-sim in `dir`; resolves with its output, rejects when it fails.
function sim(dir, argv) {
  return new Promise((resolve, reject) => {
    const child = spawn(args.sim, argv, { cwd: dir });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (err += d));
    child.on('close', (status) => {
      if (status === 0) resolve(out);
      else reject(new Error(`rotamor-sim ${argv.join(' ')} failed (${status}): ${err}`));
    });
  });
}

const PLAY = ['play', '--casino', 'Demo Casino', '--table', 'European Roulette'];

// The odds chart's two panels, one under the other, each with its own axes: their ids' prefixes.
const ODDS_PANELS = ['lost-', 'won-'];

// name, the command that writes the chart, its file, and texts it must show; `panels`: the id
// prefixes of its panels, `lines`: its rules where not all three.
const CHARTS = [
  {
    name: 'live_won',
    argv: [...PLAY, '--seed', '3', '--data', 'won'],
    file: 'won/live_stats.svg',
    texts: ['Halvorn: Won', 'goal: 105.00 (start + 5.00)', 'loss line: 50.00 (start - 50.00)'],
  },
  {
    name: 'live_lost',
    argv: [...PLAY, '--seed', '1', '--goal', '30', '--max-loss', '20', '--data', 'lost'],
    file: 'lost/live_stats.svg',
    texts: ['Halvorn: Lost', 'stopped: the next stake would pass the loss line at 80.00',
      'loss line: 80.00 (start - 20.00)'],
  },
  {
    name: 'odds_simulator',
    argv: ['odds', '0.1', '100', '20', '50', '--chart', 'odds_simulator.svg'],
    file: 'odds_simulator.svg',
    texts: ["Final balance, simulator's game", 'base unit 0.1, balance 100.00, goal 20.00',
      'below the start: ', 'above the start: '],
    panels: ODDS_PANELS,
  },
  {
    name: 'odds_live',
    argv: ['odds', '1', '1000', '50', '900', '--live', '--progression', 'Martingale',
      '--table-limit', '20', '--chart', 'odds_live.svg'],
    file: 'odds_live.svg',
    texts: ['Final balance, live game (Martingale)', 'table limit 20', 'Table Limit 35.37 %',
      'the loss line 100.00 further left'],
    panels: ODDS_PANELS,
    // Every lost run ends far above the loss line: the lost panel's heading names it instead.
    lines: ['goal', 'start'],
  },
  {
    name: 'odds_dense',
    argv: ['odds', '0.01', '1000', '200', '900', '--live', '--progression', 'Fibonacci',
      '--chart', 'odds_dense.svg'],
    file: 'odds_dense.svg',
    texts: ['Final balance, live game (Fibonacci)', 'per bin of'],
    panels: ODDS_PANELS,
  },
  {
    name: 'study_histogram',
    argv: ['study', '--runs', '2000', '--goal', '20', '--max-loss', '90', '--chart',
      'study.svg', '--paths-chart', 'paths.svg'],
    file: 'study.svg',
    texts: ['Final balances of 2000 runs beside the exact distribution', 'exact probability'],
  },
  {
    name: 'study_paths',
    file: 'paths.svg',  // written with the histogram
    texts: ['Balance after each spin, 2000 runs', '5-95 % of runs', '25-75 % of runs', 'median'],
  },
];

// What the page finds in the chart loaded as a document of its own, in the panel whose ids
// begin with `prefix`.
async function inspect(page, svgText, prefix) {
  return page.evaluate(([text, p]) => {
    const parsed = new DOMParser().parseFromString(text, 'image/svg+xml');
    const fault = parsed.querySelector('parsererror');
    const boxes = (selector) => [...document.querySelectorAll(selector)].map((e) => {
      const b = e.getBBox();
      return { text: e.textContent, x: b.x, y: b.y, w: b.width, h: b.height };
    });
    return {
      fault: fault ? fault.textContent : null,
      title: document.querySelector(`#${p}title`)?.textContent || '',
      xTicks: boxes(`#${p}x-ticks text.tick`),
      yTicks: boxes(`#${p}y-ticks text.tick`),
      ruleIds: [...document.querySelectorAll(`#${p}rules line.rule`)].map((e) => e.id.slice(p.length)),
      ruleLabels: boxes(`#${p}rules text.rule-label`),
      text: document.documentElement.textContent,
      size: { w: document.documentElement.width.baseVal.value,
        h: document.documentElement.height.baseVal.value },
    };
  }, [svgText, prefix]);
}

function overlapping(boxes) {
  for (let i = 0; i < boxes.length; ++i) {
    for (let j = i + 1; j < boxes.length; ++j) {
      const a = boxes[i];
      const b = boxes[j];
      if (a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h) {
        return `"${a.text}" and "${b.text}"`;
      }
    }
  }
  return null;
}

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'halvorn_charts_'));
  fs.mkdirSync(args.out, { recursive: true });
  const browser = await launchChromium();
  try {
    // The live runs pause for real between clicks: all commands run at once.
    await Promise.all(CHARTS.filter((c) => c.argv).map((c) => sim(dir, c.argv)));
    const page = await browser.newPage({ viewport: { width: 820, height: 480 } });
    for (const chart of CHARTS) {
      const file = path.join(dir, chart.file);
      const svgText = fs.readFileSync(file, 'utf8');
      await page.goto(pathToFileURL(file).href);
      const where = `${chart.name} (${file})`;
      const lines = new Set();
      let found;
      for (const prefix of chart.panels || ['']) {
        found = await inspect(page, svgText, prefix);
        const at = `${where}${prefix ? `, panel ${prefix}` : ''}`;
        assert.equal(found.fault, null, `${at} does not parse`);
        assert.ok(found.title.length > 0, `${at} has no title`);
        assert.ok(found.xTicks.length >= 4, `${at}: ${found.xTicks.length} x tick labels`);
        assert.ok(found.yTicks.length >= 4, `${at}: ${found.yTicks.length} y tick labels`);
        assert.equal(overlapping(found.xTicks), null, `${at}: x tick labels overlap`);
        assert.equal(overlapping(found.yTicks), null, `${at}: y tick labels overlap`);
        assert.equal(overlapping(found.ruleLabels), null, `${at}: line labels overlap`);
        for (const id of found.ruleIds) lines.add(id);
      }
      assert.deepEqual([...lines].sort(), chart.lines || ['goal', 'loss', 'start'],
        `${where}: lines`);
      for (const text of chart.texts) {
        assert.ok(found.text.includes(text), `${where} lacks "${text}"`);
      }
      assert.ok(svgText.length <= 200 * 1024, `${where}: ${svgText.length} bytes`);
      await page.setViewportSize({ width: found.size.w, height: found.size.h });
      await page.screenshot({ path: path.join(args.out, `${chart.name}.png`) });
    }
  } finally {
    await browser.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
  console.log(`charts: all checks passed; screenshots in ${args.out}`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
