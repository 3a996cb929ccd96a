import { describe, expect, it } from 'vitest';
import { TillKeyboard, type KeyLike, type TillKeyAction } from './keyboard';
import { multiplierValue } from './scanner';

/** A keyboard whose delayed actions run when `advance` passes their time. */
function rig() {
  const later: TillKeyAction[] = [];
  const timers: { at: number; fn: () => void }[] = [];
  let now = 0;
  const kb = new TillKeyboard(
    (a) => later.push(a),
    (fn, ms) => {
      const t = { at: now + ms, fn };
      timers.push(t);
      return () => timers.splice(timers.indexOf(t), 1);
    },
  );
  const actions: TillKeyAction[] = [];
  const advance = (ms: number) => {
    now += ms;
    for (const t of [...timers].filter((t) => t.at <= now)) {
      timers.splice(timers.indexOf(t), 1);
      t.fn();
    }
  };
  const press = (key: string | KeyLike, gap = 0) => {
    advance(gap);
    const e = typeof key === 'string' ? { key, code: /^\d$/.test(key) ? `Digit${key}` : undefined } : key;
    actions.push(...kb.press(e, now).actions);
  };
  const type = (text: string, gap: number) => [...text].forEach((c) => press(c, gap));
  return { kb, press, type, advance, actions, later };
}

const numpad = (d: string): KeyLike => ({ key: d, code: `Numpad${d}` });

describe('scanner bursts', () => {
  it('reads a fast burst of 5 or more ended by Enter as a scan', () => {
    const r = rig();
    r.type('2000123004567', 10);
    r.press('Enter', 10);
    r.advance(100);
    expect(r.actions).toEqual([{ kind: 'scan', code: '2000123004567' }]);
    expect(r.later).toEqual([]);
  });

  it('does not take a burst of 4 keys for a scan, nor open the search', () => {
    const r = rig();
    r.type('ABCD', 10);
    r.press('Enter', 10);
    r.advance(100);
    expect(r.actions).toEqual([]);
    expect(r.later).toEqual([]);
  });

  it('opens the search 50 ms after a letter typed by hand', () => {
    const r = rig();
    r.press('c', 500);
    r.advance(49);
    expect(r.later).toEqual([]);
    r.advance(1);
    expect(r.later).toEqual([{ kind: 'search', char: 'c' }]);
  });

  // A scanner's keys 2 ms apart, with one stall somewhere inside the code.
  it.each([
    ['after the third key', 3, 100],
    ['after the tenth key', 10, 80],
    ['before the last key', 12, 100],
  ])('keeps a burst whole across one pause %s', (_, at, pause) => {
    const r = rig();
    const code = '6130000000012';
    r.type(code.slice(0, at), 2);
    r.advance(pause - 2);
    r.type(code.slice(at), 2);
    r.press('Enter', 2);
    r.advance(200);
    expect(r.actions).toEqual([{ kind: 'scan', code }]);
    expect(r.later).toEqual([]);
  });

  it('takes the search back when the pause came right after the first key', () => {
    const r = rig();
    r.press('6', 0);
    r.advance(98);
    expect(r.later).toEqual([{ kind: 'search', char: '6' }]);
    r.type('130000000012', 2);
    r.press('Enter', 2);
    expect(r.actions).toEqual([{ kind: 'scan', code: '6130000000012', closeSearch: true }]);
  });

  it('allows only one pause in a burst', () => {
    const r = rig();
    r.type('61300', 2);
    r.advance(98);
    r.type('00000', 2);
    r.advance(98);
    r.type('012', 2);
    r.press('Enter', 2);
    expect(r.actions.filter((a) => a.kind === 'scan')).toEqual([]);
  });

  it('starts a new buffer after a pause', () => {
    const r = rig();
    r.type('12', 10);
    r.type('34567', 120);
    r.press('Enter', 10);
    expect(r.actions.filter((a) => a.kind === 'scan')).toEqual([]);
  });
});

describe('the keypad multiplier', () => {
  it('locks a number with "*" for the next addition, and clears it with a second "*"', () => {
    const r = rig();
    r.press(numpad('3'));
    expect(multiplierValue(r.kb.currentMultiplier)).toBe(3);
    r.press({ key: '*', code: 'NumpadMultiply' });
    expect(r.kb.currentMultiplier).toEqual({ pending: '', locked: 3 });
    r.type('6111111111111', 5);
    r.press('Enter', 5);
    expect(r.actions.at(-1)).toEqual({ kind: 'scan', code: '6111111111111' });
    expect(multiplierValue(r.kb.currentMultiplier)).toBe(3);
    r.press({ key: '*', code: 'NumpadMultiply' });
    expect(multiplierValue(r.kb.currentMultiplier)).toBe(1);
  });

  it('lets Backspace remove a pending digit, then undo', () => {
    const r = rig();
    r.press(numpad('1'));
    r.press(numpad('2'));
    r.press({ key: 'Backspace' });
    expect(r.kb.currentMultiplier.pending).toBe('1');
    r.press({ key: 'Backspace' });
    r.press({ key: 'Backspace' });
    r.press({ key: 'Backspace', repeat: true });
    expect(r.actions.filter((a) => a.kind === 'undo')).toHaveLength(1);
  });

  it('clears the multiplier on a short Enter or on Escape before clearing the selection', () => {
    const r = rig();
    r.press(numpad('4'));
    r.press('Enter', 100);
    expect(multiplierValue(r.kb.currentMultiplier)).toBe(1);
    r.press(numpad('4'));
    r.press({ key: 'Escape' });
    r.press({ key: 'Escape' });
    expect(r.actions.filter((a) => a.kind === 'escape')).toHaveLength(1);
  });
});

describe('till keys', () => {
  it.each([
    [{ key: '0', code: 'Digit0', altKey: true }, { kind: 'quickKey', number: 10 }],
    [{ key: '3', code: 'Numpad3', altKey: true }, { kind: 'quickKey', number: 3 }],
    [{ key: 'ArrowUp' }, { kind: 'selection', move: 'up' }],
    [{ key: 'PageDown' }, { kind: 'selection', move: 'last' }],
    [{ key: 'ArrowLeft' }, { kind: 'cart', move: -1 }],
    [{ key: ' ' }, { kind: 'scaleKeypad' }],
    [{ key: 'F10', shiftKey: true }, { kind: 'lineMenu' }],
    [{ key: 'Delete' }, { kind: 'deleteLine' }],
    [{ key: 'F9' }, { kind: 'action', action: 'action.payment' }],
    [{ key: 'd', ctrlKey: true }, { kind: 'action', action: 'action.discount' }],
    [{ key: 'f', ctrlKey: true }, { kind: 'search', char: '' }],
  ] as [KeyLike, TillKeyAction][])('%o', (key, action) => {
    const kb = new TillKeyboard(() => {});
    const hotKeys = new Map([
      ['F9', 'action.payment'],
      ['Ctrl+D', 'action.discount'],
    ]);
    expect(kb.press(key, 0, { hotKeys }).actions).toEqual([action]);
  });

  it('leaves the catalogue entry its keys, except Ctrl, Alt and function keys while it holds text', () => {
    const kb = new TillKeyboard(() => {});
    const hotKeys = new Map([['F9', 'action.payment'], ['X', 'action.odd']]);
    const ctx = { inCatalogueEntry: true, catalogueHasText: true, hotKeys };
    expect(kb.press({ key: 'Enter' }, 0, ctx).handled).toBe(false);
    expect(kb.press({ key: 'x' }, 0, ctx).handled).toBe(false);
    expect(kb.press({ key: 'F9' }, 0, ctx).actions).toEqual([{ kind: 'action', action: 'action.payment' }]);
  });
});
