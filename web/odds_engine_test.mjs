// The odds engine compiled to WebAssembly, under node: on the closed-form case 1 - (19/37)^n (a
// Martingale whose loss limit covers exactly n losses) and on the case where the tenths of the
// amounts move the goal (Martingale 0.1/155.8/1.8/55.8, P(Won) 0.92986), the page's answer holds
// exactly the figures `rotamor-sim odds --live --series N --json` prints natively, bit for bit.
// The page's menus of the rule and the progression are the engine's choices.
//
// Usage: node odds_engine_test.mjs --engine halvorn_engine.js --sim ROTAMOR_SIM --page PAGE
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { parseArgs } from 'node:util';

const args = parseArgs({
  options: { engine: { type: 'string' }, sim: { type: 'string' }, page: { type: 'string' } },
}).values;
for (const name of ['engine', 'sim', 'page']) {
  if (!args[name]) throw new Error(`missing --${name}`);
}
const HalvornEngine = createRequire(import.meta.url)(path.resolve(args.engine));
const engine = await HalvornEngine();

// No table limit in the closed forms: one no stake reaches.
const NO_LIMIT = '1000000000';
const closedForm = (baseUnit, n) => ({
  name: `Martingale covering ${n} losses, base unit ${baseUnit}`,
  base: baseUnit, balance: 20000, goal: 18 * baseUnit, loss: 18 * baseUnit * (2 ** n - 1),
  p_won: 1 - (19 / 37) ** n, tolerance: 1e-12,
});
const CASES = [
  closedForm(1, 1), closedForm(1, 3), closedForm(1, 8), closedForm(0.25, 6),
  { name: 'tenths move the goal', base: 0.1, balance: 155.8, goal: 1.8, loss: 55.8,
    p_won: 0.92986, tolerance: 5e-6 },
];

for (const c of CASES) {
  const request = {
    balance: String(c.balance), goal: String(c.goal), 'max-loss': String(c.loss),
    // FTW bets 18 numbers in every round, which the closed forms describe; "Go against" bets
    // more in the rare runs whose opening scan saw fewer than three groups.
    'base-unit': String(c.base), progression: 'Martingale', rule: 'FTW',
    'table-limit': NO_LIMIT, 'base-units': String(c.base), series: '5', 'seconds-per-round': '45',
  };
  const answer = JSON.parse(engine.ccall('halvorn_answer', 'string', ['string', 'string'],
    [JSON.stringify(request), 'odds']));
  // The series and its risk are a part of their own, which the page puts into the odds.
  const { series, series_risk: seriesRisk } = JSON.parse(engine.ccall('halvorn_answer', 'string',
    ['string', 'string'], [JSON.stringify(request), 'series']));
  assert.deepEqual(answer.field_errors, {}, c.name);
  assert.equal(answer.error, null, c.name);
  const run = spawnSync(args.sim, ['odds', String(c.base), String(c.balance), String(c.goal),
    String(c.loss), '--live', '--progression', 'Martingale', '--rule', 'FTW', '--table-limit', NO_LIMIT,
    '--series', '5', '--json'], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  // The command line's echo of its input is not among the figures.
  const { input, ...native } = JSON.parse(run.stdout);
  assert.equal(input.balance, c.balance);
  assert.deepEqual({ ...answer.odds, series, series_risk: seriesRisk }, native,
    `${c.name}: wasm and native differ`);
  assert.ok(Math.abs(answer.odds.p_won - c.p_won) <= c.tolerance,
    `${c.name}: P(Won) ${answer.odds.p_won}, expected ${c.p_won}`);
  const alone = engine.ccall('halvorn_live_p_won', 'number',
    ['string', 'number', 'number', 'number', 'number', 'number'],
    ['Martingale', c.base, c.balance, c.goal, c.loss, Number(NO_LIMIT)]);
  const against = JSON.parse(engine.ccall('halvorn_answer', 'string', ['string', 'string'],
    [JSON.stringify({ ...request, rule: 'Go against' }), 'odds']));
  assert.equal(alone, against.odds.p_won, c.name);
}
// A refusal of the engine comes back as the answer's error, and the engine still answers after.
const refused = JSON.parse(engine.ccall('halvorn_answer', 'string', ['string', 'string'],
  ['not json', 'odds']));
assert.match(refused.error, /parse/);
assert.ok(Number.isNaN(engine.ccall('halvorn_live_p_won', 'number',
  ['string', 'number', 'number', 'number', 'number', 'number'], ['Labouchere', 1, 100, 5, 50, 500])));
console.log(`wasm engine: ${CASES.length} cases equal the native figures`);

// The page's menus hold the engine's choices, in their order, and each label they show is read
// by the engine as its value.
const ask = (request, part) => JSON.parse(engine.ccall('halvorn_answer', 'string',
  ['string', 'string'], [JSON.stringify(request), part]));
const { choices } = ask({}, 'choices');
const html = fs.readFileSync(args.page, 'utf8');
const small = { balance: '100', goal: '5', 'max-loss': '50', 'base-unit': '1',
  progression: 'Martingale', rule: 'FTW', 'table-limit': '500', 'base-units': '1', series: '1',
  'seconds-per-round': '45' };
for (const id of ['rule', 'progression']) {
  const menu = html.match(new RegExp(`<select id="${id}"[^>]*>([\\s\\S]*?)</select>`));
  assert.ok(menu, `the page has no menu ${id}`);
  const shown = [...menu[1].matchAll(/<option value="([^"]*)">([^<]*)<\/option>/g)]
    .map(([, value, label]) => ({ value, label }));
  assert.ok(choices[id].length > 0, `the engine gives no choices for ${id}`);
  assert.deepEqual(shown, choices[id], `the page's menu ${id}`);
  for (const c of choices[id]) {
    const read = ask({ ...small, [id]: c.label }, 'odds');
    assert.deepEqual(read.field_errors, {}, `${id} ${c.label}`);
    assert.equal(read.input[id], c.value, `${id} ${c.label}`);
  }
}
console.log('the page\'s menus of the rule and the progression are the engine\'s choices');
