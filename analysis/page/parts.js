// The parts drawn as charts: the odds with the final balances and the duration, the series,
// the grid of chances and the progressions, each with its text and its folded table.
import { $, COLOURS, levels, money, percent, signed } from './basics.js';
import { KEY, draw, extent, legendColumns, panel, plotWidth } from './charts.js';
import { answers, showTable } from './jobs.js';
import { CHOICES, labelOf } from './settings.js';
import { fillTable, showExtras } from './tables.js';


export function showOdds(answer) {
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
    `${percent(host.high, 1)} 95\u00a0% of the time. The live game above wins ${liveWon}: the ` +
    'simulator bets one group of six numbers with a progression table of its own, not your ' +
    'progression, 18 numbers and the table limit.';
  drawn.push(showDuration(odds, input, noRound));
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

// The outcomes of the duration chart: the name, the key of its chance by spin, its colour.
const DURATION_OUTCOMES = [['Won', 'p_won', COLOURS.blue], ['Lost', 'p_lost', COLOURS.vermillion],
  ['Table Limit', 'p_table_limit', COLOURS.orange], ['Tied', 'p_tied', COLOURS.grey]];

// How long a run lasts: the chance that it is over by each spin, by outcome, as a chart and a
// table. Where no round is played, every run ends before its first spin: the chart and its
// table say "no round", as the final balances' do, rather than draw a line of 100 % at spin 0.
function showDuration(odds, input, noRound) {
  const points = noRound ? [] : odds.by_spin || [];
  const last = points[points.length - 1];
  // An outcome no run ends with has no line, nor an entry in the legend.
  const outcomes = DURATION_OUTCOMES.filter(([, key]) => last && last[key] > 0);
  const rows = points.flatMap((p) => outcomes.map(([what, key]) => ({ spin: p.spin, what,
    p: p[key] })));
  const seconds = input.seconds_per_round;
  $('duration-text').textContent = noRound ? 'No round is played: every run ends on the ' +
    'balance before its first spin, so there is no duration to show.' :
    !odds.by_spin ? `Not shown: ${odds.by_spin_note}.` :
    `The chance that a run is over by each spin, by how it ends, from the exact chances of ` +
    `every state spin by spin, until less than one run in a billion is still playing (spin ` +
    `${last.spin}${seconds === null ? '' : `, ${((last.spin * seconds) / 60).toFixed(0)} min ` +
    `at ${seconds} s a round`}).`;
  showTable(() => fillTable($('duration-table').tBodies[0], noRound
    ? [['no round', '', '', '', '', '']] : points.filter((p, i) =>
      i === points.length - 1 ||
      [1, 2, 5].includes(p.spin / 10 ** Math.floor(Math.log10(p.spin || 1))))
      .map((p) => [String(p.spin), percent(p.p_won), percent(p.p_lost), percent(p.p_table_limit),
        percent(p.p_tied), percent(Math.max(0, 1 - p.p_won - p.p_lost - p.p_table_limit -
          p.p_tied - p.p_overflow))])));
  return draw('chart-duration', {
    $schema: 'https://vega.github.io/schema/vega-lite/v6.json',
    width: 'container', height: 220,
    encoding: {
      x: { field: 'spin', type: 'quantitative', title: 'spins played',
        scale: { domain: { expr: 'spins' } },
        axis: { tickMinStep: 1, labelOverlap: 'greedy', labelFlush: true } },
      y: { field: 'p', type: 'quantitative', title: 'runs over by then', axis: { format: '.0%' },
        scale: { domain: [0, 1] } },
    },
    layer: [
      // Each outcome keeps its colour from one change to the next; the legend names those
      // drawn (signal ended), and has no title without them.
      { data: { name: 'duration' }, mark: 'line',
        encoding: {
          color: { field: 'what', type: 'nominal', title: 'ended',
            scale: { domain: DURATION_OUTCOMES.map(([what]) => what),
              range: DURATION_OUTCOMES.map(([, , c]) => c) },
            legend: { orient: 'bottom', direction: 'horizontal', values: { expr: 'ended' },
              titleOpacity: { expr: 'length(ended) > 0 ? 1 : 0' } } },
          tooltip: [{ field: 'spin', title: 'spins' }, { field: 'what' },
            { field: 'p', format: '.4%', title: 'chance' }],
        } },
      // Where no round is played, the words in the middle of the empty plot.
      { data: { name: 'note' }, mark: { type: 'text', fontSize: 10 },
        encoding: { text: { field: 'text' } } },
    ],
    // Without the chances (a game too long to walk), empty axes under the text that says so.
  }, { duration: rows, note: noRound ? [{ spin: 0.5, p: 0.5, text: 'no round' }] : [] }, {
    spins: points.length ? [0, Math.max(1, last.spin)] : [0, 1],
    ended: outcomes.map(([what]) => what),
  });
}

// The series of runs: its chart, its table, and the series column of the percentiles.
export function showSeries(answer) {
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
// The words of a cell of the grid or of a point of a curve.
const cellText = (c) => {
  if (c.p_won === null) return c.error || 'not playable';
  if (c.no_round) return 'no round';
  return percent(c.p_won, 1);
};

export function showHeatmap(answer) {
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
// The three progressions over the goal, at the player's balance, loss limit and base unit.
export function showProgressions(answer) {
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
