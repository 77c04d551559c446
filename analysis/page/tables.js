// The tables: filled in place, and those of the parts without a chart (the ladder and the
// percentiles, the target, the comparison).
import { $, money, percent, signed } from './basics.js';
import { answers } from './jobs.js';
import { CHOICES, labelOf } from './settings.js';


// Fills a table body with `rows` of cell texts. The rows and cells already there are kept and
// only their texts and classes set (a text that is the same is left alone), so that a change
// of input does not make the browser style and lay out a new table each time.
export function fillTable(tbody, rows) {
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

// The losing-streak ladder with the round that stops it, and the percentiles and risk of the
// final balance for one run and for the series, when the engine gives them. `seriesAnswer` is
// the series part's answer, or nothing while it is being computed.
export function showExtras(odds, seriesAnswer, input) {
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
  const rows = levelsOf.map((k) => [`${k}\u00a0% end at or below`, amount(q[k]), column(series, k)]);
  rows.push(['Value at risk (95\u00a0%)', amount(odds.var95), series ? amount(series.var95) : '\u2013']);
  rows.push(['Average loss of the worst 5\u00a0%', amount(odds.cvar95),
    series ? amount(series.cvar95) : '\u2013']);
  fillTable($('percentiles').tBodies[0], rows);
  // The losses below the balance that the 5 % figures miss, in the engine's own words.
  const tails = [odds.tail_note, series && series.tail_note].filter((t) => t);
  $('percentiles-tail').hidden = tails.length === 0;
  // A figure and its per cent sign stay on one line, on a phone too.
  $('percentiles-tail').textContent = tails.join(' ').replace(/(\d) %/g, '$1\u00a0%');
  $('percentiles-series-heading').textContent = series ? `balance + total of ${series.n} runs` :
    'A series';
  $('percentiles-text').textContent = `From the exact distribution, starting from the balance ` +
    `of ${money(input.balance)}: a percentile is the smallest final balance that at least that ` +
    'share of runs ends at or below. The value at risk is how far the 5\u00a0% percentile lies ' +
    'below the balance; the average loss of the worst 5\u00a0% is the balance minus the ' +
    'average final balance of the worst 5\u00a0% of runs (below 0 when even they end ahead). ' +
    (series ? `The series column is for the balance plus the total of a series of ` +
      `${series.n} runs, and its worst 5\u00a0% are the worst 5\u00a0% of series.`
      : seriesAnswer ? 'The series column needs a good number of runs in a series.'
        : 'The series column is being computed.');
}

// What the target chance needs: for each progression and candidate base unit, the largest
// goal at the player's loss limit and the smallest loss limit at the player's goal. A row
// without an answer says why: no amount reaches the chance, or the search ran out of budget.
export function showTarget(answer) {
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
    notes.push('A best chance holds as far as the chance stays within 0.01\u00a0% of it.');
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

export function showCompare() {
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

