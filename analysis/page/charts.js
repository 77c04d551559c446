// The charts: each embedded once and handed new data at each change, at the width of its
// container; the panels of the final-balance chart with their labels and levels.
import { $, COLOURS, percent } from './basics.js';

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
// Each chart's view, embedded once from its description; later data goes into the view.
const views = {};
// The last update of each chart: a newer one waits for it, so that two never run at once.
const updates = {};
// What each chart was last asked to draw: its data and signals, as JSON.
export const drawnWith = {};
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
export const KEY = { field: 'key' };
export const extent = (values) => [Math.min(...values), Math.max(...values)];
// Draws chart `id` from its description with `data` (a data set's rows by its name) and
// `signals` (a value by its name: the scales' domains, which the page knows from the answer).
// A domain given is a domain the chart need not find in its data at each change: each data
// set a scale would look through costs the chart's dataflow a chain of operators.
//
// A chart asked to draw what it was last asked to draw is left as it is: a change of the
// balance alone, say, moves the final balances but none of the chances, and the chart of
// each would only be drawn again the same.
export function draw(id, description, data, signals = {}) {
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
export const widths = {};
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
export const plotWidth = (id) => Math.max(100, (widths[id] || $(id).clientWidth) - AXIS_PX);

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

export function panel(id, bars, marks, heading, empty) {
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

// The most columns in which a legend of `labels` fits in `width` pixels: all in one row where
// it fits, fewer on a narrow phone, one at the least. A legend's entry is its symbol, a gap
// and its label (10 px); the columns stand 10 px apart.
export function legendColumns(labels, width) {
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

