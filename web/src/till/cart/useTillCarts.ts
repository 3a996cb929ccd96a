// The till's carts in React: the state and a ref that async steps read,
// the saved state restored once when the till opens, and the save 1 s after
// the last change (only once that first load has finished, even failed), or
// at once when the till is left before then.
import { useCallback, useEffect, useRef, useState } from 'react';
import { callCore } from '../../data/commands';
import { logFailure } from '../../data/log';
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
  restored: RestoredBanner | null;
  setRestored(banner: RestoredBanner | null): void;
  loaded: boolean;
}

export function useTillCarts(registerId: string, owner: Owner | undefined): TillCartsState {
  const [till, setTill] = useState<TillCarts>(emptyTill);
  const ref = useRef(till);
  const [loaded, setLoaded] = useState(false);
  const [restored, setRestored] = useState<RestoredBanner | null>(null);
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
    const count = savedLineCount(state);
    setRestored(count > 0 ? { count, updatedAt: state.updatedAt } : null);
  }, []);

  useEffect(() => {
    let alive = true;
    callCore<RegisterSessionState | null>('register_load_session', { registerId })
      .then((state) => {
        // Changes made while loading win over the stored state.
        if (!alive || !state || changes.current > 0) return;
        replace(state);
      })
      .catch((failure) => logFailure('till state load failed', failure))
      .finally(() => alive && setLoaded(true));
    return () => {
      alive = false;
    };
  }, [registerId, replace]);

  const ownerRef = useRef(owner);
  ownerRef.current = owner;
  // A change not yet written: leaving the till (another screen, a pause, the
  // window closing) writes it at once instead of dropping it with the timer.
  const pending = useRef(false);
  const save = useCallback(() => {
    pending.current = false;
    const session = toSavedState(ref.current, registerId, ownerRef.current, new Date());
    callCore('register_save_session', { session }).catch((failure) => logFailure('till state save failed', failure));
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

  return { till, current: () => ref.current, update, replace, restored, setRestored, loaded };
}
