// The till's own keys, read from every key press of its window before other
// handlers: scanner bursts, the keypad multiplier, line and cart moves,
// quick keys, the line menu and the action hot keys. Kept apart from React
// so that timing can be tested with plain numbers.
import { BURST_GAP_MS, hasMultiplier, multiplierStep, NO_MULTIPLIER, ScanBurst, type Multiplier } from './scanner';

export interface KeyLike {
  key: string;
  code?: string;
  ctrlKey?: boolean;
  altKey?: boolean;
  shiftKey?: boolean;
  metaKey?: boolean;
  repeat?: boolean;
}

export type TillKeyAction =
  /** `closeSearch`: the burst's first key had already opened the search (a pause after it); the scan takes it back. */
  | { kind: 'scan'; code: string; closeSearch?: true }
  /** A letter or digit typed by hand (or Ctrl+F, with no character): open the search (or fill the catalogue entry). */
  | { kind: 'search'; char: string }
  | { kind: 'multiplier'; multiplier: Multiplier }
  | { kind: 'quickKey'; number: number }
  | { kind: 'scaleKeypad' }
  | { kind: 'lineMenu' }
  | { kind: 'deleteLine' }
  | { kind: 'undo' }
  /** Escape with no multiplier to clear: clear the line selection. */
  | { kind: 'escape' }
  | { kind: 'selection'; move: 'up' | 'down' | 'first' | 'last' }
  | { kind: 'cart'; move: -1 | 1 }
  | { kind: 'action'; action: string };

/** "Ctrl+", "Alt+", "Shift+" in that order, then the key ("F1"…"F12", else upper-cased). */
export function keyCombo(e: KeyLike): string {
  const key = /^F\d{1,2}$/.test(e.key) ? e.key : e.key === ' ' ? 'SPACE' : e.key.toUpperCase();
  return `${e.ctrlKey ? 'Ctrl+' : ''}${e.altKey ? 'Alt+' : ''}${e.shiftKey ? 'Shift+' : ''}${key}`;
}

export interface KeyContext {
  /** The press comes from the catalogue pane's entry field. */
  inCatalogueEntry?: boolean;
  /** That field holds text. */
  catalogueHasText?: boolean;
  /** Combination → action key (the user's table merged over the defaults). */
  hotKeys?: ReadonlyMap<string, string>;
}

export interface KeyOutcome {
  actions: TillKeyAction[];
  /** The till used the key: the caller stops its default and its propagation. */
  handled: boolean;
}

const NONE: KeyOutcome = { actions: [], handled: false };
const numpadDigit = (e: KeyLike) => (e.code && /^Numpad\d$/.test(e.code) ? e.code.slice(6) : null);
const topDigit = (e: KeyLike) => (e.code && /^Digit\d$/.test(e.code) ? e.code.slice(5) : /^\d$/.test(e.key) ? e.key : null);
const plain = (e: KeyLike) => !e.ctrlKey && !e.altKey && !e.metaKey;

type Schedule = (fn: () => void, ms: number) => () => void;

/**
 * One till's key state. `emit` receives actions that come later (the
 * search opened 50 ms after a letter typed by hand).
 */
export class TillKeyboard {
  private burst = new ScanBurst();
  private multiplier: Multiplier = NO_MULTIPLIER;
  private cancelSearch: (() => void) | null = null;
  /** Start time of the burst whose first key opened the search. */
  private searchFrom = Number.NaN;

  constructor(
    private readonly emit: (action: TillKeyAction) => void,
    private readonly schedule: Schedule = (fn, ms) => {
      const t = setTimeout(fn, ms);
      return () => clearTimeout(t);
    },
  ) {}

  get currentMultiplier(): Multiplier {
    return this.multiplier;
  }

  /** After each addition both the pending and the locked number go. */
  resetMultiplier(): void {
    this.multiplier = NO_MULTIPLIER;
  }

  private setMultiplier(next: Multiplier): KeyOutcome {
    if (next === this.multiplier) return { actions: [], handled: true };
    this.multiplier = next;
    return { actions: [{ kind: 'multiplier', multiplier: next }], handled: true };
  }

  private stopSearch(): void {
    this.cancelSearch?.();
    this.cancelSearch = null;
  }

  /** One key press at `time` (ms): when the key was pressed (the event's time stamp), not when it is handled. */
  press(e: KeyLike, time: number, ctx: KeyContext = {}): KeyOutcome {
    const hot = ctx.hotKeys?.get(keyCombo(e));
    if (ctx.inCatalogueEntry) {
      // The field keeps its keys; with text in it only Ctrl, Alt and function keys reach the hot keys.
      const special = e.ctrlKey || e.altKey || /^F\d{1,2}$/.test(e.key);
      if (e.altKey && !e.ctrlKey && topDigit(e) !== null) return this.quickKey(e);
      if (hot && (special || !ctx.catalogueHasText)) return { actions: [{ kind: 'action', action: hot }], handled: true };
      return NONE;
    }

    if (e.key === 'Enter' && plain(e) && !e.shiftKey) {
      this.stopSearch();
      const opened = this.searchFrom === this.burst.startTime;
      const code = this.burst.enter();
      this.searchFrom = Number.NaN;
      if (code) return { actions: [opened ? { kind: 'scan', code, closeSearch: true } : { kind: 'scan', code }], handled: true };
      return hasMultiplier(this.multiplier) ? this.setMultiplier(NO_MULTIPLIER) : NONE;
    }

    const pad = numpadDigit(e);
    if (pad !== null && plain(e)) return this.setMultiplier(multiplierStep(this.multiplier, { kind: 'digit', digit: pad }));
    if ((e.key === '*' || e.code === 'NumpadMultiply') && plain(e)) return this.setMultiplier(multiplierStep(this.multiplier, { kind: 'star' }));
    if (e.key === 'Backspace') {
      if (this.multiplier.pending !== '') return this.setMultiplier(multiplierStep(this.multiplier, { kind: 'backspace' }));
      if (e.repeat || !plain(e) || e.shiftKey) return NONE;
      return { actions: [{ kind: 'undo' }], handled: true };
    }
    if (e.key === 'Escape' && plain(e)) {
      if (hasMultiplier(this.multiplier)) return this.setMultiplier(NO_MULTIPLIER);
      return { actions: [{ kind: 'escape' }], handled: true };
    }
    if (plain(e) && !e.shiftKey) {
      const move =
        e.key === 'ArrowUp' ? 'up' : e.key === 'ArrowDown' ? 'down' : e.key === 'PageUp' ? 'first' : e.key === 'PageDown' ? 'last' : null;
      if (move) return { actions: [{ kind: 'selection', move }], handled: true };
      if (e.key === 'ArrowLeft' || e.key === 'ArrowRight') return { actions: [{ kind: 'cart', move: e.key === 'ArrowLeft' ? -1 : 1 }], handled: true };
    }
    if (e.altKey && !e.ctrlKey && (topDigit(e) !== null || pad !== null)) return this.quickKey(e);
    if (e.key === ' ' && plain(e) && !this.burst.bursting) {
      this.stopSearch();
      return { actions: [{ kind: 'scaleKeypad' }], handled: true };
    }
    if (e.key === 'ContextMenu' || (e.key === 'F10' && e.shiftKey && !e.ctrlKey && !e.altKey)) return { actions: [{ kind: 'lineMenu' }], handled: true };
    if (e.key === 'Delete' && plain(e) && !e.shiftKey) return { actions: [{ kind: 'deleteLine' }], handled: true };
    if (hot) return { actions: [{ kind: 'action', action: hot }], handled: true };
    if (e.ctrlKey && !e.altKey && !e.shiftKey && e.key.toLowerCase() === 'f') {
      this.stopSearch();
      return { actions: [{ kind: 'search', char: '' }], handled: true };
    }

    if (e.key.length === 1 && plain(e)) {
      const continues = this.burst.key(e.key, time);
      if (continues) {
        // Part of a scan: the letter that started it must not open the search.
        this.stopSearch();
        return { actions: [], handled: true };
      }
      if (/^[\p{L}\d]$/u.test(e.key)) {
        this.stopSearch();
        const char = e.key;
        const from = this.burst.startTime;
        this.cancelSearch = this.schedule(() => {
          this.cancelSearch = null;
          this.searchFrom = from;
          this.emit({ kind: 'search', char });
        }, BURST_GAP_MS);
        return { actions: [], handled: true };
      }
    }
    return NONE;
  }

  private quickKey(e: KeyLike): KeyOutcome {
    const d = Number(topDigit(e) ?? numpadDigit(e));
    return { actions: [{ kind: 'quickKey', number: d === 0 ? 10 : d }], handled: true };
  }

  dispose(): void {
    this.stopSearch();
  }
}
