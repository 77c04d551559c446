// The odds page: reads the fields (or the URL fragment), asks the engine for the odds, the
// comparison, the grid of chances and the target, each part in a worker of its own so that the
// parts run side by side (as many at once as the machine has cores to spare, the charts' parts
// first, so that the charts never wait for the tables' longer searches), and shows them as
// text, tables and charts. Every figure comes from the engine, the bars of the final-balance
// chart included; these scripts only lay them out. The comparison and the target report each
// row as it is done, and the status line shows how far each part has got. window.halvornResult
// holds what the engine answered (the object the download gives), and
// document.body.dataset.state says "done" or "error" once a computation has ended and its
// charts are drawn. window.halvornChartsTiming is the time from the input to the last
// chart drawn, window.halvornTiming to the last part shown.
//
// Each chart is embedded once; a change of input hands the chart its new data
// (view.data(...).runAsync()), so a change draws each chart once and builds nothing anew, and
// the charts whose answers come in together are drawn together, in one task.
//
// This module starts it all: it computes at each change of the fields or of the link, and lays
// the charts out again at a new width.
import { $ } from './basics.js';
import { drawnWith, widths } from './charts.js';
import { answers, compute } from './jobs.js';
import { linkChanged, readFragment, writeFragment } from './link.js';
import { showHeatmap, showOdds, showProgressions, showSeries } from './parts.js';
import { showChoiceNotes } from './settings.js';
import { showCompare } from './tables.js';

$('settings').addEventListener('input', () => {
  showChoiceNotes();
  compute();
  linkChanged();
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
