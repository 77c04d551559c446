// Every relative link of the README and of the pages in docs/ leads somewhere: to a file that
// exists, and, with a fragment, to a heading of that file (or of the page itself) whose anchor
// is the fragment. Links and headings inside code (fenced blocks, inline code spans) are not
// links. Links to other sites are not followed: the check needs no network.
//
// Anchors are made as the usual Markdown renderers make them: the heading's text in lower case,
// without the characters that are neither letters, digits, blanks, hyphens nor underscores, each
// blank a hyphen; a heading whose anchor stands already gets "-1", "-2", ... after it.
//
// A file of the source tree named in inline code (`strategy/halvorn.h`, `tests/fixtures/host/`)
// must exist too, so that a rename carries the pages with it: a code span that is a plain path
// whose first folder is one of the source folders below. Paths with placeholders
// (`fuzz/<name>.dict`), and those of build and output folders, are not checked.
//
// Usage: node docs_links_test.mjs --root SOURCE_DIR [--expect FILE]
// With --expect, the faults found must be exactly the lines of FILE (a tree of planted faults).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';

const args = parseArgs({ options: { root: { type: 'string' }, expect: { type: 'string' } } }).values;
if (!args.root) throw new Error('missing --root');
const root = path.resolve(args.root);

// The lines of a Markdown file with its fenced code blocks emptied (so that line numbers stay),
// and with inline code spans blanked where `inline` is false: a link in code is no link, while a
// heading keeps the text of its code spans in its anchor.
function outsideCode(text, { inline }) {
  let fence = null;
  return text.split('\n').map((line) => {
    const opening = /^\s{0,3}(`{3,}|~{3,})/.exec(line);
    if (fence) {
      if (opening && opening[1][0] === fence[0] && opening[1].length >= fence.length) fence = null;
      return '';
    }
    if (opening) {
      fence = opening[1];
      return '';
    }
    return inline ? line : line.replace(/(`+)[^`]*?\1/g, (span) => ' '.repeat(span.length));
  });
}

function anchorsOf(file) {
  const seen = new Map();
  const found = new Set();
  for (const line of outsideCode(fs.readFileSync(file, 'utf8'), { inline: true })) {
    const heading = /^\s{0,3}#{1,6}\s+(.*?)\s*#*\s*$/.exec(line);
    if (!heading) continue;
    const base = heading[1]
      .toLowerCase()
      .replace(/[^\p{L}\p{N} _-]/gu, '')
      .replace(/ /g, '-');
    const count = seen.get(base) ?? 0;
    seen.set(base, count + 1);
    found.add(count === 0 ? base : `${base}-${count}`);
  }
  return found;
}

const files = [path.join(root, 'README.md')];
const docs = path.join(root, 'docs');
for (const name of fs.existsSync(docs) ? fs.readdirSync(docs).sort() : []) {
  if (name.endsWith('.md')) files.push(path.join(docs, name));
}

// The folders of the source tree whose files the pages name. Each must exist, so that this list
// follows a folder's rename as the pages do.
const SOURCE_FOLDERS = ['analysis', 'bench', 'cmake', 'docs', 'fuzz', 'host', 'installer',
  'package', 'platform', 'scripts', 'strategy', 'tests', 'tools', 'web'];
const PLAIN_PATH = /^[A-Za-z0-9_.-]+(?:\/[A-Za-z0-9_.-]+)*\/?$/;

const faults = [];
let links = 0;
let paths = 0;
const anchorCache = new Map();
const anchorSet = (file) => {
  if (!anchorCache.has(file)) anchorCache.set(file, anchorsOf(file));
  return anchorCache.get(file);
};
for (const file of files) {
  const name = path.relative(root, file);
  for (const [at, line] of outsideCode(fs.readFileSync(file, 'utf8'), { inline: false }).entries()) {
    // [text](target) and ![alt](target), the target up to a blank or the closing parenthesis.
    for (const match of line.matchAll(/!?\[[^\]]*\]\(\s*<?([^)\s>]+)>?(?:\s+"[^"]*")?\s*\)/g)) {
      const target = match[1];
      if (/^[a-z][a-z0-9+.-]*:/i.test(target)) continue;  // another site, or mailto:
      links += 1;
      const where = `${name}:${at + 1}: ${target}`;
      const hash = target.indexOf('#');
      const filePart = decodeURIComponent(hash < 0 ? target : target.slice(0, hash));
      const fragment = hash < 0 ? null : decodeURIComponent(target.slice(hash + 1));
      const resolved = filePart === '' ? file : path.resolve(path.dirname(file), filePart);
      if (!resolved.startsWith(root + path.sep) && resolved !== root) {
        faults.push(`${where}: leads out of the tree`);
        continue;
      }
      if (!fs.existsSync(resolved)) {
        faults.push(`${where}: no such file`);
        continue;
      }
      if (fragment !== null) {
        if (!resolved.endsWith('.md') || fs.statSync(resolved).isDirectory()) {
          faults.push(`${where}: a fragment on a file that is not a Markdown page`);
        } else if (!anchorSet(resolved).has(fragment)) {
          faults.push(`${where}: no heading with the anchor "${fragment}"`);
        }
      }
    }
  }
}

// The source files named in code spans.
const folders = args.expect ? fs.readdirSync(root).filter((n) => SOURCE_FOLDERS.includes(n))
  : SOURCE_FOLDERS;
if (!args.expect) {
  for (const folder of SOURCE_FOLDERS) {
    assert.ok(fs.existsSync(path.join(root, folder)), `no source folder ${folder}/`);
  }
}
for (const file of files) {
  const name = path.relative(root, file);
  for (const [at, line] of outsideCode(fs.readFileSync(file, 'utf8'), { inline: true }).entries()) {
    for (const match of line.matchAll(/(`+)([^`]+?)\1/g)) {
      const named = match[2].trim();
      if (!PLAIN_PATH.test(named) || !named.includes('/')) continue;
      if (!folders.includes(named.split('/')[0])) continue;
      paths += 1;
      if (!fs.existsSync(path.join(root, named))) faults.push(`${name}:${at + 1}: ${named}: no such file`);
    }
  }
}

if (args.expect) {
  const expected = fs.readFileSync(args.expect, 'utf8').split('\n').filter((l) => l.trim() !== '');
  assert.deepEqual(faults, expected, 'the faults named are not those planted');
  console.log(`${faults.length} planted faults named, among ${links} links and ${paths} paths`);
} else {
  assert.deepEqual(faults, [], 'links that lead nowhere');
  // The pages link each other: a parser that found no link would pass for nothing.
  assert.ok(links > 0, 'no link found');
  assert.ok(paths > 0, 'no path of a source file found');
  console.log(`${links} links and ${paths} paths of source files of ${files.length} pages resolve`);
}
