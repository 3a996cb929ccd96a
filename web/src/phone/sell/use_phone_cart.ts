// The phone's carts as the sell screen holds them: the current cart and the
// parked ones, kept in local storage. The cart is written out at most every
// 250 ms while it changes (a scan burst writes it a few times, not once per
// code), and at once when the page goes away and for what a checkout
// depends on.
import { useCallback, useEffect, useRef, useState } from 'react';
import { randomUuid } from '../../data/new_id';
import { emptyCart, readCarts, saveCarts, type PhoneCart, type PhoneCarts } from './sell_rules';

const CART_SAVE_MS = 250;

export function usePhoneCarts() {
  const [carts, setCarts] = useState<PhoneCarts>(readCarts);
  // The carts as last set, for changes made before the next render.
  const latest = useRef(carts);
  latest.current = carts;
  const pendingSave = useRef<PhoneCarts | undefined>(undefined);
  const saveTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const flushSave = useCallback(() => {
    clearTimeout(saveTimer.current);
    saveTimer.current = undefined;
    const pending = pendingSave.current;
    pendingSave.current = undefined;
    if (pending) saveCarts(pending);
  }, []);
  useEffect(() => {
    const hidden = () => document.visibilityState === 'hidden' && flushSave();
    window.addEventListener('pagehide', flushSave);
    document.addEventListener('visibilitychange', hidden);
    return () => {
      window.removeEventListener('pagehide', flushSave);
      document.removeEventListener('visibilitychange', hidden);
      flushSave();
    };
  }, [flushSave]);

  const setAll = useCallback(
    (all: PhoneCarts, now = false) => {
      latest.current = all;
      setCarts(all);
      pendingSave.current = all;
      if (now) flushSave();
      else saveTimer.current ??= setTimeout(flushSave, CART_SAVE_MS);
    },
    [flushSave],
  );

  /**
   * The current cart replaced; `now` writes it out at once. Given a function,
   * the cart is made from the one last set, not the one of the last render:
   * a code whose look-up ends after another's adds to what that one added.
   */
  const change = useCallback(
    (next: PhoneCart | ((current: PhoneCart) => PhoneCart), now = false) =>
      setAll({ ...latest.current, current: typeof next === 'function' ? next(latest.current.current) : next }, now),
    [setAll],
  );

  /** The current cart, when not empty, moved to the parked list. */
  const park = useCallback(() => {
    const { current, parked } = latest.current;
    if (current.items.length === 0) return false;
    setAll({ current: emptyCart(), parked: [...parked, { ...current, id: `cart-${randomUuid()}`, parkedAt: new Date().toISOString() }] }, true);
    return true;
  }, [setAll]);

  /** A parked cart made current; the current one, when not empty, parked in its place. */
  const resume = useCallback(
    (id: string) => {
      const { current, parked } = latest.current;
      const chosen = parked.find((p) => p.id === id);
      if (!chosen) return false;
      const rest = parked.filter((p) => p.id !== id);
      const kept = current.items.length > 0 ? [...rest, { ...current, id: `cart-${randomUuid()}`, parkedAt: new Date().toISOString() }] : rest;
      const { id: _id, parkedAt: _at, ...resumed } = chosen;
      setAll({ current: { ...resumed, attemptId: undefined }, parked: kept }, true);
      return true;
    },
    [setAll],
  );

  const drop = useCallback((id: string) => setAll({ ...latest.current, parked: latest.current.parked.filter((p) => p.id !== id) }, true), [setAll]);

  return { carts, cart: carts.current, change, park, resume, drop };
}
