// The till screen's carts and payment, mounted as the screen mounts them,
// for the checkout's tests (each mocks the core and the page around it).
import { mountHooks } from '../../test_support/hook_runner';
import { useTillCarts } from '../cart/useTillCarts';
import { useCheckout } from './checkout';

const owner = { id: 'u-1', name: 'Sami' };
const protocol = {
  ensureSession: async () => ({ id: 'ws-1', businessDate: '2027-01-03' }),
  businessDate: '2027-01-03',
  shift: { id: 'sh-1' },
};

/**
 * The till on register-main for Sami; `readOptions` answers the sales
 * options, `ensureSession` (when given) the work session.
 */
export function openTestTill(readOptions: () => Promise<unknown>, ensureSession?: () => Promise<unknown>) {
  let carts!: ReturnType<typeof useTillCarts>;
  let pay!: ReturnType<typeof useCheckout>;
  const screen = mountHooks(() => {
    carts = useTillCarts('register-main', owner);
    pay = useCheckout({
      registerId: 'register-main',
      owner,
      protocol: (ensureSession ? { ...protocol, ensureSession } : protocol) as never,
      carts,
      cash: { reload: () => undefined } as never,
      listById: new Map(),
      hasCatalogue: false,
      sounds: false,
      readOptions: readOptions as never,
      warrantiesRef: { current: {} },
      dialog: null,
      customer: null,
      setDialog: () => undefined,
      setLastChange: () => undefined,
    });
  });
  return { carts: () => carts, pay: () => pay, leave: () => screen.unmount() };
}

export { settle } from '../cart/carts_test_till';
