// The page's fields and the choices of its menus: what the engine is asked, and where its
// messages about a field are shown.
import engineChoices from 'choices';
import { $ } from './basics.js';

const FIELDS = ['balance', 'goal', 'max-loss', 'base-unit', 'progression', 'rule', 'table-limit',
  'base-units', 'series', 'seconds-per-round', 'minutes-to-play', 'target-chance'];
// Fields the odds of the setting itself do not need: an error in one leaves out only what
// needs it.
export const SECONDARY = ['base-units', 'series', 'seconds-per-round', 'minutes-to-play',
  'target-chance'];
// Fields that one part alone checks: only that part's answer says whether they are good.
const CHECKED_BY = { 'target-chance': 'target' };
// The choices of the menus: the value the engine takes and the label the player reads. A link
// or a field may give either. Those of the rule and the progression are the engine's own,
// which the page's build asks of it (the module 'choices').
export const CHOICES = {
  ...engineChoices,
  'best-by': [
    { value: 'p_won_within_own_loss', label: 'highest chance at no more expected loss than yours',
      key: 'best_by_p_won_within_own_loss' },
    { value: 'loss_within_own_p_won', label: 'smallest expected loss at no less chance than yours',
      key: 'best_by_loss_within_own_p_won' },
    { value: 'p_won', label: 'highest chance of winning', key: 'best_by_p_won' },
    { value: 'expected_result', label: 'smallest expected loss', key: 'best_by_expected_result' },
  ],
};
// One plain line for each choice of the menus of the rule and the progression, in the menus'
// order, shown beside the menu for the choice made. A stake is counted in base units on each
// number.
const CHOICE_NOTES = {
  rule: [
    'Bets on the numbers of the three groups that did not come up in the recent results.',
    'Bets on the numbers of the three groups that came up in the recent results.',
  ],
  progression: [
    'After each loss the stake doubles: 1, 2, 4, 8, 16 ... base units a number; a win that ' +
      'brings the balance back to its high starts again at 1.',
    'After each loss the stake doubles and one base unit is added: 1, 3, 7, 15, 31 ... base ' +
      'units a number; a win that brings the balance back to its high starts again at 1.',
    'After each loss the stake is the sum of the two before it: 1, 1, 2, 3, 5, 8 ... base ' +
      'units a number, the slowest to grow; a win that brings the balance back to its high ' +
      'starts again at 1.',
  ],
};
export function showChoiceNotes() {
  for (const id of Object.keys(CHOICE_NOTES)) {
    const at = CHOICES[id].findIndex((c) => c.value === choiceValue(id, $(id).value));
    $(`${id}-note`).textContent = CHOICE_NOTES[id][at] || '';
  }
}
export const LINK_KEYS = [...FIELDS, 'best-by'];
export const labelOf = (id, value) => (CHOICES[id].find((c) => c.value === value) || { label: value }).label;
// The value a choice's value or label names; the text itself when it names none.
export function choiceValue(id, text) {
  const t = text.trim();
  const found = CHOICES[id].find((c) => c.value === t || c.label === t) ||
    CHOICES[id].find((c) => c.value.toLowerCase() === t.toLowerCase() ||
      c.label.toLowerCase() === t.toLowerCase());
  return found ? found.value : t;
}

export function request() {
  const r = {};
  for (const id of FIELDS) r[id] = CHOICES[id] ? choiceValue(id, $(id).value) : $(id).value;
  return r;
}

export function showFieldErrors(errors, part) {
  for (const id of FIELDS) {
    if (CHECKED_BY[id] && CHECKED_BY[id] !== part) continue;
    const message = errors[id] || '';
    $(`${id}-error`).textContent = message;
    if (message) $(id).setAttribute('aria-invalid', 'true');
    else $(id).removeAttribute('aria-invalid');
  }
}
