// The link: the URL fragment carries every field, so that a link shows the same view.
import { $ } from './basics.js';
import { CHOICES, LINK_KEYS, choiceValue } from './settings.js';

// The fragment holds every field and "Best by" as key=value pairs, so a link carries the
// whole view. A choice may be given by its value or its label; a key the page does not know
// is named in a note.
export function readFragment() {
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

export function writeFragment() {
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
// An input changed: the link is written once the change's charts are drawn.
export function linkChanged() {
  linkBehind = true;
}
export function catchUpLink() {
  if (linkBehind) writeFragment();
}
