// The live cases of odds_bench (BM_LiveExact) with the engine compiled to WebAssembly for the odds
// page, timed under node: the mean wall time of one exact solve once the optimized code runs, to
// set beside the native figures.
//
// Usage: node bench/odds_wasm_bench.mjs build/analysis/page/halvorn_engine.js
import { createRequire } from 'node:module';
import path from 'node:path';

const engine = await createRequire(import.meta.url)(path.resolve(process.argv[2]))();
const NO_LIMIT = Infinity;
const CASES = [
  ['Martingale', 0.1, 100, 5, 50, 500],
  ['Martingale Plus', 0.1, 100, 5, 50, 500],
  ['Fibonacci', 0.1, 100, 5, 50, 500],
  ['Fibonacci', 0.01, 10000, 500, 5000, NO_LIMIT],
];
const solve = (c) => engine.ccall('halvorn_live_p_won', 'number',
  ['string', 'number', 'number', 'number', 'number', 'number'], c);
CASES.forEach((c, i) => {
  // The engine first runs its baseline code, while the optimizing compiler works in the
  // background: the calls of the first two seconds are not timed.
  for (const warm = process.hrtime.bigint(); process.hrtime.bigint() - warm < 2_000_000_000n;) {
    solve(c);
  }
  let runs = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0;
  while (elapsed < 1e9 || runs < 3) {
    solve(c);
    runs += 1;
    elapsed = Number(process.hrtime.bigint() - start);
  }
  const mean = elapsed / runs;
  const text = mean >= 1e6 ? `${(mean / 1e6).toFixed(1)} ms` : `${(mean / 1e3).toFixed(2)} us`;
  console.log(`BM_LiveExact/${i} (wasm)  ${text}  (${runs} runs)`);
});
