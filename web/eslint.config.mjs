// ESLint's flat config for the project's JavaScript, run from the repository's root by
// scripts/format.sh (with --config web/eslint.config.mjs, so the paths below are the root's).
// ESLint's recommended rules everywhere; the globals are those of where each file runs.
import js from '@eslint/js';
import globals from 'globals';

// The check section's script is a template: the page's build puts the palette in for
// /*PALETTE*/. ESLint reads it with an empty object of the same length there, so that it parses
// and the places it names stay where they are in the file.
const pageTemplate = {
  meta: { name: 'halvorn-page-template' },
  preprocess: (text) => [text.replaceAll('/*PALETTE*/', '{}'.padEnd('/*PALETTE*/'.length))],
  postprocess: (messages) => messages.flat(),
  supportsAutofix: false,
};
// The page's classic scripts, beside its modules.
const PAGE_SCRIPTS = ['analysis/page/check.js', 'analysis/page/worker.js'];

export default [
  // Test data (some planted wrong on purpose, some the host's own scripts) and what is built.
  { ignores: ['tests/fixtures/', '**/node_modules/', 'build*/', 'out/'] },
  js.configs.recommended,
  {
    rules: {
      // Leaving a key out of an object by destructuring it beside ...rest is not a fault.
      'no-unused-vars': ['error', { ignoreRestSiblings: true }],
    },
  },
  // Node's modules: the page's build step, the tests and the benchmarks.
  {
    files: ['**/*.mjs'],
    languageOptions: { sourceType: 'module', globals: { ...globals.node } },
  },
  // The browser tests and benchmarks also hand functions to the page they drive, which run there.
  {
    files: ['web/*.mjs', 'bench/*.mjs', 'tests/*.mjs'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  // The page's script, written as modules (main.js and what it imports) that the page's build
  // joins into one script, inlined after the chart library's; the palette is its module
  // 'palette'.
  {
    files: ['analysis/page/**/*.js'],
    ignores: PAGE_SCRIPTS,
    languageOptions: { sourceType: 'module' },
  },
  // The check section's script, inlined as a classic script after the chart library's.
  {
    files: ['analysis/page/check.js'],
    processor: pageTemplate,
    languageOptions: { sourceType: 'script' },
  },
  {
    files: ['analysis/page/**/*.js'],
    ignores: ['analysis/page/worker.js'],
    languageOptions: { globals: { ...globals.browser, vega: 'readonly', vegaEmbed: 'readonly' } },
  },
  // The worker: the engine's script (HalvornEngine) stands before it in the same worker.
  {
    files: ['analysis/page/worker.js'],
    languageOptions: { sourceType: 'script',
      globals: { ...globals.worker, HalvornEngine: 'readonly' } },
  },
];
