// The jobs and their workers: each part, or a share of a split part, computed in a worker of
// its own, the answers gathered into parts, and each part shown as it is answered; the end of
// a computation, with what it leaves for the download and the tests.
import engineChoices from 'choices';
import { $ } from './basics.js';
import { catchUpLink } from './link.js';
import { showHeatmap, showOdds, showProgressions, showSeries } from './parts.js';
import { SECONDARY, request, showFieldErrors } from './settings.js';
import { showCompare, showTarget } from './tables.js';

const PARTS = ['odds', 'series', 'compare', 'heatmap', 'progressions', 'target'];
// The parts whose answers are drawn as charts.
const CHART_PARTS = ['odds', 'series', 'heatmap', 'progressions'];
// The parts split between workers, so that the longest charts' work runs side by side: the
// progressions one curve each (the menu's order is the curves' order), the grid a third of
// its rows each; and how the answers of a part's jobs make the part's answer.
const GRID_JOBS = 3;
const SPLIT = {
  progressions: {
    extras: engineChoices.progression.map((c) => ({ curves: c.value })),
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
const workerSource = $('worker-source').textContent;
// Each part's worker, kept from one computation to the next ({worker, busy, since: when its
// job was posted, job: the computation it was posted for}): an idle one
// has its engine compiled and ready.
const workers = {};
// The request of the current computation, and its jobs not yet started.
let asked = null;
let waiting = [];
let computation = 0;
export let answers = {};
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

function showProgress() {
  const parts = PARTS.map((p) => {
    if (answers[p]) return `${PART_NAMES[p]} done`;
    const rows = rowsDone[p];
    return rows ? `${PART_NAMES[p]} ${rows.done} of ${rows.total} rows` : `${PART_NAMES[p]} \u2026`;
  });
  $('status').textContent = `Computing: ${parts.join(', ')}`;
}

export function compute() {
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
export function showTable(show) {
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

