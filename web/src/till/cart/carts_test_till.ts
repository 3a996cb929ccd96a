// The till's carts alone, mounted as the screen mounts them, for the carts'
// tests (each mocks the core and the page around them).
import { vi } from 'vitest';
import { mountHooks } from '../../test_support/hook_runner';
import { useTillCarts } from './useTillCarts';

/** The carts of `registerId` for Sami. */
export function openTestCarts(registerId = 'register-main', onRegisterChanged?: () => void) {
  let carts!: ReturnType<typeof useTillCarts>;
  const screen = mountHooks(() => {
    carts = useTillCarts(registerId, { id: 'u-1', name: 'Sami' }, onRegisterChanged);
  });
  return { carts: () => carts, leave: () => screen.unmount() };
}

/** Runs the timers' due work until `ok` holds. */
export const settle = async (ok: () => boolean) => {
  while (!ok()) await vi.advanceTimersByTimeAsync(0);
};
