// The examples of the README (and of every page in docs/) are run, and what each prints must be
// the text shown under it, numbers included, so that a change which moves a figure updates the
// page that shows it.
//
// An example is a ```sh block of one rotamor-sim command followed by the block of what it prints
// (a ``` block without a language, or lines indented by four spaces), or a ```sh block of
// "$ rotamor-sim ..." lines, each followed by what it prints. A block with any other command is
// not an example (it needs files this test does not make). What a command prints is its
// standard output and then its standard error; trailing blanks are not compared. An example
// whose block is preceded by a line "<!-- example not compared: WHY -->" is left out, and named
// in the test's output: its figures come from the module's own runs, random at each run.
//
// Usage: node readme_examples_test.mjs --root SOURCE_DIR --sim ROTAMOR_SIM
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';

const args = parseArgs({ options: { root: { type: 'string' }, sim: { type: 'string' } } }).values;
for (const name of ['root', 'sim']) {
  if (!args[name]) throw new Error(`missing --${name}`);
}

const NOT_COMPARED = /^<!-- example not compared: .+ -->$/;
const PROGRAM = /^(?:build\/bin\/)?rotamor-sim(?=\s|$)/;

// The examples of one Markdown text: {line, command, shown, skipped}.
function examples(text) {
  const lines = text.split('\n');
  const found = [];
  for (let i = 0; i < lines.length; i += 1) {
    if (lines[i] !== '```sh') continue;
    let end = i + 1;
    while (end < lines.length && !lines[end].startsWith('```')) end += 1;
    const body = lines.slice(i + 1, end);
    const skipped = NOT_COMPARED.test(lines.slice(0, i).reverse().find((l) => l.trim() !== '') || '');
    if (body.some((l) => l.startsWith('$ '))) {
      // Commands with their output in the same block.
      const commands = [];
      for (const [at, l] of body.entries()) {
        if (l.startsWith('$ ')) commands.push({ line: i + 2 + at, command: l.slice(2), shown: [] });
        else if (commands.length) commands[commands.length - 1].shown.push(l);
      }
      if (commands.every((c) => PROGRAM.test(c.command))) {
        found.push(...commands.map((c) => ({ ...c, skipped })));
      }
    } else {
      const commands = body.filter((l) => l.trim() !== '' && !l.trim().startsWith('#'));
      let next = end + 1;
      while (next < lines.length && lines[next].trim() === '') next += 1;
      let shown = null;
      if (lines[next] === '```') {
        let close = next + 1;
        while (close < lines.length && lines[close] !== '```') close += 1;
        shown = lines.slice(next + 1, close);
      } else if (next < lines.length && lines[next].startsWith('    ')) {
        shown = [];
        while (next < lines.length && (lines[next].startsWith('    ') || (lines[next] === '' &&
          (lines[next + 1] || '').startsWith('    ')))) {
          shown.push(lines[next].slice(4));
          next += 1;
        }
      }
      if (shown && commands.length === 1 && PROGRAM.test(commands[0])) {
        found.push({ line: i + 2, command: commands[0], shown, skipped });
      }
    }
    i = end;
  }
  return found;
}

const clean = (lines) => {
  const out = lines.map((l) => l.replace(/\s+$/, ''));
  while (out.length && out[out.length - 1] === '') out.pop();
  return out;
};
const files = [path.join(args.root, 'README.md')];
const docs = path.join(args.root, 'docs');
for (const name of fs.existsSync(docs) ? fs.readdirSync(docs).sort() : []) {
  if (name.endsWith('.md')) files.push(path.join(docs, name));
}
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'halvorn-readme-'));
let count = 0;
// Every example that prints something else than it shows, all of them named at once.
const faults = [];
try {
  for (const file of files) {
    const found = examples(fs.readFileSync(file, 'utf8'));
    for (const ex of found) {
      const where = `${path.relative(args.root, file)}:${ex.line}: ${ex.command}`;
      if (ex.skipped) {
        console.log(`not compared: ${where}`);
        continue;
      }
      const argv = ex.command.replace(PROGRAM, '').trim().split(/\s+/).filter(Boolean);
      // Every run in a fresh folder of its own, so that no example finds another's files.
      const cwd = fs.mkdtempSync(path.join(scratch, 'run-'));
      const run = spawnSync(path.resolve(args.sim), argv, { cwd, encoding: 'utf8', maxBuffer: 1 << 26 });
      assert.equal(run.error, undefined, `${where}: ${run.error}`);
      const printed = clean(`${run.stdout}${run.stderr}`.split('\n'));
      const shown = clean(ex.shown);
      if (printed.join('\n') !== shown.join('\n')) {
        faults.push(`${where}\n  shows:\n${shown.join('\n')}\n  prints:\n${printed.join('\n')}`);
      }
      count += 1;
    }
  }
} finally {
  fs.rmSync(scratch, { recursive: true, force: true });
}
assert.deepEqual(faults, [], 'examples that print something else than the text shown');
// The README has examples: a parser that found none would pass for nothing.
assert.ok(count > 0, "no example found");
console.log(`${count} examples of ${files.map((f) => path.relative(args.root, f)).join(', ')} ` +
  'print what is shown');
