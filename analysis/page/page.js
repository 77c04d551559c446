// The odds page: reads the fields (or the URL fragment), asks the engine for the odds, the
// comparison, the grid of chances and the target, each part in a worker of its own so that the
// parts run side by side (as many at once as the machine has cores to spare, the charts' parts
// first, so that the charts never wait for the tables' longer searches), and shows them as
// text, tables and charts. Every
// figure comes from the engine, the bars of the final-balance chart included; this script only
// lays them out. The comparison and the target report each row as it is done, and the status
// line shows how far each part has got. window.halvornResult holds what the engine answered (the object the download
// gives), and document.body.dataset.state says "done" or "error" once a computation has ended
// and its charts are drawn. window.halvornChartsTiming is the time from the input to the last
// chart drawn, window.halvornTiming to the last part shown.
//
// Each chart is embedded once; a change of input hands the chart its new data
// (view.data(...).runAsync()), so a change draws each chart once and builds nothing anew, and
// the charts whose answers come in together are drawn together, in one task.
'use strict';
(() => {
  const FIELDS = ['balance', 'goal', 'max-loss', 'base-unit', 'progression', 'rule', 'table-limit',
    'base-units', 'series', 'seconds-per-round', 'minutes-to-play', 'target-chance'];
  // Fields the odds of the setting itself do not need: an error in one leaves out only what
  // needs it.
  const SECONDARY = ['base-units', 'series', 'seconds-per-round', 'minutes-to-play',
    'target-chance'];
  // Fields that one part alone checks: only that part's answer says whether they are good.
  const CHECKED_BY = { 'target-chance': 'target' };
  const PARTS = ['odds', 'series', 'compare', 'heatmap', 'progressions', 'target'];
  // The parts whose answers are drawn as charts.
  const CHART_PARTS = ['odds', 'series', 'heatmap', 'progressions'];
  // The parts split between workers, so that the longest charts' work runs side by side: the
  // progressions one curve each (the menu's order is the curves' order), the grid a third of
  // its rows each; and how the answers of a part's jobs make the part's answer.
  const GRID_JOBS = 3;
  const SPLIT = {
    progressions: {
      extras: ['Martingale', 'Martingale Plus', 'Fibonacci'].map((curve) => ({ curves: curve })),
      done: (given) => Boolean(given.progressions),
      merge: (first, all) => ({ ...first, progressions: all.flatMap((a) => a.progressions) }),
    },
    heatmap: {
      extras: [...Array(GRID_JOBS).keys()].map((job) => ({ rows: `${job}/${GRID_JOBS}` })),
      done: (given) => Boolean(given.heatmap),
      // Each job's cells come row by row; the rows go back into the order of the candidates.
      merge: (first, all) => {
        const units = first.heatmap.base_units;
        const cells = all.flatMap((a) => a.heatmap.cells)
          .map((cell, at) => ({ cell, at, row: units.indexOf(cell.base_unit) }))
          .sort((a, b) => a.row - b.row || a.at - b.at).map(({ cell }) => cell);
        return { ...first, heatmap: { ...first.heatmap, cells } };
      },
    },
  };
  // What each worker computes: a part, or a share of a split part. The charts' parts come
  // first: the jobs start in this order.
  const JOBS = ['odds', 'heatmap', 'progressions', 'series', 'compare', 'target'].flatMap((part) =>
    (SPLIT[part]
      ? SPLIT[part].extras.map((extra) => ({ key: `${part} ${Object.values(extra)[0]}`, part,
        extra }))
      : [{ key: part, part, extra: {} }]));
  // At most this many jobs compute at once, one core being left to the page's drawing: more
  // would only take turns on the same cores, and the charts would wait for the tables.
  const AT_ONCE = Math.max(1, (navigator.hardwareConcurrency || 4) - 1);
  const PART_NAMES = { odds: 'odds', series: 'series', compare: 'comparison',
    heatmap: 'grid of chances', progressions: 'progressions', target: 'target chance' };
  // The choices of the menus: the value the engine takes and the label the player reads. A link
  // or a field may give either.
  const CHOICES = {
    progression: [{ value: 'Martingale', label: 'Martingale' },
      { value: 'Martingale Plus', label: 'Super Martingale' },
      { value: 'Fibonacci', label: 'Fibonacci' }],
    rule: [{ value: 'Go against', label: 'Follow The Loser' },
      { value: 'FTW', label: 'Follow The Winner' }],
    'best-by': [
      { value: 'p_won_within_own_loss', label: 'highest chance at no more expected loss than yours',
        key: 'best_by_p_won_within_own_loss' },
      { value: 'loss_within_own_p_won', label: 'smallest expected loss at no less chance than yours',
        key: 'best_by_loss_within_own_p_won' },
      { value: 'p_won', label: 'highest chance of winning', key: 'best_by_p_won' },
      { value: 'expected_result', label: 'smallest expected loss', key: 'best_by_expected_result' },
    ],
  };
  // One plain line for each choice of the menus of the rule and the progression, shown beside
  // the menu for the choice made. A stake is counted in base units on each number.
  const CHOICE_NOTES = {
    rule: {
      'Go against': 'Bets on the numbers of the three groups that did not come up in the ' +
        'recent results.',
      FTW: 'Bets on the numbers of the three groups that came up in the recent results.',
    },
    progression: {
      Martingale: 'After each loss the stake doubles: 1, 2, 4, 8, 16 ... base units a number; ' +
        'a win that brings the balance back to its high starts again at 1.',
      'Martingale Plus': 'After each loss the stake doubles and one base unit is added: 1, 3, ' +
        '7, 15, 31 ... base units a number; a win that brings the balance back to its high ' +
        'starts again at 1.',
      Fibonacci: 'After each loss the stake is the sum of the two before it: 1, 1, 2, 3, 5, 8 ' +
        '... base units a number, the slowest to grow; a win that brings the balance back to ' +
        'its high starts again at 1.',
    },
  };
  function showChoiceNotes() {
    for (const id of Object.keys(CHOICE_NOTES)) {
      $(`${id}-note`).textContent = CHOICE_NOTES[id][choiceValue(id, $(id).value)] || '';
    }
  }
  const LINK_KEYS = [...FIELDS, 'best-by'];
  const labelOf = (id, value) => (CHOICES[id].find((c) => c.value === value) || { label: value }).label;
  // The value a choice's value or label names; the text itself when it names none.
  function choiceValue(id, text) {
    const t = text.trim();
    const found = CHOICES[id].find((c) => c.value === t || c.label === t) ||
      CHOICES[id].find((c) => c.value.toLowerCase() === t.toLowerCase() ||
        c.label.toLowerCase() === t.toLowerCase());
    return found ? found.value : t;
  }
  // Okabe and Ito's palette, which readers with any common colour-vision deficiency tell apart:
  // the colours of the command line's SVG charts, put in by the page's build from
  // host/sim/svg/palette.h ({blue: '#0072B2', ...}).
  const COLOURS = /*PALETTE*/;
  const SIDE_COLOURS = { '-1': COLOURS.vermillion, 0: COLOURS.grey, 1: COLOURS.blue };
  // The room a chart's y axis takes, the least room in pixels for one bar label, and the least
  // gap between two texts placed side by side.
  const AXIS_PX = 60;
  const LABEL_PX = 52;
  const TEXT_GAP_PX = 6;
  // The width in pixels of `text` at `px` pixels in the charts' font, measured in this browser:
  // a font's widths differ by a fifth from another's, so that a width guessed from the number of
  // characters lets the labels of one font run into each other.
  const measurer = document.createElement('canvas').getContext('2d');
  const measured = new Map();
  function textWidth(text, px) {
    const key = `${px} ${text}`;
    if (!measured.has(key)) {
      measurer.font = `${px}px sans-serif`;
      measured.set(key, measurer.measureText(text).width);
    }
    return measured.get(key);
  }

  const $ = (id) => document.getElementById(id);
  const workerSource = $('worker-source').textContent;
  // Each part's worker, kept from one computation to the next ({worker, busy, since: when its
  // job was posted, job: the computation it was posted for}): an idle one
  // has its engine compiled and ready.
  const workers = {};
  // The request of the current computation, and its jobs not yet started.
  let asked = null;
  let waiting = [];
  let computation = 0;
  let answers = {};
  // The answers of the jobs of a split part, by job, until all are in.
  let shareAnswers = {};
  // The drawing of each chart part of the current computation, by part, and whether all of
  // them are drawn.
  let chartDrawing = {};
  let chartsDrawn = false;
  // The chart parts answered and not yet drawn, and the timer that draws them should the other
  // charts' answers be long in coming. The charts answered close together are drawn in one
  // task: between two tasks the browser may paint the page, and a frame of this long page in
  // the middle of the charts costs about as much as two of them.
  let gathered = [];
  let gatherTimer = null;
  // The tables of the parts without a chart (the comparison, the target), answered before the
  // charts are drawn: they are filled once the charts are, so that filling them does not hold
  // up the answers of the charts' parts, which wait behind them on the page's one thread.
  let tablesLater = [];
  // The rows done of each part that reports them: {done, total}.
  let rowsDone = {};
  let startedAt = 0;
  let downloadUrl = null;

  // A chance in percent; a chance too small (or too close to 1) for the digits says so.
  function percent(p, digits = 2) {
    const least = 10 ** -digits;
    if (p > 0 && 100 * p < least / 2) return `<\u00a0${least.toFixed(digits)}\u00a0%`;
    if (p < 1 && 100 * p > 100 - least / 2) return `>\u00a0${(100 - least).toFixed(digits)}\u00a0%`;
    return `${(100 * p).toFixed(digits)}\u00a0%`;
  }
  const money = (x) => x.toFixed(2);
  const signed = (x) => (x > 0 ? '+' : x < 0 ? '\u2212' : '') + Math.abs(x).toFixed(2);
  const levels = (input) => {
    const start = input.balance;
    return {
      start,
      goalLine: start + input.goal,
      lossLine: start - input.max_loss,
      goalText: `goal line ${money(start + input.goal)} (balance ${money(start)} + goal ` +
        `${money(input.goal)})`,
      lossText: `loss line ${money(start - input.max_loss)} (balance ${money(start)} \u2212 loss ` +
        `limit ${money(input.max_loss)})`,
    };
  };

  function newWorker(key) {
    const url = URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' }));
    const w = new Worker(url);
    URL.revokeObjectURL(url);
    w.onmessage = (event) => receive(key, w, event.data);
    w.onerror = (event) => {
      event.preventDefault();
      // A worker that stopped is ended and a new one takes its jobs; only a stop in the
      // current computation ends that computation.
      const stopped = workers[key];
      if (!stopped || stopped.worker !== w) return;
      w.terminate();
      delete workers[key];
      if (stopped.job === computation) {
        finish(`the engine stopped: ${event.message || 'unknown error'}`);
      } else {
        startJobs();
      }
    };
    return w;
  }

  // A worker computing for longer than this is ended when its answer is no longer wanted; one
  // that started more recently finishes first (its answer is then dropped), since a new worker
  // costs a compilation of the engine, and ending and starting workers at every keystroke
  // would pile up engines not yet freed.
  const END_AFTER_MS = 250;
  // Ends the workers that have long been computing what is no longer wanted.
  function endBusyWorkers() {
    const now = performance.now();
    for (const { key } of JOBS) {
      if (workers[key] && workers[key].busy && now - workers[key].since > END_AFTER_MS) {
        workers[key].worker.terminate();
        delete workers[key];
      }
    }
  }

  function request() {
    const r = {};
    for (const id of FIELDS) r[id] = CHOICES[id] ? choiceValue(id, $(id).value) : $(id).value;
    return r;
  }

  // The fragment holds every field and "Best by" as key=value pairs, so a link carries the
  // whole view. A choice may be given by its value or its label; a key the page does not know
  // is named in a note.
  function readFragment() {
    const params = new URLSearchParams(location.hash.replace(/^#/, ''));
    const unknown = [...new Set(params.keys())].filter((key) => !LINK_KEYS.includes(key));
    // Five keys named at most, each cut short: a link of any length gives a short note.
    const named = unknown.slice(0, 5).map((k) => `"${k.length > 40 ? `${k.slice(0, 37)}...` : k}"`)
      .join(', ') + (unknown.length > 5 ? ` and ${unknown.length - 5} more` : '');
    $('link-note').textContent = unknown.length === 0 ? '' : `The link's ${unknown.length === 1
      ? 'key' : 'keys'} ${named} ${unknown.length === 1
      ? 'is' : 'are'} not a setting of this page and ${unknown.length === 1 ? 'was' : 'were'} ` +
      'left out.';
    for (const id of LINK_KEYS) {
      const field = $(id);
      if (!params.has(id)) {
        // A field the link leaves out takes its first value, in an open page as in a fresh
        // tab: the link shows the same view wherever it is opened.
        if (field.tagName === 'SELECT') {
          field.value = ([...field.options].find((o) => o.defaultSelected) || field.options[0]).value;
        } else {
          field.value = field.defaultValue;
        }
        continue;
      }
      const value = CHOICES[id] ? choiceValue(id, params.get(id)) : params.get(id);
      if (field.tagName === 'SELECT' && ![...field.options].some((o) => o.value === value)) {
        // An unknown choice stays visible as one, so that its message has a field to stand by.
        field.add(new Option(value, value));
      }
      field.value = value;
    }
  }

  function writeFragment() {
    linkBehind = false;
    const params = new URLSearchParams();
    for (const id of LINK_KEYS) params.set(id, $(id).value);
    history.replaceState(null, '', `#${params.toString()}`);
  }
  // A change of input writes the link once its charts are drawn and painted, or once its
  // computation has ended, rather than in the input's own task: writing it takes the browser
  // 2-3 ms, which the first chart would wait for. Whatever ends a computation writes it before
  // the page says so.
  let linkBehind = false;
  function catchUpLink() {
    if (linkBehind) writeFragment();
  }

  function showProgress() {
    const parts = PARTS.map((p) => {
      if (answers[p]) return `${PART_NAMES[p]} done`;
      const rows = rowsDone[p];
      return rows ? `${PART_NAMES[p]} ${rows.done} of ${rows.total} rows` : `${PART_NAMES[p]} \u2026`;
    });
    $('status').textContent = `Computing: ${parts.join(', ')}`;
  }

  function compute() {
    computation += 1;
    answers = {};
    shareAnswers = {};
    rowsDone = {};
    chartDrawing = {};
    tablesLater = [];
    dropGathered();
    startedAt = performance.now();
    document.body.dataset.state = 'computing';
    showProgress();
    chartsDrawn = false;
    window.halvornChartsTiming = null;
    // A newer input supersedes a running computation: the workers long on it are ended, not
    // waited for.
    endBusyWorkers();
    asked = request();
    waiting = [...JOBS];
    startJobs();
  }

  // Starts the waiting jobs, in order, while fewer than AT_ONCE are computing. A job whose
  // worker is still finishing an earlier computation's job waits for it (its answer frees the
  // worker and starts the jobs again), and the jobs after it go first.
  function startJobs() {
    let computing = JOBS.filter(({ key }) => workers[key] && workers[key].busy).length;
    for (let i = 0; i < waiting.length && computing < AT_ONCE;) {
      const { key, part, extra } = waiting[i];
      if (workers[key] && workers[key].busy) {
        i += 1;
        continue;
      }
      waiting.splice(i, 1);
      if (!workers[key]) workers[key] = { worker: newWorker(key), busy: false };
      Object.assign(workers[key], { busy: true, since: performance.now(), job: computation });
      workers[key].worker.postMessage({ id: computation, request: { ...asked, ...extra },
        parts: [part] });
      computing += 1;
    }
  }

  function showFieldErrors(errors, part) {
    for (const id of FIELDS) {
      if (CHECKED_BY[id] && CHECKED_BY[id] !== part) continue;
      const message = errors[id] || '';
      $(`${id}-error`).textContent = message;
      if (message) $(id).setAttribute('aria-invalid', 'true');
      else $(id).removeAttribute('aria-invalid');
    }
  }

  const drawing = [];
  function receive(key, from, { id, part, answer: given, progress }) {
    if (progress) {
      if (id === computation) {
        rowsDone[part] = progress;
        showProgress();
      }
      return;
    }
    // The worker is free, whichever computation its answer is for: an answer to an earlier
    // input is dropped below, but the worker must take the newest input's job.
    if (workers[key] && workers[key].worker === from) workers[key].busy = false;
    // The next job starts once this answer is dealt with (a failed request starts none).
    queueMicrotask(startJobs);
    if (id !== computation) return;
    let answer = given;
    if (SPLIT[part] && SPLIT[part].done(given)) {
      // A share of a split part: the part is answered once all its jobs are in.
      shareAnswers[key] = given;
      const keys = JOBS.filter((j) => j.part === part).map((j) => j.key);
      if (!keys.every((k) => shareAnswers[k])) return;
      answer = SPLIT[part].merge(given, keys.map((k) => shareAnswers[k]));
    }
    answers[part] = answer;
    showFieldErrors(answer.field_errors, part);
    const fields = Object.keys(answer.field_errors);
    if (fields.some((f) => !SECONDARY.includes(f))) {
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
    showProgress();
    if (CHART_PARTS.includes(part)) gatherChart(part);
    if (part === 'compare') showTable(showCompare);
    if (part === 'target') showTable(() => showTarget(answer));
    if (PARTS.every((p) => answers[p])) finish(null);
  }

  // A chart part waits, answered, until every chart part is, or GATHER_MS after the first of
  // those waiting was answered; then all that wait are drawn at once. At the defaults every
  // chart's answer is in within a few milliseconds of the first; when a part takes seconds, the
  // charts already answered are not kept from the player for longer than that.
  const GATHER_MS = 40;
  const SHOW = { odds: showOdds, series: showSeries, heatmap: showHeatmap,
    progressions: showProgressions };
  function gatherChart(part) {
    gathered.push(part);
    if (CHART_PARTS.every((p) => answers[p])) drawGathered();
    else if (gatherTimer === null) gatherTimer = setTimeout(drawGathered, GATHER_MS);
  }
  function dropGathered() {
    clearTimeout(gatherTimer);
    gatherTimer = null;
    gathered = [];
  }
  function drawGathered() {
    const parts = gathered;
    dropGathered();
    for (const part of CHART_PARTS.filter((p) => parts.includes(p))) {
      drawing.push(chartDrawing[part] = SHOW[part](answers[part]));
    }
    if (CHART_PARTS.every((p) => chartDrawing[p])) {
      const done = computation;
      Promise.all(CHART_PARTS.map((p) => chartDrawing[p])).then(() => {
        if (done !== computation || chartsDrawn) return;
        chartsDrawn = true;
        window.halvornChartsTiming = performance.now() - startedAt;
        // The link and the tables wait for the charts to be painted: writing the link makes
        // the browser lay out the whole page first, and in the charts' task it would put off
        // their painting by that.
        requestAnimationFrame(() => setTimeout(() => {
          if (done !== computation) return;
          catchUpLink();
          showTablesLater();
        }));
      });
    }
  }

  // A table that the charts need not wait for (the figures' long tables, and those folded away
  // beside a chart) is filled once this change's charts are drawn, at once if they are.
  function showTable(show) {
    if (chartsDrawn) show();
    else tablesLater.push(show);
  }
  function showTablesLater() {
    for (const show of tablesLater.splice(0)) show();
  }

  function showSections(shown) {
    for (const id of ['outcomes-section', 'figures-section', 'duration-section',
      'distribution-section',
      'series-section', 'compare-section', 'heatmap-section', 'target-section', 'host-section']) {
      $(id).hidden = !shown;
    }
    // The ladder and the percentiles are shown by the odds that bring them; figures of earlier
    // settings never stand beside a refusal.
    if (!shown) {
      for (const id of ['ladder-section', 'percentiles-section']) $(id).hidden = true;
    }
  }

  async function finish(error) {
    const done = computation;
    // Other parts of a request that already failed may still be computing, or not started.
    if (error !== null) {
      dropGathered();
      waiting = [];
      endBusyWorkers();
    }
    const first = answers.odds || answers.compare || answers.heatmap || {};
    const result = {
      input: first.input ?? null,
      // The odds with the series and its risk, computed side by side, as one object.
      odds: answers.odds?.odds ? { ...answers.odds.odds, ...(answers.series?.series
        ? { series: answers.series.series, series_risk: answers.series.series_risk } : {}) }
        : null,
      host: answers.odds?.host ?? null,
      bins: answers.odds?.bins ?? null,
      no_round: answers.odds?.no_round ?? null,
      compare: answers.compare?.compare ?? null,
      // The grid and the progressions' curves, computed side by side, as one object.
      heatmap: answers.heatmap?.heatmap ? { ...answers.heatmap.heatmap,
        progressions: answers.progressions?.progressions ?? null } : null,
      target: answers.target?.target ?? null,
      error,
    };
    $('error').hidden = error === null;
    $('error').textContent = error || '';
    if (!result.odds) $('base-unit-note').textContent = '';
    showSections(error === null);
    const pending = drawing.splice(0);
    await Promise.all(pending);
    if (done !== computation) return;
    catchUpLink();
    // A failed computation, or one whose charts were left out, fills what it has here.
    showTablesLater();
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

  // Each chart's view, embedded once from its description; later data goes into the view.
  const views = {};
  // The last update of each chart: a newer one waits for it, so that two never run at once.
  const updates = {};
  // What each chart was last asked to draw: its data and signals, as JSON.
  const drawnWith = {};
  function update(id, work) {
    const next = (updates[id] || Promise.resolve()).then(async () => {
      try {
        await work();
      } catch (e) {
        $(id).textContent = `The chart could not be drawn: ${e.message}`;
      }
    });
    updates[id] = next;
    return next;
  }
  // Each row of a chart's data carries its place in its data set as `key`, the key by which the
  // chart's marks (other than lines) match the rows of the next change to the marks already
  // drawn: the marks and their SVG elements are kept and only what changed is set, where the
  // rows without a key would each make a new mark and a new element at every change.
  const keyed = (datasets) => Object.fromEntries(Object.entries(datasets)
    .map(([name, rows]) => [name, rows.map((row, key) => ({ ...row, key }))]));
  const KEY = { field: 'key' };
  const extent = (values) => [Math.min(...values), Math.max(...values)];
  // Draws chart `id` from its description with `data` (a data set's rows by its name) and
  // `signals` (a value by its name: the scales' domains, which the page knows from the answer).
  // A domain given is a domain the chart need not find in its data at each change: each data
  // set a scale would look through costs the chart's dataflow a chain of operators.
  //
  // A chart asked to draw what it was last asked to draw is left as it is: a change of the
  // balance alone, say, moves the final balances but none of the chances, and the chart of
  // each would only be drawn again the same.
  function draw(id, description, data, signals = {}) {
    const datasets = keyed(data);
    const asked = JSON.stringify([datasets, signals]);
    if (drawnWith[id] === asked) return updates[id];
    drawnWith[id] = asked;
    return update(id, async () => {
      try {
        await drawNow(id, description, datasets, signals);
      } catch (e) {
        // A chart that failed is drawn again when next asked, whatever it is asked.
        if (drawnWith[id] === asked) delete drawnWith[id];
        throw e;
      }
    });
  }
  async function drawNow(id, description, datasets, signals) {
    if (!views[id]) {
      // The first data goes in with the description; later data into the view.
      // A data set may be empty (no run ends below the start, no series): Vega's warnings
      // about it say nothing to the player.
      const params = Object.entries(signals).map(([name, value]) => ({ name, value }));
      views[id] = (await vegaEmbed(`#${id}`, { ...description, params, datasets },
        { actions: false, renderer: 'svg', logLevel: vega.Error })).view;
      return;
    }
    const view = views[id];
    for (const [name, values] of Object.entries(datasets)) view.data(name, values);
    for (const [name, value] of Object.entries(signals)) view.signal(name, value);
    await view.resize().runAsync();
  }

  // The width of each chart's container as last laid out, kept by an observer: read from the
  // element after a change has filled the tables, it would make the browser lay out the whole
  // page again in the middle of the change, once for each chart. A hidden chart (width 0) is
  // read from the element.
  //
  // A view takes its container's width when the window is resized, but not when the container
  // changes width otherwise: charts shown again after the window was resized while a refusal hid
  // them would keep the width they took while hidden (none). So a container that is shown at
  // another width than its chart's gives the chart its width.
  const widths = {};
  const widthWatcher = new ResizeObserver((entries) => {
    for (const { target } of entries) {
      const { id, clientWidth: width } = target;
      widths[id] = width;
      const view = views[id];
      const drawn = target.querySelector('svg');
      if (!view || !drawn || width === 0 || Number(drawn.getAttribute('width')) === width) continue;
      update(id, () => view.signal('width', width).resize().runAsync());
    }
  });
  for (const chart of document.querySelectorAll('.chart')) widthWatcher.observe(chart);
  // The plot width of a chart in its container, for the choice of which bars get a label.
  const plotWidth = (id) => Math.max(100, (widths[id] || $(id).clientWidth) - AXIS_PX);

  // Fills a table body with `rows` of cell texts. The rows and cells already there are kept and
  // only their texts and classes set (a text that is the same is left alone), so that a change
  // of input does not make the browser style and lay out a new table each time.
  function fillTable(tbody, rows) {
    while (tbody.rows.length > rows.length) tbody.lastElementChild.remove();
    rows.forEach((cells, i) => {
      const tr = tbody.rows[i] || tbody.appendChild(document.createElement('tr'));
      tr.className = '';
      while (tr.cells.length > cells.length) tr.lastElementChild.remove();
      cells.forEach((cell, j) => {
        const td = tr.cells[j] || tr.appendChild(document.createElement('td'));
        const text = cell === null || cell === undefined ? '' : String(cell);
        if (td.textContent !== text) td.textContent = text;
        const number = typeof cell === 'string' &&
          /^[<>]?\u00a0?[+\u2212-]?[\d.]+(\u00a0%)?$/.test(cell);
        td.className = number ? 'num' : '';
      });
    });
  }

  // The sizes of the names of the levels a panel marks and of the bars' labels.
  const RULE_NAME_PX = 11;
  const BAR_LABEL_PX = 10;
  // A panel of the final-balance chart: the bars of one side of the start, its x range (signal
  // xDomain) fitted to them and to the levels marked, its own y scale (signal yDomain).
  const nameLayer = (align) => ({
    data: { name: 'rules' }, transform: [{ filter: `datum.align === '${align}'` }],
    mark: { type: 'text', baseline: 'top', fontSize: RULE_NAME_PX, align,
      dx: align === 'left' ? 4 : -4 },
    encoding: { key: KEY, x: { field: 'at', type: 'quantitative' },
      y: { field: 'ypx', type: 'quantitative', scale: null },
      text: { field: 'text' }, color: { field: 'colour', scale: null } } });
  const PANEL_SPEC = {
    $schema: 'https://vega.github.io/schema/vega-lite/v6.json',
    width: 'container', height: 200,
    layer: [
      { data: { name: 'bars' }, mark: { type: 'bar' },
        encoding: {
          key: KEY,
          x: { field: 'from', type: 'quantitative', title: 'final balance',
            scale: { domain: { expr: 'xDomain' }, zero: false, nice: false },
            axis: { labelOverlap: 'greedy', labelSeparation: 4, labelFlush: true,
              tickCount: { expr: 'xTicks' } } },
          x2: { field: 'to' },
          y: { field: 'p', type: 'quantitative', title: 'chance',
            scale: { domain: { expr: 'yDomain' }, zero: true, nice: false },
            axis: { format: '.1%', labelOverlap: 'greedy', labelSeparation: 4, tickCount: 4 } },
          y2: { datum: 0 },
          color: { field: 'colour', type: 'nominal', scale: null, legend: null },
          tooltip: [{ field: 'range', title: 'final balances' }, { field: 'chance', title: 'chance' }],
        } },
      { data: { name: 'rules' }, mark: { type: 'rule', strokeDash: [6, 3] },
        encoding: { key: KEY, x: { field: 'at', type: 'quantitative' },
          color: { field: 'colour', scale: null },
          tooltip: { field: 'words' } } },
      nameLayer('left'),
      nameLayer('right'),
      { data: { name: 'labels' }, mark: { type: 'text', baseline: 'bottom', dy: -3,
        fontSize: BAR_LABEL_PX },
        encoding: { key: KEY, x: { field: 'x', type: 'quantitative' },
          y: { field: 'p', type: 'quantitative' }, text: { field: 'text' } } },
    ],
  };

  // The bars that get a label: the highest first, each far enough from those taken for the two
  // texts, as wide as they are drawn, to stand apart, and no closer than LABEL_PX, so that the
  // labels do not crowd a panel.
  function labelled(bars, lo, hi, width) {
    const px = (x) => ((x - lo) / (hi - lo || 1)) * width;
    const taken = [];
    for (const bar of [...bars].sort((a, b) => b.p - a.p)) {
      const x = px((bar.from + bar.to) / 2);
      const text = percent(bar.p, bar.p < 0.001 ? 3 : 1);
      const half = Math.max(LABEL_PX, textWidth(text, BAR_LABEL_PX) + TEXT_GAP_PX) / 2;
      if (x < half || x > width - half) continue;
      if (taken.some((t) => Math.abs(t.px - x) < t.half + half)) continue;
      taken.push({ px: x, half, x: (bar.from + bar.to) / 2, p: bar.p, text });
      if (taken.length >= 8) break;
    }
    return taken.map(({ x, p, text }) => ({ x, p, text }));
  }

  // The levels a panel marks: a rule each, named at the top; a name that would run into the one
  // before goes a line lower.
  function rules(marks, lo, hi, width) {
    const px = (x) => ((x - lo) / (hi - lo || 1)) * width;
    const placed = [];
    return marks.map((m) => {
      const x = px(m.at);
      const right = x > width / 2;
      const wide = textWidth(m.text, RULE_NAME_PX);
      const from = right ? x - 4 - wide : x + 4;
      let row = 0;
      while (placed.some((p) => p.row === row && from < p.to + TEXT_GAP_PX &&
        from + wide > p.from - TEXT_GAP_PX)) row += 1;
      placed.push({ row, from, to: from + wide });
      return { ...m, ypx: 2 + 14 * row, align: right ? 'right' : 'left', dx: right ? -4 : 4 };
    });
  }

  function panel(id, bars, marks, heading, empty) {
    const width = plotWidth(id);
    const [lo, hi] = extent([...marks.map((m) => m.at), ...bars.flatMap((b) => [b.from, b.to])]);
    const top = bars.length ? Math.max(...bars.map((b) => b.p)) : 1;
    const marked = rules(marks, lo, hi, width);
    const rows = Math.max(...marked.map((m) => m.ypx)) / 14 + 1;
    $(`${id}-heading`).textContent = heading;
    return draw(id, PANEL_SPEC, {
      bars: bars.map((b) => ({ ...b, colour: SIDE_COLOURS[b.side], chance: percent(b.p, 4),
        range: b.label })),
      rules: marked,
      labels: bars.length ? labelled(bars, lo, hi, width) : [{ x: (lo + hi) / 2, p: top / 2, text: empty }],
    }, {
      xDomain: [lo, hi],
      // About one tick in 70 pixels, at most 5: a phone's narrow panel gets fewer, so that the
      // balances under it (in the thousands, say) stand apart.
      xTicks: Math.max(2, Math.min(5, Math.floor(width / 70))),
      // Room above the highest bar for its label and the rows of level names.
      yDomain: [0, top * (1.25 + 0.1 * rows)],
    });
  }

  function showOdds(answer) {
    const { input, odds, host, bins } = answer;
    const L = levels(input);
    const lost = odds.distribution.filter(([b]) => b < L.start);
    const lowest = lost.length ? lost[0][0] : L.lossLine;
    $('no-round').hidden = !answer.no_round;
    $('no-round').textContent = answer.no_round || '';
    // Where no round can be played, no run ends in any of the outcomes and nothing is staked:
    // the tables say so, as the comparison and the grid do, rather than give chances, a house
    // edge and averages that the warning above contradicts.
    const noRound = Boolean(answer.no_round);
    // Chips are whole cents: a base unit between two plays as the amount the strategy puts on
    // each number, which the player should know beside the field.
    $('base-unit-note').textContent = odds.first_per_number === input.base_unit ? '' :
      `Plays as ${money(odds.first_per_number)} a number: chips are whole cents.`;
    const figure = (text) => (noRound ? 'no round' : text);
    fillTable($('outcomes').tBodies[0], [
      ['Won', figure(percent(odds.p_won)), `The balance reached the ${L.goalText} or more.`],
      ['Lost', figure(percent(odds.p_lost)), `The next stake would have taken the balance below the ` +
        `${L.lossText}, so the run stopped before placing it. A lost run therefore ends above ` +
        `that line, at the balances shown in the chart (the lowest ${money(lowest)}).`],
      ['Table Limit', figure(percent(odds.p_table_limit)), 'Before each round the strategy divides the ' +
        `round's stake by six (the stake on one group of six numbers) and compares it with the ` +
        `table limit you typed, ${money(input.table_limit)}; when it is above, the table would ` +
        'refuse the bet, so the run stops. Type as the table limit the first of the maximum ' +
        'bets the bot shows for your table.'],
      ['Tied', figure(percent(odds.p_tied)), 'The run stopped on its starting balance, unable to pay the ' +
        'next stake.'],
    ]);
    const seconds = input.seconds_per_round;
    const minutes = seconds === null ? null : (odds.expected_spins * seconds) / 60;
    const within = withinTime(odds, input);
    fillTable($('figures').tBodies[0], [
      ['Expected result per run', figure(signed(odds.expected_result)),
        'the expected final balance minus the balance'],
      ['House edge', figure(percent(odds.house_edge, 3)),
        'the expected loss as a share of the money staked'],
      ['Average win', figure(money(odds.mean_win)), 'over the runs that end above the balance'],
      ['Average loss', figure(money(odds.mean_loss)), 'over the runs that end below the balance'],
      ['First stake', money(odds.first_stake),
        `what the first round ${noRound ? 'would put' : 'puts'} on the table: 18 numbers x ` +
        money(odds.first_per_number)],
      ['Largest stake', figure(money(odds.max_stake)), noRound ? 'no round is played' :
        `the most a run can be made to stake in one round; ${percent(odds.p_max_stake)} of runs ` +
        'place it'],
      ['Expected spins', figure(odds.expected_spins.toFixed(1)), 'rounds played in a run, on average'],
      ['Expected duration', noRound ? 'no round' : minutes === null ? '\u2013' :
        `${minutes.toFixed(1)} min`, minutes === null ? 'correct the seconds a round takes' :
        `at ${seconds} s a round (an assumption)`],
      [within.lostLabel, figure(within.lost), within.says],
      [within.wonLabel, figure(within.won), within.says],
    ]);
    showExtras(odds, answers.series, input);

    // Where no round is played, every run ends on the balance: the panels and their table say
    // "no round" rather than draw a bar of 100 % on it.
    const below = noRound ? [] : bins.bars.filter((b) => b.side < 0);
    const rest = noRound ? [] : bins.bars.filter((b) => b.side >= 0);
    const shareText = (bars) => (noRound ? 'no round' : `${percent(share(bars))}${per}`);
    const share = (bars) => bars.reduce((s, b) => s + b.p, 0);
    const per = bins.binned ? ` (bars of ${money(bins.width)})` : '';
    // A lost run ends above the loss line, by as much as the stake it could not place: where
    // the lowest ends far above the line, the panel spans the bars alone, and its heading names
    // the line, so that most of the panel is not empty.
    const lowestBar = below.length ? Math.min(...below.map((b) => b.from)) : null;
    const lossLineFar = lowestBar !== null &&
      lowestBar - L.lossLine > 0.25 * (L.start - L.lossLine);
    const drawn = [
      panel('chart-lost', below, [
        ...(lossLineFar ? [] : [{ at: L.lossLine, text: `loss line ${money(L.lossLine)}`,
          words: L.lossText, colour: COLOURS.vermillion }]),
        { at: L.start, text: `start ${money(L.start)}`, words: `balance ${money(L.start)}`, colour: COLOURS.grey },
      ], `Ends below the balance: ${shareText(below)}` + (lossLineFar
        ? `; the lowest ${money(lowestBar)}, the loss line ${money(L.lossLine)} further left`
        : ''), noRound ? 'no round' : 'no run ends below the balance'),
      panel('chart-won', rest, [
        { at: L.start, text: `start ${money(L.start)}`, words: `balance ${money(L.start)}`, colour: COLOURS.grey },
        { at: L.goalLine, text: `goal line ${money(L.goalLine)}`, words: L.goalText, colour: COLOURS.green },
      ], `Ends at or above the balance: ${shareText(rest)}`, noRound ? 'no round' : 'no run ends here'),
    ];
    $('distribution-text').textContent = `Left: the runs that end below the balance of ` +
      `${money(L.start)}, down to the ${L.lossText}. Right: the runs that end on it or above, ` +
      `up to and past the ${L.goalText}. Each side has its own scale, so that both show.`;
    showTable(() => fillTable($('distribution-table').tBodies[0], noRound ? [['no round', '']]
      : bins.bars.map((b) => [b.label, percent(b.p, 4)])));

    const liveWon = percent(odds.p_won, 1);
    $('host-text').textContent = `The bot's percentage estimates the simulator's game for the ` +
      `same base unit, balance, goal and loss limit: exactly ${percent(host.p_won, 1)}. From its ` +
      `${host.runs} simulated runs it shows a figure between ${percent(host.low, 1)} and ` +
      `${percent(host.high, 1)} 95 % of the time. The live game above wins ${liveWon}: the ` +
      'simulator bets one group of six numbers with a progression table of its own, not your ' +
      'progression, 18 numbers and the table limit.';
    drawn.push(showDuration(odds, input));
    return Promise.all(drawn);
  }

  // The chance of having lost, and of having won, within the minutes the player means to play,
  // from the chances by spin: the spins that fit in that time at the seconds a round takes.
  function withinTime(odds, input) {
    const { seconds_per_round: seconds, minutes_to_play: minutes } = input;
    const time = minutes === null ? 'the time you mean to play' : `${minutes} min`;
    const out = { lostLabel: `Lost within ${time}`, wonLabel: `Won within ${time}`, lost: '\u2013',
      won: '\u2013' };
    const points = odds.by_spin;
    if (!points) return { ...out, says: odds.by_spin_note || '' };
    if (seconds === null || minutes === null) {
      return { ...out, says: 'correct the seconds a round takes and the minutes you mean to play' };
    }
    const spins = Math.floor((minutes * 60) / seconds);
    const at = points[Math.min(spins, points.length - 1)];
    return { ...out, lost: percent(at.p_lost), won: percent(at.p_won),
      says: `the runs over by spin ${spins} (${minutes} min at ${seconds} s a round)` };
  }

  // How long a run lasts: the chance that it is over by each spin, by outcome, as a chart and a
  // table.
  function showDuration(odds, input) {
    const points = odds.by_spin || [];
    const last = points[points.length - 1];
    const outcomes = [['Won', 'p_won', COLOURS.blue], ['Lost', 'p_lost', COLOURS.vermillion],
      ['Table Limit', 'p_table_limit', COLOURS.orange], ['Tied', 'p_tied', COLOURS.grey]]
      // An outcome no run ends with has no line.
      .filter(([, key]) => last && last[key] > 0);
    const rows = points.flatMap((p) => outcomes.map(([what, key]) => ({ spin: p.spin, what,
      p: p[key] })));
    const seconds = input.seconds_per_round;
    $('duration-text').textContent = !odds.by_spin ? `Not shown: ${odds.by_spin_note}.` :
      `The chance that a run is over by each spin, by how it ends, from the exact chances of ` +
      `every state spin by spin, until less than one run in a billion is still playing (spin ` +
      `${last.spin}${seconds === null ? '' : `, ${((last.spin * seconds) / 60).toFixed(0)} min ` +
      `at ${seconds} s a round`}).`;
    showTable(() => fillTable($('duration-table').tBodies[0], points.filter((p, i) =>
      i === points.length - 1 || [1, 2, 5].includes(p.spin / 10 ** Math.floor(Math.log10(p.spin || 1))))
      .map((p) => [String(p.spin), percent(p.p_won), percent(p.p_lost), percent(p.p_table_limit),
        percent(p.p_tied), percent(Math.max(0, 1 - p.p_won - p.p_lost - p.p_table_limit -
          p.p_tied - p.p_overflow))])));
    return draw('chart-duration', {
      $schema: 'https://vega.github.io/schema/vega-lite/v6.json',
      width: 'container', height: 220, data: { name: 'duration' },
      mark: 'line',
      encoding: {
        x: { field: 'spin', type: 'quantitative', title: 'spins played',
          scale: { domain: { expr: 'spins' } },
          axis: { tickMinStep: 1, labelOverlap: 'greedy', labelFlush: true } },
        y: { field: 'p', type: 'quantitative', title: 'runs over by then', axis: { format: '.0%' },
          scale: { domain: [0, 1] } },
        color: { field: 'what', type: 'nominal', title: 'ended',
          scale: { domain: outcomes.map(([what]) => what), range: outcomes.map(([, , c]) => c) },
          legend: { orient: 'bottom', direction: 'horizontal' } },
        tooltip: [{ field: 'spin', title: 'spins' }, { field: 'what' },
          { field: 'p', format: '.4%', title: 'chance' }],
      },
      // Without the chances (a game too long to walk), empty axes under the text that says so.
    }, { duration: rows }, { spins: points.length ? [0, Math.max(1, last.spin)] : [0, 1] });
  }

  // The series of runs: its chart, its table, and the series column of the percentiles.
  function showSeries(answer) {
    const { input } = answer;
    const L = levels(input);
    if (answers.odds && answers.odds.odds) showExtras(answers.odds.odds, answer, input);
    const series = answer.series || [];
    // Where no round is played every series ends even: its chart and table say "no round", as
    // the comparison does, rather than give chances of 0 % and 100 %.
    const noRound = Boolean(answer.no_round);
    $('series-section').classList.toggle('left-out', series.length === 0);
    if (series.length === 0) {
      $('series-text').textContent = 'Not computed: correct the runs in a series.';
    } else if (noRound) {
      $('series-text').textContent = `No round is played: every run ends on the balance of ` +
        `${money(L.start)}, so a series has no chances to show.`;
    } else {
      const last = series[series.length - 1];
      $('series-text').textContent = `${last.n} runs, each from a balance of ${money(L.start)}, as ` +
        `a player who plays the run day after day: ahead in total ${percent(last.p_ahead)} of ` +
        `the time, even ${percent(last.p_even)}, behind ${percent(last.p_behind)}; expected ` +
        `total ${signed(last.expected_total)}. From the exact distribution of the total, by ` +
        'convolution of one run\'s.';
    }
    const seriesRows = [];
    for (const s of noRound ? [] : series) {
      seriesRows.push({ n: s.n, what: 'ahead', p: s.p_ahead }, { n: s.n, what: 'even', p: s.p_even },
        { n: s.n, what: 'behind', p: s.p_behind });
    }
    const drawn = draw('chart-series', {
      $schema: 'https://vega.github.io/schema/vega-lite/v6.json',
      width: 'container', height: 220, data: { name: 'series' },
      // The line and its points as layers of their own, so that the points can be keyed (a key
      // on a line would split it into one line per point).
      layer: [{ mark: 'line' }, { mark: { type: 'point', filled: true, opacity: 1 },
        encoding: { key: KEY } }],
      encoding: {
        x: { field: 'n', type: 'quantitative', title: 'runs played',
          scale: { domain: { expr: 'runs' } },
          axis: { tickMinStep: 1, labelOverlap: 'greedy', labelSeparation: 4, labelFlush: true } },
        y: { field: 'p', type: 'quantitative', title: 'chance of the total', axis: { format: '.0%' },
          scale: { domain: [0, 1] } },
        color: { field: 'what', type: 'nominal', title: 'in total',
          scale: { domain: ['ahead', 'even', 'behind'],
            range: [COLOURS.blue, COLOURS.orange, COLOURS.vermillion] },
          legend: { orient: 'bottom', direction: 'horizontal' } },
        tooltip: [{ field: 'n', title: 'runs' }, { field: 'what' },
          { field: 'p', format: '.4%', title: 'chance' }],
      },
    }, { series: seriesRows }, {
      // The runs from the first series to the last; with no series, no number (as a domain
      // looked for in no data).
      runs: series.length ? extent(series.map((s) => s.n)) : [NaN, NaN],
    });
    showTable(() => fillTable($('series-table').tBodies[0], series.map((s) => (noRound
      ? [String(s.n), 'no round', '', '', '']
      : [String(s.n), percent(s.p_ahead), percent(s.p_even), percent(s.p_behind),
        signed(s.expected_total)]))));
    return drawn;
  }

  // The losing-streak ladder with the round that stops it, and the percentiles and risk of the
  // final balance for one run and for the series, when the engine gives them. `seriesAnswer` is
  // the series part's answer, or nothing while it is being computed.
  function showExtras(odds, seriesAnswer, input) {
    const ladder = Array.isArray(odds.ladder) ? odds.ladder : null;
    $('ladder-section').hidden = !ladder;
    if (ladder) {
      // No rung when no round is played: the stop alone says why.
      $('ladder').hidden = ladder.length === 0;
      fillTable($('ladder').tBodies[0], ladder.map((r) => [String(r.k), money(r.stake),
        money(r.total_lost), money(r.balance), percent(r.p_placed)]));
      const stop = odds.ladder_stop;
      $('ladder-stop').textContent = stop ? `Stop at round ${stop.k} (${stop.outcome}): ` +
        `${stop.why.replace(/ - /g, ' \u2212 ')}.` : '';
    }
    // Where no round is played, every run ends on the balance: there is no risk to give
    // figures of, and the stop above says why.
    const q = odds.expected_spins === 0 ? null : odds.percentiles;
    $('percentiles-section').hidden = !q;
    if (!q) return;
    const series = (seriesAnswer && seriesAnswer.series_risk) || null;
    const levelsOf = ['1', '5', '25', '50', '75', '95'].filter((k) => k in q);
    // Amounts that can be below 0 (a series' balance, a risk) with a true minus sign.
    const amount = (x) => (x < 0 ? `\u2212${money(-x)}` : money(x));
    const column = (risk, k) => (risk ? amount(risk.percentiles[k]) : '\u2013');
    const rows = levelsOf.map((k) => [`${k} % end at or below`, amount(q[k]), column(series, k)]);
    rows.push(['Value at risk (95 %)', amount(odds.var95), series ? amount(series.var95) : '\u2013']);
    rows.push(['Average loss of the worst 5 %', amount(odds.cvar95),
      series ? amount(series.cvar95) : '\u2013']);
    fillTable($('percentiles').tBodies[0], rows);
    // The losses below the balance that the 5 % figures miss, in the engine's own words.
    const tails = [odds.tail_note, series && series.tail_note].filter((t) => t);
    $('percentiles-tail').hidden = tails.length === 0;
    $('percentiles-tail').textContent = tails.join(' ');
    $('percentiles-series-heading').textContent = series ? `balance + total of ${series.n} runs` :
      'A series';
    $('percentiles-text').textContent = `From the exact distribution, starting from the balance ` +
      `of ${money(input.balance)}: a percentile is the smallest final balance that at least that ` +
      'share of runs ends at or below. The value at risk is how far the 5 % percentile lies ' +
      'below the balance; the average loss of the worst 5 % is the balance minus the average ' +
      'final balance of the worst 5 % of runs (below 0 when even they end ahead). ' +
      (series ? `The series column is for the balance plus the total of a series of ` +
        `${series.n} runs, and its worst 5 % are the worst 5 % of series.`
        : seriesAnswer ? 'The series column needs a good number of runs in a series.'
          : 'The series column is being computed.');
  }

  // What the target chance needs: for each progression and candidate base unit, the largest
  // goal at the player's loss limit and the smallest loss limit at the player's goal. A row
  // without an answer says why: no amount reaches the chance, or the search ran out of budget.
  function showTarget(answer) {
    const goalBody = $('target-goal').tBodies[0];
    const lossBody = $('target-loss').tBodies[0];
    if (!answer.target) {
      $('target-text').textContent = '';
      $('target-note').textContent = `Not computed: ${answer.left_out}.`;
      goalBody.replaceChildren();
      lossBody.replaceChildren();
      return;
    }
    const { input, target } = answer;
    const chance = `${target.target_chance}\u00a0%`;
    $('target-text').textContent = `For a chance of winning of at least ${chance}, at your ` +
      `balance of ${money(input.balance)} and table limit of ${money(input.table_limit)}: the ` +
      `largest goal at your loss limit of ${money(input.max_loss)}, and the smallest loss limit ` +
      `at your goal of ${money(input.goal)}. Each is exact to the cent: one cent further, the ` +
      'chance is below the target.';
    const rows = target.rows;
    const count = (name, beyondBudget) => rows.filter((r) => !r.error && r[name] === null &&
      !r[`${name}_no_round`] && r[`${name}_beyond_budget`] === beyondBudget).length;
    const rowsText = (n) => `${n} ${n === 1 ? 'row' : 'rows'}`;
    const notes = [];
    const noGoal = count('largest_goal', false);
    const noLoss = count('smallest_max_loss', false);
    if (noGoal > 0) {
      notes.push(`In ${rowsText(noGoal)} no goal of 0.01 or more reaches ${chance} at your loss ` +
        'limit: the row gives the best chance there is, and the goals up to which it holds.');
    }
    if (noLoss > 0) {
      notes.push(`In ${rowsText(noLoss)} no loss limit reaches ${chance} at your goal: the row ` +
        'gives the best chance there is, and the loss limits from which it holds.');
    }
    if (noGoal + noLoss > 0) {
      notes.push('A best chance holds as far as the chance stays within 0.01 % of it.');
    }
    if (rows.some((r) => !r.error && (r.largest_goal_no_round || r.smallest_max_loss_no_round))) {
      notes.push('"no round": the first stake of that row does not fit within the loss limit or ' +
        'the table limit, so no round is played.');
    }
    if (rows.some((r) => !r.error && r.smallest_max_loss_balance_needed !== null)) {
      notes.push(`A loss limit above your balance of ${money(input.balance)} needs a balance ` +
        'at least as large: the table cannot take stakes past what you bring.');
    }
    const beyond = count('largest_goal', true) + count('smallest_max_loss', true);
    if (beyond > 0) {
      notes.push(`${beyond === 1 ? 'One search' : `${beyond} searches`} went past the budget of ` +
        `${target.state_budget.toLocaleString('en')} states a row, which keeps the page quick: ` +
        'the row gives the range its search had reached.');
    }
    $('target-note').textContent = notes.join(' ');
    // The words of a row without an answer: short, with the engine's note as its tooltip. Where
    // no amount reaches the target, the best chance there is and where it holds.
    const unanswered = (r, name) => {
      const rising = name === 'largest_goal';
      if (r[`${name}_no_round`]) return 'no round';
      if (!r[`${name}_beyond_budget`]) {
        const best = r[`${name}_best_p_won`];
        if (best === null) return `none reaches ${chance}`;
        const at = r[`${name}_best_at`];
        if (at === null) return `none reaches ${chance}: no run wins`;
        const further = r[`${name}_best_at_beyond_budget`] ? 'at least ' : '';
        const where = rising ? `at goals up to ${further}${money(at)}` :
          `at loss limits from ${further}${money(at)}`;
        const needs = !rising && r.smallest_max_loss_balance_needed !== null ?
          `: a balance of at least ${money(r.smallest_max_loss_balance_needed)}` : '';
        return `at most ${percent(best)}, ${where}${needs}`;
      }
      const good = r[`${name}_known_good`];
      const bad = r[`${name}_known_bad`];
      const parts = [];
      if (good !== null) parts.push(`${rising ? 'at least' : 'at most'} ${money(good)}`);
      if (bad !== null) parts.push(`${rising ? 'below' : 'above'} ${money(bad)}`);
      return `past the budget: ${parts.length ? parts.join(', ') : 'not known'}`;
    };
    // A loss limit found above the balance: what it needs, in a line under its row, so that the
    // amounts keep their narrow column.
    const needs = (r, name) => {
      const needed = name === 'smallest_max_loss' && r[name] !== null ?
        r.smallest_max_loss_balance_needed : null;
      if (needed === null) return [];
      const tr = document.createElement('tr');
      tr.className = 'needs';
      const td = document.createElement('td');
      td.colSpan = 6;
      td.textContent = `${labelOf('progression', r.progression)} ${r.base_unit} needs a loss ` +
        `limit of ${money(r[name])}: a balance of at least ${money(needed)}.`;
      tr.append(td);
      return [tr];
    };
    const fill = (body, name) => {
      body.replaceChildren(...rows.flatMap((r) => {
        const tr = document.createElement('tr');
        const cell = (text, span = 1) => {
          const td = document.createElement('td');
          td.textContent = text;
          if (span > 1) td.colSpan = span;
          else if (/^[\u2212+\d.<>\u00a0%-]+$/.test(text)) td.className = 'num';
          tr.append(td);
        };
        const own = r.progression === input.progression && r.base_unit === input.base_unit;
        cell(labelOf('progression', r.progression) + (own ? ' (yours)' : ''));
        cell(String(r.base_unit));
        if (r.error) {
          cell(r.error, 4);
        } else if (r[name] === null) {
          cell(unanswered(r, name), 4);
          tr.cells[2].title = r[`${name}_note`];
          tr.classList.toggle('left-out', r[`${name}_beyond_budget`]);
        } else {
          cell(money(r[name]));
          cell(percent(r[`p_won_at_${name}`]));
          cell(signed(r[`expected_result_at_${name}`]));
          cell(money(r[`max_stake_at_${name}`]));
        }
        tr.classList.toggle('own', own);
        return [tr, ...needs(r, name)];
      }));
    };
    fill(goalBody, 'largest_goal');
    fill(lossBody, 'smallest_max_loss');
  }

  function showCompare() {
    const answer = answers.compare;
    const tbody = $('compare').tBodies[0];
    if (!answer.compare) {
      $('compare-note').textContent = `Not computed: ${answer.left_out}.`;
      tbody.replaceChildren();
      return Promise.resolve();
    }
    const { compare } = answer;
    const criterion = CHOICES['best-by'].find((c) => c.value === $('best-by').value) ||
      CHOICES['best-by'][0];
    const best = compare[criterion.key];
    const over = compare.rows.filter((r) => r.over_budget).length;
    const none = compare.rows.some((r) => !r.error && r.expected_spins === 0);
    $('compare-note').textContent = (best === null
      ? 'No row is best by this choice: your own setting plays no round, or no row does. ' : '') +
      (over > 0 ? `${over} ${over === 1 ? 'row is' : 'rows are'} left out: each would take ` +
        'long to compute. ' : '') +
      (none ? '"no round": the first stake of that row does not fit within the loss limit or ' +
        'the table limit.' : '');
    fillTable(tbody, compare.rows.map((r) => {
      const name = labelOf('progression', r.progression);
      if (r.error) return [name, String(r.base_unit), r.error, '', '', '', ''];
      if (r.expected_spins === 0) return [name, String(r.base_unit), 'no round', '', '', '', ''];
      return [name, String(r.base_unit), percent(r.p_won), signed(r.expected_result),
        money(r.mean_loss), money(r.max_stake), r.expected_spins.toFixed(1)];
    }));
    [...tbody.rows].forEach((tr, i) => {
      const own = compare.own !== null && compare.own.index === i;
      const isBest = best !== null && best.index === i;
      tr.classList.toggle('best', isBest);
      tr.classList.toggle('own', own);
      const marks = [own && 'yours', isBest && 'best'].filter(Boolean);
      if (marks.length) tr.cells[0].textContent += ` (${marks.join(', ')})`;
      if (compare.rows[i].over_budget) tr.classList.add('left-out');
    });
    return Promise.resolve();
  }

  // The words of a cell of the grid or of a point of a curve.
  const cellText = (c) => {
    if (c.p_won === null) return c.error || 'not playable';
    if (c.no_round) return 'no round';
    return percent(c.p_won, 1);
  };

  function showHeatmap(answer) {
    if (!answer.heatmap) {
      $('heatmap-note').textContent = `Not computed: ${answer.left_out}.`;
      return Promise.resolve();
    }
    $('heatmap-note').textContent = '';
    const { input, heatmap } = answer;
    const columns = heatmap.base_units.length;
    // Narrow cells get the chance without decimals.
    const cellPx = (plotWidth('chart-heatmap') - 20) / columns;
    const short = cellPx < 48;
    const cells = heatmap.cells.map((c) => ({ ...c, unit: String(c.base_unit),
      goalText: money(c.goal), chance: cellText(c),
      shade: c.p_won === null || c.no_round ? null : c.p_won,
      label: c.p_won === null ? '\u2013' : c.no_round ? (short ? 'no\nround' : 'no round')
        : short ? `${Math.round(100 * c.p_won)}%` : percent(c.p_won, 1),
      dark: c.p_won !== null && !c.no_round && c.p_won <= 0.5,
      chosen: c.goal === input.goal && c.base_unit === input.base_unit }));
    const drawn = [draw('chart-heatmap', {
      $schema: 'https://vega.github.io/schema/vega-lite/v6.json',
      width: 'container', height: 220, data: { name: 'cells' },
      encoding: {
        key: KEY,
        // Whole pixels for the columns: with fractional ones the fitted width can flip by a
        // pixel from one run to the next, and each flip lays the chart out twice.
        x: { field: 'unit', type: 'ordinal', title: 'base unit',
          scale: { domain: { expr: 'units' }, round: true },
          axis: { labelAngle: 0, labelOverlap: 'greedy', labelSeparation: 4 } },
        y: { field: 'goalText', type: 'ordinal', title: 'goal', scale: { domain: { expr: 'goals' } } },
      },
      layer: [
        { mark: { type: 'rect', color: '#eeeeee' } },
        { transform: [{ filter: 'datum.shade !== null' }], mark: 'rect',
          encoding: {
            color: { field: 'shade', type: 'quantitative', title: 'P(Won)',
              scale: { scheme: 'viridis', domain: [0, 1] },
              legend: { format: '.0%', orient: 'bottom', direction: 'horizontal', gradientLength: 160 } },
            tooltip: [{ field: 'goalText', title: 'goal' }, { field: 'unit', title: 'base unit' },
              { field: 'chance', title: 'P(Won)' }] } },
        { transform: [{ filter: 'datum.chosen' }],
          mark: { type: 'rect', fill: null, stroke: COLOURS.orange, strokeWidth: 4 } },
        { mark: { type: 'text', fontSize: 10, lineBreak: '\n', lineHeight: 11 },
          encoding: { text: { field: 'label' },
            color: { condition: { test: 'datum.dark', value: 'white' }, value: 'black' },
            tooltip: [{ field: 'goalText', title: 'goal' }, { field: 'unit', title: 'base unit' },
              { field: 'chance', title: 'P(Won)' }] } },
      ],
    }, { cells }, {
      // The columns in the order of the base units, the rows from the largest goal down.
      units: heatmap.base_units.map(String),
      goals: heatmap.goals.map(money).reverse(),
    })];
    showTable(() => {
      const table = $('heatmap-table');
      const head = document.createElement('tr');
      for (const text of ['goal \\ base unit', ...heatmap.base_units.map(String)]) {
        const th = document.createElement('th');
        th.textContent = text;
        head.append(th);
      }
      table.tHead.replaceChildren(head);
      fillTable(table.tBodies[0], heatmap.goals.map((g) => [money(g),
        ...heatmap.base_units.map((u) =>
          cells.find((c) => c.goal === g && c.base_unit === u).chance)]));
    });
    return Promise.all(drawn);
  }

  // The most columns in which a legend of `labels` fits in `width` pixels: all in one row where
  // it fits, fewer on a narrow phone, one at the least. A legend's entry is its symbol, a gap
  // and its label (10 px); the columns stand 10 px apart.
  function legendColumns(labels, width) {
    const entries = labels.map((label) => 16 + 4 + textWidth(label, 10));
    for (let columns = labels.length; columns > 1; columns -= 1) {
      let need = 10 * (columns - 1);
      for (let c = 0; c < columns; c += 1) {
        need += Math.max(...entries.filter((_, i) => i % columns === c));
      }
      if (need <= width) return columns;
    }
    return 1;
  }

  // The three progressions over the goal, at the player's balance, loss limit and base unit.
  function showProgressions(answer) {
    const { input, progressions } = answer;
    const curves = progressions.map((c) => ({ ...c, name: labelOf('progression', c.progression),
      chance: cellText(c) }));
    const L = levels(input);
    $('progressions-text').textContent = `At your balance of ${money(L.start)}, loss limit of ` +
      `${money(input.max_loss)} and base unit of ${input.base_unit}; your goal of ` +
      `${money(input.goal)} is marked.` + (progressions.some((c) => c.p_won === null)
        ? ' A goal missing from a line was left out: it takes long to compute.' : '');
    const drawn = draw('chart-progressions', {
      $schema: 'https://vega.github.io/schema/vega-lite/v6.json',
      width: 'container', height: 220,
      layer: [
        { data: { name: 'curves' }, transform: [{ filter: 'datum.p_won !== null' }],
          layer: [{ mark: 'line' }, { mark: { type: 'point', filled: true, opacity: 1 },
            encoding: { key: KEY } }],
          encoding: {
            x: { field: 'goal', type: 'quantitative', title: 'goal',
              scale: { domain: { expr: 'goals' } },
              axis: { labelOverlap: 'greedy', labelSeparation: 4, labelFlush: true } },
            y: { field: 'p_won', type: 'quantitative', title: 'P(Won)', axis: { format: '.0%' },
              scale: { domain: [0, 1] } },
            color: { field: 'name', type: 'nominal', title: null,
              scale: { domain: CHOICES.progression.map((c) => c.label),
                range: [COLOURS.blue, COLOURS.orange, COLOURS.green] },
              legend: { orient: 'bottom', direction: 'horizontal',
                columns: { expr: 'legendColumns' } } },
            tooltip: [{ field: 'name', title: 'progression' }, { field: 'goal', title: 'goal' },
              { field: 'chance', title: 'P(Won)' }] } },
        { data: { name: 'goal' }, mark: { type: 'rule', strokeDash: [6, 3], color: COLOURS.grey },
          encoding: { key: KEY, x: { field: 'goal', type: 'quantitative',
            scale: { domain: { expr: 'goals' } } } } },
      ],
    }, { curves, goal: [{ goal: input.goal }] }, {
      // The goals from the smallest drawn to the largest, the player's among them.
      goals: extent([input.goal, ...curves.filter((c) => c.p_won !== null).map((c) => c.goal)]),
      // The legend stands under the plot, from its left edge.
      legendColumns: legendColumns(CHOICES.progression.map((c) => c.label),
        plotWidth('chart-progressions')),
    });
    showTable(() => fillTable($('progressions-table').tBodies[0],
      curves.map((c) => [c.name, money(c.goal), c.chance])));
    return drawn;
  }

  $('settings').addEventListener('input', () => {
    showChoiceNotes();
    compute();
    linkBehind = true;
  });
  $('settings').addEventListener('submit', (event) => event.preventDefault());
  $('best-by').addEventListener('change', () => {
    writeFragment();
    if (answers.compare && answers.compare.compare) showCompare();
  });
  window.addEventListener('hashchange', () => { readFragment(); showChoiceNotes(); compute(); });
  // The bar labels and the grid's texts are chosen for the width of the charts: a new width
  // lays them out again. window.halvornRelaid settles once they are, after the last resize: a
  // resize while one is pending only puts off the layout, and the promise already handed out
  // settles with it, so that whoever waits on it is not left waiting.
  let resized = null;
  let relaid = null;  // settles the pending window.halvornRelaid
  window.addEventListener('resize', () => {
    clearTimeout(resized);
    if (!relaid) window.halvornRelaid = new Promise((resolve) => { relaid = resolve; });
    resized = setTimeout(() => {
      const settle = relaid;
      relaid = null;
      for (const id of Object.keys(widths)) delete widths[id];
      // Every chart is drawn again at the new width, its data the same or not.
      for (const id of Object.keys(drawnWith)) delete drawnWith[id];
      const again = [];
      if (answers.odds && answers.odds.odds) again.push(showOdds(answers.odds));
      if (answers.series && answers.series.input) again.push(showSeries(answers.series));
      if (answers.heatmap && answers.heatmap.heatmap) again.push(showHeatmap(answers.heatmap));
      if (answers.progressions && answers.progressions.progressions) {
        again.push(showProgressions(answers.progressions));
      }
      settle(Promise.all(again));
    }, 150);
  });
  readFragment();
  showChoiceNotes();
  compute();
})();
