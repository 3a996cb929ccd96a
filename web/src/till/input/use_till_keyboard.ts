// The React side of the till's keys: one capture listener on the window.
import { useEffect, useRef, useState } from 'react';
import { TillKeyboard, type TillKeyAction } from './keyboard';
import { NO_MULTIPLIER, type Multiplier } from './scanner';

/** Mark the catalogue pane's entry field with this attribute: it counts as the till's own. */
export const CATALOGUE_ENTRY_ATTRIBUTE = 'data-till-catalogue-entry';

export interface TillKeyboardOptions {
  /** False while the day or work session is not open, or the screen is not shown. */
  enabled: boolean;
  /** A locked till ignores every key. */
  locked: boolean;
  /** Combination → action key. */
  hotKeys: ReadonlyMap<string, string>;
  /** True while a till dialog of the screen is open (asks and dialogs are also found in the page). */
  dialogOpen?: () => boolean;
  onAction: (action: TillKeyAction) => void;
}

function isTextField(target: EventTarget | null): target is HTMLElement {
  if (!(target instanceof HTMLElement)) return false;
  const tag = target.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || target.isContentEditable;
}

// The guided tours' prompt and step panel ([data-guide-aside]) stand beside
// the page and leave its keys alone.
function pageDialogOpen(): boolean {
  return document.querySelector('[role="dialog"]:not([data-guide-aside]), [data-kr-question]') !== null;
}

/**
 * Listens while mounted. Returns the multiplier to show in its badge and a
 * reset to call after each addition.
 */
export function useTillKeyboard(options: TillKeyboardOptions): { multiplier: Multiplier; resetMultiplier: () => void } {
  const latest = useRef(options);
  latest.current = options;
  const [multiplier, setMultiplier] = useState<Multiplier>(NO_MULTIPLIER);
  const keyboard = useRef<TillKeyboard | null>(null);

  useEffect(() => {
    const deliver = (action: TillKeyAction) => {
      if (action.kind === 'multiplier') setMultiplier(action.multiplier);
      else latest.current.onAction(action);
    };
    const kb = new TillKeyboard((a) => {
      const o = latest.current;
      if (o.enabled && !o.locked && !(o.dialogOpen?.() ?? false) && !pageDialogOpen()) deliver(a);
    });
    keyboard.current = kb;
    const onKey = (e: KeyboardEvent) => {
      const o = latest.current;
      if (o.locked) {
        // Keys do nothing on a locked till, except what its unlock field takes.
        if (!isTextField(e.target)) e.preventDefault();
        return;
      }
      if (!o.enabled || (o.dialogOpen?.() ?? false) || pageDialogOpen()) return;
      const inCatalogueEntry = e.target instanceof HTMLElement && e.target.hasAttribute(CATALOGUE_ENTRY_ATTRIBUTE);
      if (isTextField(e.target) && !inCatalogueEntry) return;
      // The event's own time stamp: a busy page handles keys late, and in
      // bunches, but a scanner's keys were still pressed milliseconds apart.
      const outcome = kb.press(e, e.timeStamp, {
        inCatalogueEntry,
        catalogueHasText: inCatalogueEntry && (e.target as HTMLInputElement).value !== '',
        hotKeys: o.hotKeys,
      });
      if (outcome.handled) {
        e.preventDefault();
        e.stopPropagation();
      }
      outcome.actions.forEach(deliver);
    };
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      kb.dispose();
      keyboard.current = null;
    };
  }, []);

  const resetMultiplier = useRef(() => {
    keyboard.current?.resetMultiplier();
    setMultiplier(NO_MULTIPLIER);
  }).current;
  return { multiplier, resetMultiplier };
}
