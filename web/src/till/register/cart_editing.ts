// Lines in and out of the cart: the removed-lines journal, taking a line out
// (a right of its own), adding an article (with the dialogs a service, a
// tracked unit or a repeated serial call for), and a repair ticket handed
// over from the repairs tab.
import { useCallback, useEffect, useRef } from 'react';
import { callCore, invokeAsSignedIn } from '../../data/commands';
import type { Product } from '../../data/catalog_types';
import { PAGE_EVENTS, sendPageEvent } from '../../data/page_events';
import { logFailure } from '../../data/log';
import { isRightRefusal } from '../line_removal';
import { useT } from '../../i18n/LanguageProvider';
import type { Permissions } from '../../shell/permissions';
import { useToast } from '../../shell/Toasts';
import {
  activeCart,
  addLine,
  assignCustomer,
  removeLine,
  setCartSource,
  switchCart,
} from '../cart/carts';
import type { CartCustomer, CartItem } from '../cart/cart_types';
import { playTillSound } from '../input';
import {
  packVariantLine,
  priceListPrices,
  productLine,
  type TillProduct,
} from '../pricing';
import { useTillCarts } from '../cart/useTillCarts';
import { useTillProtocol } from '../protocol/useTillProtocol';
import { catalogueCache, normalizeProduct } from '../../products/catalogue_cache';
import { readServicePlans, SERVICE_PLANS_KEY, type ServicePlan } from '../services/service_plans';
import type { RepairTicketRef } from '../services/repair_line';
import {
  findRepairService,
  freeCartForRepair,
  onRepairHandedToTill,
  releaseUnchargedRepair,
  type RepairTicket,
} from '../services/repair_handoff';
import type { Dispatch, MutableRefObject, SetStateAction } from 'react';
import type { Dialog } from './dialog_state';

type Protocol = ReturnType<typeof useTillProtocol>;
type Carts = ReturnType<typeof useTillCarts>;
type SetDialog = Dispatch<SetStateAction<Dialog | null>>;

export function useCartEditing({
  registerId,
  user,
  protocol,
  carts,
  permissions,
  sounds,
  customerPrices,
  list,
  servicePlansRef,
  setServicePlans,
  trackedRef,
  regroupRef,
  setDialog,
  setLastChange,
}: {
  registerId: string;
  user: { id: string; name: string };
  protocol: Protocol;
  carts: Carts;
  permissions: Permissions;
  sounds: boolean;
  customerPrices: ReturnType<typeof priceListPrices>;
  list: readonly TillProduct[];
  servicePlansRef: MutableRefObject<Map<string, ServicePlan>>;
  setServicePlans: (plans: Map<string, ServicePlan>) => void;
  trackedRef: MutableRefObject<Set<string>>;
  regroupRef: MutableRefObject<(lines: CartItem[]) => readonly CartItem[]>;
  setDialog: SetDialog;
  setLastChange: (change: number | null) => void;
}) {
  const { t } = useT();
  const toast = useToast();
  const { update } = carts;

  // ---- Removed-lines journal -------------------------------------------------------
  const journalCall = useCallback(
    (line: CartItem, quantity: number, reason: 'deduct' | 'remove' | 'undo' | 'void') => {
      const s = protocol.session;
      return callCore('removed_lines_create', {
        line: {
          registerId,
          businessDate: protocol.businessDate,
          sessionId: s?.id ?? null,
          shiftId: protocol.shift?.id ?? null,
          userId: user.id,
          userName: user.name,
          productId: line.id,
          productName: line.name,
          quantity,
          unitPrice: line.price,
          lineTotal: quantity * line.price,
          reason,
          cartNumber: carts.current().active,
        },
      });
    },
    [registerId, protocol.session, protocol.businessDate, protocol.shift, user.id, user.name, carts],
  );
  const journal = useCallback(
    (line: CartItem, quantity: number, reason: 'deduct' | 'remove' | 'undo' | 'void') => {
      if (!(quantity > 0)) return;
      journalCall(line, quantity, reason).catch((failure) => logFailure('removed line report failed', failure));
    },
    [journalCall],
  );
  // A whole line out of the cart needs the right to void a sale. The core
  // checks it too: the line stays when the core refuses; any other failure
  // of the journal only goes to the console.
  const takeLineOut = useCallback(
    async (line: CartItem) => {
      const deny = () => {
        playTillSound('error', sounds);
        toast({ title: t('till.accessDenied'), description: t('till.accessDeniedText'), variant: 'destructive' });
      };
      if (!permissions.canVoidTransaction) {
        deny();
        return;
      }
      try {
        await journalCall(line, line.quantity, 'remove');
      } catch (failure) {
        if (isRightRefusal(failure)) {
          deny();
          return;
        }
        logFailure('removed line report failed', failure);
      }
      update((tl) => releaseUnchargedRepair(removeLine(tl, line.id, regroupRef.current), tl.active));
    },
    [journalCall, permissions.canVoidTransaction, sounds, toast, t, update],
  );

  // ---- Adding products -------------------------------------------------------------
  const multiplierRef = useRef<{ value: () => number; reset: () => void }>({ value: () => 1, reset: () => {} });
  const addProduct = useCallback(
    (p: TillProduct, quantity: number, packVariantIndex: number | null, code?: string, asGiven = false, serials?: string[]): boolean => {
      // A service priced by a plan asks for its amount first.
      const plan = p.productType === 'service' ? servicePlansRef.current.get(p.id) : undefined;
      if (plan?.kind === 'topup') {
        setDialog({ kind: 'topup', service: p, brackets: plan.brackets });
        return false;
      }
      if (plan?.kind === 'repair') {
        // A cart handed over from a repair ticket prices that ticket.
        const source = activeCart(carts.current()).source;
        const ticket = source?.kind === 'repair' ? (repairTickets.current.get(source.id) ?? null) : null;
        setDialog({ kind: 'repair', service: p, ticket });
        return false;
      }
      if (trackedRef.current.has(p.id) && !serials?.length) {
        setDialog({ kind: 'serials', product: p });
        return false;
      }
      const onCart = new Set(activeCart(carts.current()).lines.flatMap((l) => l.serials ?? []));
      const repeated = serials?.find((x) => onCart.has(x));
      if (repeated) {
        playTillSound('error', sounds);
        toast({ title: t('till.serial.onSale', { serial: repeated }), variant: 'destructive' });
        return false;
      }
      const multiplied = multiplierRef.current.value();
      const q = !asGiven && multiplied > 1 ? multiplied : quantity;
      const made =
        packVariantIndex !== null
          ? packVariantLine(p, packVariantIndex, q)
          : productLine(p, q, { priceList: customerPrices.get(p.id), barcode: code ?? null });
      if (!made) return false;
      const line = serials?.length ? { ...made, quantity: serials.length, serials } : made;
      update((tl) => addLine(tl, line, regroupRef.current));
      multiplierRef.current.reset();
      setLastChange(null);
      playTillSound('scan', sounds);
      // The line itself shows the addition; a notice is kept for the article's own note.
      if (p.note && p.note.trim() !== '') toast({ title: p.note });
      return true;
    },
    [update, toast, t, customerPrices, sounds, carts],
  );

  // ---- Repair tickets handed over from the repairs tab ----------------------------
  // The tickets behind the carts' repair sources, for the repair line's name and labour.
  const repairTickets = useRef(new Map<string, RepairTicketRef>());
  const listRef = useRef(list);
  listRef.current = list;
  const takeRepair = useCallback(
    async (ticket: RepairTicket) => {
      const refuseNoCart = () => toast({ title: t('till.repair.noFreeCart'), variant: 'destructive' });
      if (freeCartForRepair(carts.current()) === null) {
        refuseNoCart();
        return;
      }
      let service: TillProduct | undefined = findRepairService(listRef.current, servicePlansRef.current);
      if (!service) {
        try {
          // The core makes the shop's first one (or answers the one another
          // till made meanwhile) for whoever takes repairs in, catalogue
          // right or not, and stores its plan with it.
          const made = normalizeProduct(await invokeAsSignedIn<Product>('repairs_service_ensure'));
          const plans = await callCore('settings_get', { key: SERVICE_PLANS_KEY });
          const read = readServicePlans(plans);
          servicePlansRef.current = read;
          setServicePlans(read);
          sendPageEvent('kr-service-plans-updated', plans);
          catalogueCache().noteWritten([made.id]);
          sendPageEvent(PAGE_EVENTS.productsUpdated, { written: [made.id] });
          service = made;
        } catch (failure) {
          logFailure('repair service creation failed', failure);
          toast({ title: t('till.repair.serviceFailed'), variant: 'destructive' });
          return;
        }
      }
      let customer: CartCustomer | null = null;
      if (ticket.customerId) {
        const contacts = await callCore<CartCustomer[]>('get_contacts').catch((failure) => {
          logFailure('contacts load failed', failure);
          return [] as CartCustomer[];
        });
        const listed = (Array.isArray(contacts) ? contacts : []).find((c) => c.id === ticket.customerId);
        // The deposit is on the customer's account: a customer the list
        // does not hold (deleted, or a list that did not come) would be sold
        // the whole repair again with it left aside.
        if (!listed && (ticket.deposit ?? 0) > 0.005) {
          toast({ title: t('till.repair.customerGone'), description: t('till.repair.customerGoneText'), variant: 'destructive' });
          return;
        }
        customer = listed ?? { id: ticket.customerId, name: ticket.customerName, phone: ticket.customerPhone };
      }
      // The carts may have changed while the service and the customer were fetched.
      const n = freeCartForRepair(carts.current());
      if (n === null) {
        refuseNoCart();
        return;
      }
      const ref: RepairTicketRef = { id: ticket.id, number: String(ticket.number ?? ''), device: String(ticket.device ?? ''), quote: Number(ticket.quote) };
      repairTickets.current.set(ticket.id, ref);
      update((tl) => setCartSource(assignCustomer(switchCart(tl, n), n, customer), n, { id: ticket.id, kind: 'repair', label: ref.number }));
      setDialog({ kind: 'repair', service, ticket: ref });
    },
    [carts, update, toast, t],
  );
  // A ticket is taken once the register's saved carts are on the till: a cart
  // changed before they arrive makes the till drop them, and its next save
  // would then write the register without the carts parked there. A ticket
  // handed meanwhile waits in the page's storage.
  const loaded = carts.loaded;
  // The repair dialog closed: a ticket's cart with no repair line on it lets the ticket go.
  const closeRepairDialog = useCallback(() => {
    update((tl) => releaseUnchargedRepair(tl, tl.active));
    setDialog(null);
  }, [update, setDialog]);
  useEffect(() => (loaded ? onRepairHandedToTill((ticket) => void takeRepair(ticket)) : undefined), [takeRepair, loaded]);

  return { journal, takeLineOut, addProduct, multiplierRef, closeRepairDialog };
}
