// What every part of the odds page shares: the palette, the look-up of an element, and the
// words of chances and amounts.
import palette from 'palette';

// Okabe and Ito's palette, which readers with any common colour-vision deficiency tell apart:
// the colours of the command line's SVG charts, put in by the page's build from
// host/sim/svg/palette.h as the module 'palette' ({blue: '#0072B2', ...}).
export const COLOURS = palette;
export const $ = (id) => document.getElementById(id);

// A chance in percent; a chance too small (or too close to 1) for the digits says so.
export function percent(p, digits = 2) {
  const least = 10 ** -digits;
  if (p > 0 && 100 * p < least / 2) return `<\u00a0${least.toFixed(digits)}\u00a0%`;
  if (p < 1 && 100 * p > 100 - least / 2) return `>\u00a0${(100 - least).toFixed(digits)}\u00a0%`;
  return `${(100 * p).toFixed(digits)}\u00a0%`;
}
export const money = (x) => x.toFixed(2);
export const signed = (x) => (x > 0 ? '+' : x < 0 ? '\u2212' : '') + Math.abs(x).toFixed(2);
export const levels = (input) => {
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
