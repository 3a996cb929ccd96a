// The till's carts in React: the state and a ref that async steps read,
// the saved state restored once when the till opens, and the save 1 s after
// the last change (only once that load has succeeded), or at once when the
// till is left before then. No save is sent while a checkout, a direct return
// or a take-over is on its way (see `whileRecording`).
import { useCallback, useEffect, useRef, useState } from 'react';
import { callCore } from '../../data/commands';
import { logFailure } from '../../data/log';
import { refusalCode } from '../../data/refusal';
import { emptyTill, type TillCarts } from './carts';
import { fromSavedState, SAVE_DELAY_MS, savedLineCount, toSavedState, type Owner, type RegisterSessionState } from './saved_state';

export interface RestoredBanner {
  count: number;
  updatedAt: string;
}

export interface TillCartsState {
  till: TillCarts;
  /** The latest state, for steps that run across awaits. */
  current(): TillCarts;
  update(change: (till: TillCarts) => TillCarts): TillCarts;
  /** Replaces everything, as a take-over does. */
  replace(state: RegisterSessionState): void;
  /**
   * Counts the replacements: carts restored or taken over were priced
   * elsewhere, or earlier, and are priced again by what holds now.
   */
  replacements: number;
  restored: RestoredBanner | null;
  setRestored(banner: RestoredBanner | null): void;
  loaded: boolean;
  /**
   * Why the register's stored state could not be read, or null. Until a read
   * succeeds the carts on screen are not what the register holds (a sale
   * parked there, say), and nothing is saved: the screen stays blocked and
   * offers `readAgain`.
   */
  unread: unknown;
  /** Reads the register's stored state again; what it holds replaces the carts. */
  readAgain(): Promise<void>;
  /**
   * Sends a checkout or a direct return, which stores the till's state with
   * the sale, or the take-over of a held sale, which stores the moved one;
   * the till's own saves wait for its answer. A take-over that fails reloads
   * the register's state from the core before it answers.
   */
  whileRecording<T>(send: () => Promise<T>, kind?: 'take-over'): Promise<T>;
}

/**
 * `onRegisterChanged`: the core refused a save because the window is bound to
 * another register than `registerId` now; the screen reads its binding again,
 * and the till of the new register loads that register's own state.
 */
export function useTillCarts(registerId: string, owner: Owner | undefined, onRegisterChanged?: () => void): TillCartsState {
  const [till, setTill] = useState<TillCarts>(emptyTill);
  const ref = useRef(till);
  const [loaded, setLoaded] = useState(false);
  const [unread, setUnread] = useState<unknown>(null);
  // Whether the register's state was read, for the saves that run outside a
  // render (the timer, leaving the till, a held save).
  const read = useRef(false);
  const [restored, setRestored] = useState<RestoredBanner | null>(null);
  const [replacements, setReplacements] = useState(0);
  const changes = useRef(0);

  const update = useCallback((change: (t: TillCarts) => TillCarts) => {
    const next = change(ref.current);
    if (next !== ref.current) {
      ref.current = next;
      changes.current += 1;
      setTill(next);
    }
    return next;
  }, []);

  const replace = useCallback((state: RegisterSessionState) => {
    const next = fromSavedState(state);
    ref.current = next;
    changes.current += 1;
    setTill(next);
    setReplacements((n) => n + 1);
    const count = savedLineCount(state);
    setRestored(count > 0 ? { count, updatedAt: state.updatedAt } : null);
  }, []);

  const alive = useRef(true);
  const markRead = useCallback(() => {
    read.current = true;
    setUnread(null);
    setLoaded(true);
  }, []);
  const markUnread = useCallback((failure: unknown) => {
    read.current = false;
    setUnread(failure ?? 'unread');
    setLoaded(false);
  }, []);
  useEffect(() => {
    alive.current = true;
    callCore<RegisterSessionState | null>('register_load_session', { registerId })
      .then((state) => {
        if (!alive.current) return;
        // What the register holds wins over a change made meanwhile (the
        // till is blocked until now, but its cart tabs answer): dropped, it
        // would be written over by the till's next save, unseen.
        if (state) replace(state);
        markRead();
      })
      .catch((failure) => {
        logFailure('till state load failed', failure);
        if (alive.current) markUnread(failure);
      });
    return () => {
      alive.current = false;
    };
  }, [registerId, replace, markRead, markUnread]);
  // As at opening, what the register holds wins over the carts on screen;
  // when it holds nothing, the carts stand and are saved.
  const reading = useRef<Promise<void> | null>(null);
  const readAgain = useCallback(() => {
    if (reading.current) return reading.current;
    reading.current = callCore<RegisterSessionState | null>('register_load_session', { registerId })
      .then(
        (state) => {
          if (!alive.current) return;
          if (state) replace(state);
          markRead();
        },
        (failure) => {
          logFailure('till state load failed', failure);
          if (alive.current) markUnread(failure);
        },
      )
      .finally(() => {
        reading.current = null;
      });
    return reading.current;
  }, [registerId, replace, markRead, markUnread]);

  const ownerRef = useRef(owner);
  ownerRef.current = owner;
  const changedRef = useRef(onRegisterChanged);
  changedRef.current = onRegisterChanged;
  // A change not yet written: leaving the till (another screen, a pause, the
  // window closing) writes it at once instead of dropping it with the timer.
  const pending = useRef(false);
  // A checkout (or return) on its way stores the state with its cart emptied
  // in the sale's own step. A save sent meanwhile, by the timer or by leaving
  // the till, would reach the core after it and write the sold cart back, to
  // be shown and sold again when the till opens; after a take-over it would
  // write this till's empty carts over the sale just moved here. Such a save
  // is held: a failure writes it then (the unpaid cart is still the till's),
  // a success drops it (what the core stored stands; the till's next change
  // saves on). A take-over is the exception: its failure may be a lost reply
  // after the sale was moved here, and the till's empty carts written then,
  // held or by the next change, would replace it (its own register's row is
  // gone) and make the resend refused. Its held save is dropped and the till
  // shows what the core holds for its register, the moved sale if there is
  // one; only when the core holds nothing (nothing moved) is it written.
  const recording = useRef(0);
  const held = useRef(false);
  const save = useCallback(() => {
    pending.current = false;
    // Unread, the carts on screen would be written over what the register holds.
    if (!read.current) return;
    if (recording.current > 0) {
      held.current = true;
      return;
    }
    held.current = false;
    const session = toSavedState(ref.current, registerId, ownerRef.current, new Date());
    // The register named beside the state is checked against the window's:
    // these carts are never written under another register, where they would
    // sit twice (the register they came from still holds them).
    callCore('register_save_session', { session, registerId }).catch((failure) => {
      if (refusalCode(failure) === 'register.changed') changedRef.current?.();
      else logFailure('till state save failed', failure);
    });
  }, [registerId]);
  useEffect(() => {
    if (!loaded || changes.current === 0) return;
    pending.current = true;
    const timer = setTimeout(save, SAVE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [till, loaded, save]);
  useEffect(() => {
    const flush = () => {
      if (pending.current) save();
    };
    window.addEventListener('pagehide', flush);
    return () => {
      window.removeEventListener('pagehide', flush);
      flush();
    };
  }, [save]);

  const whileRecording = useCallback(
    async <T,>(send: () => Promise<T>, kind?: 'take-over'): Promise<T> => {
      recording.current += 1;
      let ok = false;
      // The core's state once a failed take-over is read back: undefined when
      // none is read (no take-over, or the read failed).
      let reloaded: RegisterSessionState | null | undefined;
      let failed: unknown;
      try {
        const reply = await send();
        ok = true;
        return reply;
      } catch (failure) {
        failed = failure;
        // Read while the saves still wait, so that none lands before it.
        if (kind === 'take-over') {
          reloaded = await callCore<RegisterSessionState | null>('register_load_session', { registerId }).catch((e) => {
            logFailure('till state load failed', e);
            return undefined;
          });
        }
        throw failure;
      } finally {
        recording.current -= 1;
        if (kind === 'take-over') {
          if (ok || reloaded !== undefined) {
            // The moved state answered, or what the core holds read back.
            if (reloaded) {
              held.current = false;
              replace(reloaded);
            }
            markRead();
          } else {
            // Neither answered: the sale may sit on this register by now, and
            // the carts on screen, written then or on the next change, would
            // replace it. Nothing is saved until a read succeeds.
            held.current = false;
            markUnread(failed);
          }
        }
        if (recording.current === 0 && held.current) {
          if (ok) held.current = false;
          else save();
        }
      }
    },
    [save, replace, registerId, markRead, markUnread],
  );

  return {
    till,
    current: () => ref.current,
    update,
    replace,
    replacements,
    restored,
    setRestored,
    loaded,
    unread,
    readAgain,
    whileRecording,
  };
}
