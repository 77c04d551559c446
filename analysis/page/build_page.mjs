// Assembles halvorn-odds.html from page.html, its style and scripts, the engine compiled to
// WebAssembly (with the wasm inside it) and the chart library from this folder's node_modules,
// all inlined, so the page needs no other file and no network.
//
// The page's script is written as modules (main.js and what it imports), which a page opened
// from the file system could not load one by one: the bundler joins them into one script, as
// they would run, dropping nothing.
//
// The page's colours are those of the command line's charts, read from their header; the
// choices of its menus of the rule and the progression are the engine's, asked of the engine
// being inlined.
//
// Usage: node build_page.mjs --engine halvorn_engine.js --out FILE
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { rollup } from 'rollup';

const args = parseArgs({
  options: { engine: { type: 'string' }, out: { type: 'string' } },
}).values;
for (const name of ['engine', 'out']) {
  if (!args[name]) throw new Error(`missing --${name}`);
}
const here = path.dirname(fileURLToPath(import.meta.url));
const modules = path.join(here, 'node_modules');
const read = (file) => fs.readFileSync(file, 'utf8');

// Text inside <script> ends at the first "</script", whatever the JavaScript around it means.
const inScript = (code) => code.replace(/<\/(script)/gi, '<\\/$1');

const library = ['vega/build/vega.min.js', 'vega-lite/build/vega-lite.min.js',
  'vega-embed/build/vega-embed.min.js']
  .map((file) => read(path.join(modules, file)).replace(/\n\/\/# sourceMappingURL=.*$/m, ''))
  .join('\n;\n');
const versions = ['vega', 'vega-lite', 'vega-embed']
  .map((name) => `${name} ${JSON.parse(read(path.join(modules, name, 'package.json'))).version}`)
  .join(', ');
// The palette: each `inline constexpr const char* kName = "#RRGGBB";` of the header, as
// {name: '#RRGGBB'} with the name in lower case.
const paletteHeader = read(path.join(here, '..', '..', 'host', 'sim', 'svg', 'palette.h'));
const palette = Object.fromEntries([...paletteHeader.matchAll(
  /^inline constexpr const char\* k(\w+) = "(#[0-9A-Fa-f]{6})";/gm)]
  .map(([, name, colour]) => [name.toLowerCase(), colour]));
for (const name of ['blue', 'orange', 'green', 'vermillion', 'grey']) {
  if (!palette[name]) throw new Error(`palette.h has no colour k${name[0].toUpperCase()}${name.slice(1)}`);
}

// The values and labels of the menus of the rule and the progression, each in its menu's order:
// the engine's answer to "choices" ({rule: [{value, label}, ...], progression: [...]}).
const HalvornEngine = createRequire(import.meta.url)(path.resolve(args.engine));
const choices = JSON.parse((await HalvornEngine()).ccall('halvorn_answer', 'string',
  ['string', 'string'], ['{}', 'choices'])).choices;
for (const id of ['rule', 'progression']) {
  if (!Array.isArray(choices?.[id]) || choices[id].length === 0) {
    throw new Error(`the engine gives no choices for ${id}`);
  }
}
const escaped = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/"/g, '&quot;');
const options = (id) => choices[id]
  .map((c) => `<option value="${escaped(c.value)}">${escaped(c.label)}</option>`).join('\n        ');

// The worker runs the engine and the worker's own script, from one text.
const worker = `${read(args.engine)}\n;\n${read(path.join(here, 'worker.js'))}`;

// The page's modules joined into one script, the palette given as the module 'palette' and the
// engine's choices as the module 'choices'. Every warning stops the build, but for the cycles
// between the jobs and the parts they show, which call each other only once the page runs.
const bundle = await rollup({
  input: path.join(here, 'main.js'),
  treeshake: false,
  plugins: [{
    name: 'palette',
    resolveId: (id) => (id === 'palette' || id === 'choices' ? id : null),
    load: (id) => {
      if (id === 'palette') return `export default ${JSON.stringify(palette)};`;
      if (id === 'choices') return `export default ${JSON.stringify(choices)};`;
      return null;
    },
  }],
  onwarn: (warning) => {
    if (warning.code !== 'CIRCULAR_DEPENDENCY') throw new Error(`page modules: ${warning.message}`);
  },
});
const { output: [{ code: pageScript }] } = await bundle.generate({ format: 'iife', indent: false });
await bundle.close();
const parts = {
  '/*STYLE*/': read(path.join(here, 'page.css')),
  '/*LIBRARY*/': inScript(library),
  '/*WORKER*/': inScript(worker),
  '/*PAGE*/': inScript(pageScript),
  '/*CHECK*/': inScript(read(path.join(here, 'check.js')).replace('/*PALETTE*/',
    () => JSON.stringify(palette))),
  'LIBRARY_VERSIONS': versions,
};
let html = read(path.join(here, 'page.html'));
for (const id of ['rule', 'progression']) {
  const mark = `<!--CHOICES ${id}-->`;
  if (!html.includes(mark)) throw new Error(`page.html has no ${mark}`);
  html = html.replace(mark, () => options(id));
}
for (const [mark, text] of Object.entries(parts)) {
  if (!html.includes(mark)) throw new Error(`page.html has no ${mark}`);
  // A function, so that "$" in the text stays as it is.
  html = html.replace(mark, () => text);
}
fs.mkdirSync(path.dirname(args.out), { recursive: true });
const temporary = `${args.out}.tmp`;
fs.writeFileSync(temporary, html);
fs.renameSync(temporary, args.out);
