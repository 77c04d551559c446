// The host page after the installer run, in headless Chromium: it loads without a script
// error, the strategy's two menus appear only while Halvorn is the chosen strategy and are then
// required, the form saved as the host saves it gives the strategy module the chosen pair, and
// a second run leaves the page as it was; after `rotamor-sim uninstall` the page loads without a
// script error, offers no Halvorn strategy, and the host's own strategy still shows its field.
//
// Usage: node installer_page_test.mjs --module LIB --loader PROGRAM --form-reader PROGRAM
//        --sim ROTAMOR_SIM --host FOLDER_WITH_INDEX_AND_SCRIPTS
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';

import { launchChromium } from './page_support.mjs';

const args = parseArgs({
  options: {
    module: { type: 'string' },
    loader: { type: 'string' },
    'form-reader': { type: 'string' },
    sim: { type: 'string' },
    host: { type: 'string' },
  },
}).values;
for (const name of ['module', 'loader', 'form-reader', 'sim', 'host']) {
  if (!args[name]) throw new Error(`missing --${name}`);
}

const CONTAINERS = ['halvorn_bet_type_container', 'halvorn_bet_prog_container'];
const MENUS = ['option_menu_halvorn_your_option', 'option_menu_halvorn_your_progression'];

// One host start: a process that loads the installer module with the bundle folder `dir`.
function runInstaller(dir) {
  const run = spawnSync(args.loader, [args.module], {
    env: { ...process.env, ROTAMOR_BUNDLE_DIR: dir },
    encoding: 'utf8',
  });
  assert.equal(run.status, 0, `loading the module failed: ${run.stderr}`);
  return run.stdout;
}

function readChoices(formFile) {
  const run = spawnSync(args['form-reader'], [formFile], { encoding: 'utf8' });
  assert.equal(run.status, 0, `the form reader failed: ${run.stderr}`);
  return JSON.parse(run.stdout);
}

async function openPage(browser, dir) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(`script error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(`console error: ${message.text()}`);
  });
  await page.goto(pathToFileURL(path.join(dir, 'index.html')).href, { waitUntil: 'load' });
  return { page, errors };
}

async function expectMenus(page, shown, when) {
  for (const id of CONTAINERS) {
    assert.equal(await page.locator(`#${id}`).isVisible(), shown, `${id} visible ${when}`);
    const hiddenClass = await page.$eval(`#${id}`, (el) => el.classList.contains('hidden'));
    assert.equal(hiddenClass, !shown, `${id} has the class "hidden" ${when}`);
  }
  for (const id of MENUS) {
    assert.equal(await page.$eval(`#${id}`, (el) => el.required), shown, `${id} required ${when}`);
  }
}

async function duplicateIds(page) {
  return page.$$eval('[id]', (elements) => {
    const seen = new Map();
    for (const el of elements) seen.set(el.id, (seen.get(el.id) || 0) + 1);
    return [...seen].filter(([, count]) => count > 1).map(([id]) => id);
  });
}

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'halvorn_page_'));
  const browser = await launchChromium();
  try {
    for (const name of ['index.html', 'scripts.js']) {
      fs.copyFileSync(path.join(args.host, name), path.join(dir, name));
    }
    assert.equal(runInstaller(dir), '', 'the first run reports nothing');

    const { page, errors } = await openPage(browser, dir);
    const firstPage = await page.content();
    assert.deepEqual(errors, [], 'the installed page loads without errors');
    assert.deepEqual(await duplicateIds(page), [], 'ids after one run');
    await expectMenus(page, false, 'after loading');

    await page.selectOption('#option_menu_strategy', 'Halvorn');
    await expectMenus(page, true, 'with Halvorn chosen');
    for (const other of ['Tessar', 'Orvieta']) {
      await page.selectOption('#option_menu_strategy', other);
      await expectMenus(page, false, `with ${other} chosen`);
    }

    await page.selectOption('#option_menu_strategy', 'Halvorn');
    await page.selectOption(`#${MENUS[0]}`, { label: 'Follow The Winner' });
    await page.selectOption(`#${MENUS[1]}`, { label: 'Fibonacci' });
    /* global formDataAsJson -- the host page's own, which saves its form */
    const saved = await page.evaluate(() =>
      formDataAsJson(document.getElementById('settings_form')),
    );
    const form = JSON.parse(saved);
    assert.equal(form.option_menu_halvorn_your_option, 'FTW');
    assert.equal(form.option_menu_halvorn_your_progression, 'Fibonacci');
    const formFile = path.join(dir, 'form_data.txt');
    fs.writeFileSync(formFile, saved);
    assert.deepEqual(readChoices(formFile), ['FTW', 'Fibonacci']);
    assert.deepEqual(errors, [], 'no script error while choosing');
    await page.close();

    // A second start of the host over the same files.
    const html = fs.readFileSync(path.join(dir, 'index.html'));
    const js = fs.readFileSync(path.join(dir, 'scripts.js'));
    const second = runInstaller(dir).split('\n').filter((line) => line !== '');
    assert.equal(second.length, 4, second.join('\n'));
    for (const line of second) assert.match(line, /^Strategy 'Halvorn' is already installed in '/);
    assert.ok(fs.readFileSync(path.join(dir, 'index.html')).equals(html), 'index.html unchanged');
    assert.ok(fs.readFileSync(path.join(dir, 'scripts.js')).equals(js), 'scripts.js unchanged');

    const again = await openPage(browser, dir);
    assert.deepEqual(again.errors, [], 'the page loads without errors after two runs');
    assert.equal(await again.page.content(), firstPage, 'the page after two runs');
    assert.deepEqual(await duplicateIds(again.page), [], 'ids after two runs');
    await expectMenus(again.page, false, 'after two runs');
    await again.page.selectOption('#option_menu_strategy', 'Halvorn');
    await expectMenus(again.page, true, 'with Halvorn chosen after two runs');
    await again.page.close();

    // Taking the strategy out again.
    const uninstall = spawnSync(args.sim, ['uninstall', dir], { encoding: 'utf8' });
    assert.equal(uninstall.status, 0, `rotamor-sim uninstall failed: ${uninstall.stderr}`);
    const removed = await openPage(browser, dir);
    const strategies = await removed.page.$$eval('#option_menu_strategy option', (options) =>
      options.map((option) => option.value),
    );
    assert.deepEqual(strategies, ['', 'Orvieta', 'Tessar'], 'the drop-down after uninstalling');
    for (const id of [...CONTAINERS, ...MENUS]) {
      assert.equal(await removed.page.locator(`#${id}`).count(), 0, `no #${id} after uninstalling`);
    }
    await removed.page.selectOption('#option_menu_strategy', 'Tessar');
    assert.equal(await removed.page.locator('#tessar_container').isVisible(), true,
      "the host's own strategy still shows its field");
    await removed.page.selectOption('#option_menu_strategy', 'Orvieta');
    assert.deepEqual(removed.errors, [], 'no script error after uninstalling');
  } finally {
    await browser.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
  console.log('installed page: all checks passed');
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
