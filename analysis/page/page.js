// The odds page: reads the fields (or the URL fragment), asks the engine in a worker for the
// odds, the comparison and the grid of chances, and shows them as text, tables and charts. Every
// figure comes from the engine; this script only lays them out. window.halvornResult holds what
// the engine answered (the object the download gives), and document.body.dataset.state says
// "done" or "error" once a computation has ended and its charts are drawn.
'use strict';
(() => {
  const FIELDS = ['balance', 'goal', 'max-loss', 'base-unit', 'progression', 'rule', 'table-limit',
    'base-units', 'series', 'seconds-per-round'];
  const PARTS = ['odds', 'compare', 'heatmap'];
  const PROGRESSION_LABELS = { Martingale: 'Martingale', 'Martingale Plus': 'Super Martingale',
    Fibonacci: 'Fibonacci' };
  // Okabe and Ito's palette, which readers with any common colour-vision deficiency tell apart.
  const COLOURS = { blue: '#0072B2', orange: '#E69F00', green: '#009E73', vermillion: '#D55E00',
    sky: '#56B4E9', purple: '#CC79A7', grey: '#666666' };
  // More final balances than this are shown in bins.
  const MAX_BARS = 60;

  const $ = (id) => document.getElementById(id);
  const workerSource = $('worker-source').textContent;
  let worker = null;
  let busy = false;
  let computation = 0;
  let answers = {};
  let startedAt = 0;
  let downloadUrl = null;

  const percent = (p, digits = 2) => `${(100 * p).toFixed(digits)}\u00a0%`;
  const money = (x) => x.toFixed(2);
  const signed = (x) => (x > 0 ? '+' : x < 0 ? '\u2212' : '') + Math.abs(x).toFixed(2);

  function newWorker() {
    const url = URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' }));
    const w = new Worker(url);
    URL.revokeObjectURL(url);
    w.onmessage = (event) => receive(event.data);
    w.onerror = (event) => {
      event.preventDefault();
      finish(`the engine stopped: ${event.message || 'unknown error'}`);
    };
    return w;
  }

  function request() {
    const r = {};
    for (const id of FIELDS) r[id] = $(id).value;
    return r;
  }

  // The fragment holds the settings as field=value pairs, so a link carries them.
  function readFragment() {
    const params = new URLSearchParams(location.hash.replace(/^#/, ''));
    for (const id of FIELDS) {
      if (!params.has(id)) continue;
      const field = $(id);
      const value = params.get(id);
      if (field.tagName === 'SELECT' && ![...field.options].some((o) => o.value === value)) {
        // An unknown choice stays visible as one, so that its message has a field to stand by.
        field.add(new Option(value, value));
      }
      field.value = value;
    }
  }

  function writeFragment() {
    const params = new URLSearchParams();
    for (const id of FIELDS) params.set(id, $(id).value);
    history.replaceState(null, '', `#${params.toString()}`);
  }

  function compute() {
    computation += 1;
    answers = {};
    startedAt = performance.now();
    document.body.dataset.state = 'computing';
    $('status').textContent = 'Computing ...';
    // A newer input supersedes a running computation: its worker is ended, not waited for.
    if (busy && worker) {
      worker.terminate();
      worker = null;
    }
    if (!worker) worker = newWorker();
    busy = true;
    worker.postMessage({ id: computation, request: request(), parts: PARTS });
  }

  function showFieldErrors(errors) {
    for (const id of FIELDS) {
      const message = errors[id] || '';
      $(`${id}-error`).textContent = message;
      if (message) $(id).setAttribute('aria-invalid', 'true');
      else $(id).removeAttribute('aria-invalid');
    }
  }

  function receive({ id, part, answer }) {
    if (id !== computation) return;
    answers[part] = answer;
    showFieldErrors(answer.field_errors);
    if (Object.keys(answer.field_errors).length > 0) {
      finish('Nothing was computed: correct the fields marked above.');
      return;
    }
    if (answer.error) {
      finish(answer.error);
      return;
    }
    // Charts take the width of their container, so it must be shown before they are drawn.
    showSections(true);
    $('error').hidden = true;
    if (part === 'odds') showOdds(answer);
    if (part === 'compare') showCompare();
    if (part === 'heatmap') showHeatmap(answer);
    if (PARTS.every((p) => answers[p])) finish(null);
  }

  function showSections(shown) {
    for (const id of ['outcomes-section', 'figures-section', 'distribution-section',
      'series-section', 'compare-section', 'heatmap-section', 'host-section']) {
      $(id).hidden = !shown;
    }
  }

  async function finish(error) {
    busy = false;
    const done = computation;
    if (error !== null) {
      // The worker may still be on the later parts of a request that already failed.
      if (worker) worker.terminate();
      worker = null;
      busy = false;
    }
    const first = answers.odds || answers.compare || answers.heatmap || {};
    const result = {
      input: first.input ?? null,
      odds: answers.odds?.odds ?? null,
      host: answers.odds?.host ?? null,
      compare: answers.compare?.compare ?? null,
      heatmap: answers.heatmap?.heatmap ?? null,
      error,
    };
    $('error').hidden = error === null;
    $('error').textContent = error || '';
    showSections(error === null);
    await Promise.all(pendingCharts);
    pendingCharts = [];
    if (done !== computation) return;
    window.halvornResult = result;
    window.halvornTiming = performance.now() - startedAt;
    if (downloadUrl) URL.revokeObjectURL(downloadUrl);
    downloadUrl = URL.createObjectURL(new Blob([JSON.stringify(result, null, 1)],
      { type: 'application/json' }));
    $('download').href = downloadUrl;
    $('status').textContent = error === null
      ? `Computed in ${Math.round(window.halvornTiming)} ms.` : 'Not computed.';
    document.body.dataset.state = error === null ? 'done' : 'error';
  }

  let pendingCharts = [];
  // The last chart drawn (or being drawn) in each container: a newer one waits for it and ends
  // its view, so that two computations never draw into one container at once.
  const charts = {};
  // Draws the chart `definition` (a Vega-Lite chart description) into the container `id`.
  function chart(id, definition) {
    const drawn = (charts[id] || Promise.resolve(null)).then(async (previous) => {
      if (previous) previous.finalize();
      try {
        const embedded = await vegaEmbed(`#${id}`, definition, { actions: false, renderer: 'svg' });
        await embedded.view.runAsync();
        return embedded;
      } catch (e) {
        $(id).textContent = `The chart could not be drawn: ${e.message}`;
        return null;
      }
    });
    charts[id] = drawn;
    pendingCharts.push(drawn);
  }

  function fillTable(tbody, rows) {
    tbody.replaceChildren(...rows.map((cells) => {
      const tr = document.createElement('tr');
      for (const cell of cells) {
        const td = document.createElement('td');
        td.textContent = cell;
        if (typeof cell === 'string' && /^[+\u2212-]?[\d.]+(\u00a0%)?$/.test(cell)) td.className = 'num';
        tr.append(td);
      }
      return tr;
    }));
  }

  function showOdds(answer) {
    const { input, odds, host } = answer;
    const start = input.balance;
    const goalLine = start + input.goal;
    const lossLine = start - input.max_loss;
    const lost = odds.distribution.filter(([b]) => b < start);
    const lowest = lost.length ? lost[0][0] : lossLine;
    fillTable($('outcomes').tBodies[0], [
      ['Won', percent(odds.p_won), `The balance reached the goal: ${money(goalLine)} or more.`],
      ['Lost', percent(odds.p_lost), `The next stake would have taken the balance below the loss ` +
        `limit of ${money(lossLine)}, so the run stopped before placing it. A lost run therefore ` +
        `ends above the limit, at the balances shown in the chart (the lowest ${money(lowest)}).`],
      ['Table Limit', percent(odds.p_table_limit), `The next stake, over six, was above the table ` +
        `limit of ${input.table_limit}: the table would not take it, so the run stopped.`],
      ['Tied', percent(odds.p_tied), 'The run stopped on its starting balance, unable to pay the ' +
        'next stake.'],
    ]);
    const minutes = (odds.expected_spins * input.seconds_per_round) / 60;
    fillTable($('figures').tBodies[0], [
      ['Expected result per run', signed(odds.expected_result),
        'the expected final balance minus the balance'],
      ['House edge', percent(odds.house_edge, 3), 'the expected loss as a share of the money staked'],
      ['Average win', money(odds.mean_win), 'over the runs that end above the balance'],
      ['Average loss', money(odds.mean_loss), 'over the runs that end below the balance'],
      ['First stake', money(odds.first_stake),
        `what the first round puts on the table: 18 numbers x ${money(odds.first_per_number)}`],
      ['Largest stake', money(odds.max_stake),
        `the most a run can be made to stake in one round; ${percent(odds.p_max_stake)} of runs ` +
        'place it'],
      ['Expected spins', odds.expected_spins.toFixed(1), 'rounds played in a run, on average'],
      ['Expected duration', `${minutes.toFixed(1)} min`,
        `at ${input.seconds_per_round} s a round (an assumption)`],
    ]);

    // The distribution: one bar per final balance, or bins of equal width when there are many.
    // Each bar spans most of the gap to its neighbours, so that bars of one cent apart show.
    let gap = Infinity;
    for (let i = 1; i < odds.distribution.length; i += 1) {
      gap = Math.min(gap, odds.distribution[i][0] - odds.distribution[i - 1][0]);
    }
    const half = Number.isFinite(gap) ? gap * 0.4 : 0.5;
    let bars = odds.distribution.map(([b, p]) => ({ from: b - half, to: b + half, balance: b, p }));
    const binned = bars.length > MAX_BARS;
    if (binned) {
      const lo = bars[0].balance;
      const hi = bars[bars.length - 1].balance;
      const width = (hi - lo) / MAX_BARS || 1;
      const bins = new Map();
      for (const bar of bars) {
        const k = Math.min(MAX_BARS - 1, Math.floor((bar.balance - lo) / width));
        const bin = bins.get(k) || { from: lo + k * width, to: lo + (k + 1) * width, p: 0 };
        bin.p += bar.p;
        bins.set(k, bin);
      }
      bars = [...bins.values()].map((b) => ({ ...b, balance: (b.from + b.to) / 2 }));
    }
    const behind = odds.distribution.filter(([b]) => b < start).reduce((s, [, p]) => s + p, 0);
    const rows = bars.map((b) => ({ ...b, side: b.balance < start ? 'below the balance' :
      'at or above the balance', range: binned ? `${money(b.from)} to ${money(b.to)}` :
      money(b.balance), chance: percent(b.p, 4) }));
    const lines = [
      { at: start, label: `balance ${money(start)}` },
      { at: goalLine, label: `goal ${money(goalLine)}` },
      { at: lossLine, label: `loss limit ${money(lossLine)}` },
    ];
    const top = Math.max(...rows.map((r) => r.p));
    chart('chart-distribution', {
      $schema: 'https://vega.github.io/schema/vega-lite/v6.json',
      width: 'container', height: 260,
      layer: [
        { data: { values: rows },
          mark: { type: 'bar', minBandSize: 2 },
          encoding: {
            x2: { field: 'to' },
            y2: { datum: 0 },
            x: { field: 'from', type: 'quantitative', title: 'final balance',
              scale: { zero: false, nice: false,
                domain: [Math.min(lossLine, rows[0].from) - 1,
                  Math.max(goalLine, rows[rows.length - 1].to) + 1] } },
            y: { field: 'p', type: 'quantitative', title: binned ? 'chance per bin' : 'chance',
              axis: { format: '.1%' } },
            color: { field: 'side', type: 'nominal', title: null,
              scale: { domain: ['below the balance', 'at or above the balance'],
                range: [COLOURS.vermillion, COLOURS.blue] } },
            tooltip: [{ field: 'range', title: binned ? 'final balances' : 'final balance' },
              { field: 'chance', title: 'chance' }],
          } },
        { data: { values: lines }, mark: { type: 'rule', strokeDash: [6, 3] },
          encoding: { x: { field: 'at', type: 'quantitative' }, color: { value: COLOURS.grey } } },
        { data: { values: lines }, mark: { type: 'text', angle: 270, align: 'right', dx: -4, dy: -4 },
          encoding: { x: { field: 'at', type: 'quantitative' }, y: { value: 0 },
            text: { field: 'label' } } },
        { data: { values: [{ at: lossLine, p: top, text: `ends below the balance: ${percent(behind)}` }] },
          mark: { type: 'text', align: 'left', dx: 6, color: COLOURS.vermillion, fontWeight: 'bold' },
          encoding: { x: { field: 'at', type: 'quantitative' }, y: { field: 'p', type: 'quantitative' },
            text: { field: 'text' } } },
      ],
    });
    fillTable($('distribution-table').tBodies[0], rows.map((r) => [r.range, r.chance]));

    const last = odds.series[odds.series.length - 1];
    $('series-text').textContent = `${last.n} runs, each from a balance of ${money(start)}, as a ` +
      `player who plays the run day after day: ahead in total ${percent(last.p_ahead)} of the ` +
      `time, even ${percent(last.p_even)}, behind ${percent(last.p_behind)}; expected total ` +
      `${signed(last.expected_total)}. From the exact distribution of the total, by convolution ` +
      'of one run\'s.';
    const seriesRows = [];
    for (const s of odds.series) {
      seriesRows.push({ n: s.n, what: 'ahead', p: s.p_ahead }, { n: s.n, what: 'even', p: s.p_even },
        { n: s.n, what: 'behind', p: s.p_behind });
    }
    chart('chart-series', {
      $schema: 'https://vega.github.io/schema/vega-lite/v6.json',
      width: 'container', height: 220, data: { values: seriesRows },
      mark: { type: 'line', point: true },
      encoding: {
        x: { field: 'n', type: 'quantitative', title: 'runs played', axis: { tickMinStep: 1 } },
        y: { field: 'p', type: 'quantitative', title: 'chance of the total', axis: { format: '.0%' },
          scale: { domain: [0, 1] } },
        color: { field: 'what', type: 'nominal', title: 'in total',
          scale: { domain: ['ahead', 'even', 'behind'],
            range: [COLOURS.blue, COLOURS.orange, COLOURS.vermillion] } },
        tooltip: [{ field: 'n', title: 'runs' }, { field: 'what' },
          { field: 'p', format: '.4%', title: 'chance' }],
      },
    });
    fillTable($('series-table').tBodies[0], odds.series.map((s) =>
      [String(s.n), percent(s.p_ahead), percent(s.p_even), percent(s.p_behind),
        signed(s.expected_total)]));

    const liveWon = percent(odds.p_won, 1);
    $('host-text').textContent = `The bot's percentage estimates the simulator's game for the ` +
      `same base unit, balance, goal and loss limit: exactly ${percent(host.p_won, 1)}. From its ` +
      `${host.runs} simulated runs it shows a figure between ${percent(host.low, 1)} and ` +
      `${percent(host.high, 1)} 95 % of the time. The live game above wins ${liveWon}: the ` +
      'simulator bets one group of six numbers with a progression table of its own, not your ' +
      'progression, 18 numbers and the table limit.';
  }

  function showCompare() {
    const { compare } = answers.compare;
    const criterion = $('criterion').value;
    const best = criterion === 'p_won' ? compare.best_by_p_won : compare.best_by_expected_result;
    const tbody = $('compare').tBodies[0];
    fillTable(tbody, compare.rows.map((r) => (r.error
      ? [PROGRESSION_LABELS[r.progression], String(r.base_unit), r.error, '', '', '', '']
      : [PROGRESSION_LABELS[r.progression], String(r.base_unit), percent(r.p_won),
        signed(r.expected_result), money(r.mean_loss), money(r.max_stake),
        r.expected_spins.toFixed(1)])));
    [...tbody.rows].forEach((tr, i) => {
      tr.classList.toggle('best', best !== null && best.index === i);
      if (best !== null && best.index === i) tr.cells[0].textContent += ' (best)';
      if (!compare.rows[i].error && compare.rows[i].expected_spins === 0) {
        tr.cells[2].textContent = 'no round: the first stake is past the loss limit';
      }
    });
  }

  function showHeatmap(answer) {
    const { input, heatmap } = answer;
    const cells = heatmap.cells.map((c) => ({ ...c, unit: String(c.base_unit),
      goalText: money(c.goal), chance: c.p_won === null ? (c.error || 'not playable') :
        percent(c.p_won, 1), label: c.p_won === null ? '\u2013' : percent(c.p_won, 1),
      chosen: c.goal === input.goal && c.base_unit === input.base_unit }));
    const goalOrder = heatmap.goals.map(money).reverse();
    chart('chart-heatmap', {
      $schema: 'https://vega.github.io/schema/vega-lite/v6.json',
      width: 'container', height: 220, data: { values: cells },
      encoding: {
        x: { field: 'unit', type: 'ordinal', title: 'base unit', sort: heatmap.base_units.map(String) },
        y: { field: 'goalText', type: 'ordinal', title: 'goal', sort: goalOrder },
      },
      layer: [
        { mark: 'rect',
          encoding: {
            color: { field: 'p_won', type: 'quantitative', title: 'P(Won)',
              scale: { scheme: 'viridis', domain: [0, 1] }, legend: { format: '.0%' } },
            tooltip: [{ field: 'goalText', title: 'goal' }, { field: 'unit', title: 'base unit' },
              { field: 'chance', title: 'P(Won)' }] } },
        { transform: [{ filter: 'datum.chosen' }],
          mark: { type: 'rect', fill: null, stroke: COLOURS.orange, strokeWidth: 4 } },
        { mark: { type: 'text', fontSize: 11 },
          encoding: { text: { field: 'label' },
            color: { condition: { test: 'datum.p_won > 0.5', value: 'black' }, value: 'white' } } },
      ],
    });
    const table = $('heatmap-table');
    const head = document.createElement('tr');
    for (const text of ['goal \\ base unit', ...heatmap.base_units.map(String)]) {
      const th = document.createElement('th');
      th.textContent = text;
      head.append(th);
    }
    table.tHead.replaceChildren(head);
    fillTable(table.tBodies[0], heatmap.goals.map((g) => [money(g), ...heatmap.base_units.map((u) =>
      cells.find((c) => c.goal === g && c.base_unit === u).chance)]));
  }

  $('settings').addEventListener('input', () => { writeFragment(); compute(); });
  $('settings').addEventListener('submit', (event) => event.preventDefault());
  $('criterion').addEventListener('change', () => { if (answers.compare && !answers.compare.error) showCompare(); });
  window.addEventListener('hashchange', () => { readFragment(); compute(); });
  readFragment();
  compute();
})();
