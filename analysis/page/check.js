// The page's section "Check your table": a player's own files (chosen, or pasted) checked
// against the exact odds of the settings above, by the same engine in a worker of its own. The
// files are read in the browser and never leave it. The answer is kept as
// window.halvornResult.check (and stays there when the odds are computed again), with
// window.halvornCheckTiming the milliseconds from the click to the drawn answer.
'use strict';
(() => {
  const COLOURS = /*PALETTE*/;
  const FIELDS = ['balance', 'goal', 'max-loss', 'base-unit', 'progression', 'rule', 'table-limit'];
  const $ = (id) => document.getElementById(id);
  const el = (tag, props = {}, children = []) => {
    const node = Object.assign(document.createElement(tag), props);
    for (const child of children) node.append(child);
    return node;
  };

  // The section, before the assumptions.
  const section = el('section', { id: 'check-section' });
  section.innerHTML = `
  <h2>Check your table</h2>
  <p class="note">How unusual your own record is beside the exact odds of the settings above:
  the bot's run records (runs.jsonl) and balance series (series.jsonl) from its data folder, a
  study's runs CSV, the stand-in's trace, or a list of pocket numbers. The files are read in
  this page and sent nowhere.</p>
  <div class="field"><label for="check-files">Files</label>
    <input id="check-files" type="file" multiple></div>
  <div class="field"><label for="check-paste">Or paste a record</label>
    <textarea id="check-paste" rows="4" spellcheck="false"
      placeholder="17 0 32 5 ... or lines of runs.jsonl"></textarea></div>
  <div class="field"><label for="check-skip-bad">Lines that cannot be read</label>
    <span><input id="check-skip-bad" type="checkbox"> leave them out and count them</span></div>
  <p><button id="check-run" type="button">Check</button>
    <span id="check-status" role="status" class="note"></span></p>
  <p id="check-error" class="error-banner" role="alert" hidden></p>
  <div id="check-result" hidden>
    <ul id="check-sentences"></ul>
    <div class="scroll"><table id="check-table"><thead><tr><th>Test</th><th>Observed</th>
      <th>Expected</th><th>p</th><th>Method</th></tr></thead><tbody></tbody></table></div>
    <p id="check-skipped" class="note"></p>
    <div class="panels">
      <div><h3>The running total against the 5 to 95&nbsp;% band</h3><div id="check-total-chart" class="chart"></div></div>
      <div><h3>The runs' outcomes against their chances</h3><div id="check-outcomes-chart" class="chart"></div></div>
    </div>
    <h3>The pockets' counts against their expected counts (95&nbsp;% band of each)</h3>
    <div id="check-pockets-chart" class="chart"></div>
  </div>`;
  const before = $('assumptions');
  before.parentNode.insertBefore(section, before);

  let checkResult = null;
  // window.halvornResult is replaced at every computation of the odds: the check's answer is
  // carried over to each new one.
  let current = window.halvornResult;
  Object.defineProperty(window, 'halvornResult', {
    configurable: true,
    get: () => current,
    set: (value) => {
      current = value;
      if (checkResult !== null && value && typeof value === 'object') value.check = checkResult;
    },
  });

  let worker = null;
  let asked = 0;
  function engine() {
    if (!worker) {
      const url = URL.createObjectURL(new Blob([$('worker-source').textContent],
        { type: 'text/javascript' }));
      worker = new Worker(url);
      URL.revokeObjectURL(url);
    }
    return worker;
  }

  const pText = (p) => (p === null ? '\u2013' : p < 0.001 ? p.toExponential(2) : p.toFixed(4));
  function row(cells) {
    return el('tr', {}, cells.map((c, i) => el('td', { className: i > 0 && i < 4 ? 'num' : '', textContent: c })));
  }

  function table(answer) {
    const rows = [];
    const spins = answer.spins;
    if (spins) {
      for (const [name, label] of [['pockets', 'the 37 pockets'], ['groups', '0 and the six groups']]) {
        const t = spins[name];
        if (t) rows.push([label, `\u03c7\u00b2 ${t.statistic.toFixed(3)}`, `${spins.count} spins`, pText(t.p), t.method]);
      }
      if (spins.hits) {
        rows.push(['hits of the rounds bet', String(spins.hits.hits), spins.hits.expected.toFixed(1),
          pText(spins.hits.p), 'exact binomial']);
      }
    }
    const runs = answer.runs;
    if (runs) {
      rows.push(['count of Won', `${runs.won} of ${runs.count}`, runs.expected_won.toFixed(1),
        pText(runs.p_won), 'exact binomial']);
      rows.push(['total of the runs', runs.total.toFixed(2),
        runs.total_percentile === null ? '\u2013' : `percentile ${runs.total_percentile.toFixed(1)}`,
        pText(runs.p_total), 'exact']);
      rows.push(['final balances', `KS ${runs.ks.toFixed(4)}`, '', pText(runs.p_ks), 'simulated']);
    }
    $('check-table').tBodies[0].replaceChildren(...rows.map(row));
  }

  const embed = async (id, chart) => {
    await vegaEmbed(`#${id}`, { $schema: 'https://vega.github.io/schema/vega-lite/v5.json',
      width: 'container', height: 220, ...chart }, { actions: false, renderer: 'svg', logLevel: vega.Error });
  };

  async function charts(answer) {
    const runs = answer.runs;
    const drawing = [];
    $('check-total-chart').parentNode.hidden = !(runs && answer.band);
    $('check-outcomes-chart').parentNode.hidden = !runs;
    $('check-pockets-chart').hidden = !(answer.spins && answer.spins.pockets);
    $('check-pockets-chart').previousElementSibling.hidden = $('check-pockets-chart').hidden;
    if (runs && answer.band) {
      const path = runs.running_total.map((total, i) => ({ runs: i + 1, total }));
      drawing.push(embed('check-total-chart', {
        layer: [
          { data: { values: answer.band }, mark: { type: 'area', color: COLOURS.blue, opacity: 0.2 },
            encoding: { x: { field: 'runs', type: 'quantitative', title: 'runs' },
              y: { field: 'low', type: 'quantitative', title: 'total' }, y2: { field: 'high' } } },
          { data: { values: path }, mark: { type: 'line', color: COLOURS.vermillion },
            encoding: { x: { field: 'runs', type: 'quantitative' }, y: { field: 'total', type: 'quantitative' } } },
        ],
      }));
    }
    if (runs) {
      const values = runs.outcomes.flatMap((o) => [
        { outcome: o.outcome, what: 'your runs', count: o.count },
        { outcome: o.outcome, what: 'expected', count: o.expected }]);
      drawing.push(embed('check-outcomes-chart', {
        data: { values },
        mark: 'bar',
        encoding: { x: { field: 'outcome', type: 'nominal', title: null, sort: null },
          xOffset: { field: 'what', sort: ['your runs', 'expected'] }, y: { field: 'count', type: 'quantitative', title: 'runs' },
          color: { field: 'what', title: null,
            scale: { domain: ['your runs', 'expected'], range: [COLOURS.vermillion, COLOURS.grey] } } },
      }));
    }
    if (answer.spins && answer.spins.pockets) {
      const t = answer.spins.pockets;
      const values = t.counts.map((count, pocket) => ({ pocket, count, expected: t.expected[pocket],
        low: t.low[pocket], high: t.high[pocket] }));
      drawing.push(embed('check-pockets-chart', {
        data: { values },
        encoding: { x: { field: 'pocket', type: 'ordinal', title: 'pocket' } },
        layer: [
          { mark: { type: 'rule', color: COLOURS.blue, opacity: 0.35, size: 6 },
            encoding: { y: { field: 'low', type: 'quantitative', title: 'spins' }, y2: { field: 'high' } } },
          { mark: { type: 'tick', color: COLOURS.grey }, encoding: { y: { field: 'expected', type: 'quantitative' } } },
          { mark: { type: 'point', filled: true, color: COLOURS.vermillion },
            encoding: { y: { field: 'count', type: 'quantitative' } } },
        ],
      }));
    }
    await Promise.all(drawing);
  }

  async function show(answer, started) {
    const failed = answer.error !== null;
    $('check-error').hidden = !failed;
    $('check-error').textContent = failed ? answer.error : '';
    $('check-result').hidden = failed;
    if (!failed) {
      $('check-sentences').replaceChildren(...answer.sentences.concat(answer.notes)
        .map((s) => el('li', { textContent: s })));
      table(answer);
      const skipped = [];
      if (answer.skipped.lines.length) skipped.push(`${answer.skipped.lines.length} lines that cannot be read were left out.`);
      for (const r of answer.skipped.records) skipped.push(`${r.count} records left out: ${r.why}.`);
      $('check-skipped').textContent = skipped.join(' ');
      await charts(answer);
    }
    checkResult = answer;
    if (current && typeof current === 'object') current.check = answer;
    else current = { check: answer };
    window.halvornCheckTiming = performance.now() - started;
    $('check-status').textContent = failed ? 'Not checked.' : `Checked in ${Math.round(window.halvornCheckTiming)} ms.`;
    section.dataset.state = failed ? 'error' : 'done';
  }

  async function run() {
    const started = performance.now();
    const id = ++asked;
    section.dataset.state = 'checking';
    $('check-status').textContent = 'Checking ...';
    const files = [];
    for (const file of $('check-files').files) files.push({ name: file.name, text: await file.text() });
    if ($('check-paste').value.trim() !== '') files.push({ name: 'pasted', text: $('check-paste').value });
    if (files.length === 0) {
      $('check-status').textContent = 'Choose a file or paste a record first.';
      section.dataset.state = 'idle';
      return;
    }
    const request = { files, skip_bad: $('check-skip-bad').checked };
    for (const field of FIELDS) request[field] = $(field).value;
    const w = engine();
    w.onmessage = (event) => {
      if (event.data.id === id) show(event.data.check, started);
    };
    w.postMessage({ id, check: request });
  }
  section.dataset.state = 'idle';
  $('check-run').addEventListener('click', run);
})();
