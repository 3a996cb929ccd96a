// The rules of the "Commandes" section: which buttons may be hidden, how a
// key press becomes a combination, which combinations the till accepts, and
// what assigning one does to the action that had it.
import { keyCombo } from '../../till/input/keyboard';
import { effectiveHotkeys } from '../settings_doc';

/** The till keeps at least this many action buttons visible. */
export const MIN_VISIBLE_ACTIONS = 6;

/** Whether the action's button may be hidden: only while more than 6 buttons are visible. */
export function canHide(actions: readonly string[], hidden: readonly string[]): boolean {
  const visible = actions.filter((a) => !hidden.includes(a)).length;
  return visible > MIN_VISIBLE_ACTIONS;
}

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey?: boolean;
}

const MODIFIERS = new Set(['Control', 'Alt', 'Shift', 'Meta', 'AltGraph', 'CapsLock', 'OS']);
const FUNCTION_KEY = /^F([1-9]|1[0-9]|2[0-4])$/;

export type Capture = { kind: 'ignore' } | { kind: 'remove' } | { kind: 'refused'; combo: string } | { kind: 'set'; combo: string };

/**
 * What the next key press does while capturing: modifier keys alone are
 * ignored; Backspace alone removes the combination; a plain letter, digit
 * or "*" is refused, since the scanner and the search type them.
 */
export function capture(e: KeyPress): Capture {
  if (MODIFIERS.has(e.key)) return { kind: 'ignore' };
  const modified = e.ctrlKey || e.altKey || e.shiftKey;
  if (e.key === 'Backspace' && !modified) return { kind: 'remove' };
  const combo = keyCombo(e);
  if (modified || FUNCTION_KEY.test(e.key)) return { kind: 'set', combo };
  if (e.key === '*' || /^[\p{L}\p{N}]$/u.test(e.key)) return { kind: 'refused', combo };
  return { kind: 'set', combo };
}

/**
 * Gives `combo` to `action`. Another action that had it (by default or by
 * choice) loses it: its custom entry becomes "" (none).
 */
export function assignHotkey(
  custom: Readonly<Record<string, string>>,
  action: string,
  combo: string,
): { custom: Record<string, string>; takenFrom?: string } {
  const effective = effectiveHotkeys(custom);
  const takenFrom = Object.keys(effective).find((a) => a !== action && effective[a] === combo);
  const next = { ...custom, [action]: combo };
  if (takenFrom) next[takenFrom] = '';
  return { custom: next, takenFrom };
}

/** Moves a basket column one place left (−1) or right (1) in the full order. */
export function moveColumn(order: readonly string[], column: string, step: -1 | 1): string[] {
  const out = [...order];
  const at = out.indexOf(column);
  const to = at + step;
  if (at < 0 || to < 0 || to >= out.length) return out;
  [out[at], out[to]] = [out[to], out[at]];
  return out;
}
