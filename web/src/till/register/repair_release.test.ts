// A repair ticket handed to the till rides on its cart until the cart is
// paid, and the sale then hands the ticket back. A cart whose repair line
// is gone (taken out, or never added because the repair dialog was closed)
// must let go of the ticket, or whatever it sells next hands the device
// back with no repair charged.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { hookRuntime, mountHooks } from '../../test_support/hook_runner';
import { fakePage } from '../../test_support/fake_page';
import { activeCart, addLine, assignCustomer, emptyTill, NO_DISCOUNT, openDocument, removeLine, setCartSource, switchCart, undo, voidCart, type TillCarts } from '../cart/carts';
import type { CartCustomer, CartItem, SourceDocument } from '../cart/cart_types';
import { useTillCarts } from '../cart/useTillCarts';
import {
  handRepairToTill,
  moveLinesWithRepair,
  releaseUnchargedRepair,
  repairAfterUndo,
  type RepairMoveRefusal,
  type RepairTicket,
} from '../services/repair_handoff';
import { repairLine, type RepairTicketRef } from '../services/repair_line';
import type { ServicePlan } from '../services/service_plans';
import type { TillProduct } from '../pricing';
import { useCartEditing } from './cart_editing';
import type { Dialog } from './dialog_state';
import { settle } from './checkout_test_till';

vi.mock('react', async (original) => ({ ...(await original<object>()), ...hookRuntime }));
vi.mock('../../data/commands', () => {
  const callCore = async (name: string) => (name === 'register_load_session' ? null : name === 'get_contacts' ? [] : { ok: true });
  return { callCore, invokeAsSignedIn: callCore };
});
vi.mock('../../i18n/LanguageProvider', () => ({ useT: () => ({ t: (key: string) => key, language: 'fr' }) }));
vi.mock('../../shell/Toasts', () => ({ useToast: () => () => undefined }));
vi.mock('../../data/log', () => ({ logFailure: () => undefined }));

const owner = { id: 'u-1', name: 'Sami' };
const service = { id: 'svc-repair', name: 'Réparation', productType: 'service', isActive: true, price: 0, cost: 0, vatRate: 0 } as unknown as TillProduct;
const ticket: RepairTicket = { id: 'rep-1', number: 'R-0001', customerId: null, customerName: '', customerPhone: '', device: 'Téléphone', quote: 1500 };
const milk: CartItem = { id: 'p-milk', name: 'Lait', quantity: 1, price: 250 };

function openTill() {
  let carts!: ReturnType<typeof useTillCarts>;
  let editing!: ReturnType<typeof useCartEditing>;
  let dialog: Dialog | null = null;
  mountHooks(() => {
    carts = useTillCarts('register-main', owner);
    editing = useCartEditing({
      registerId: 'register-main',
      user: owner,
      protocol: { session: null, businessDate: '2027-01-03', shift: null } as never,
      carts,
      permissions: { canVoidTransaction: true } as never,
      sounds: false,
      customerPrices: new Map(),
      list: [service],
      servicePlansRef: { current: new Map<string, ServicePlan>([[service.id, { kind: 'repair' } as ServicePlan]]) },
      setServicePlans: () => undefined,
      trackedRef: { current: new Set() },
      regroupRef: { current: (lines) => lines },
      setDialog: (d) => (dialog = typeof d === 'function' ? d(dialog) : d),
      setLastChange: () => undefined,
    });
  });
  return { carts: () => carts, editing: () => editing, dialog: () => dialog };
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  fakePage();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

async function tillWithTicket() {
  const till = openTill();
  await settle(() => till.carts().loaded);
  handRepairToTill(ticket);
  await settle(() => till.dialog()?.kind === 'repair');
  const source = () => activeCart(till.carts().current()).source;
  expect(source()).toMatchObject({ id: ticket.id, kind: 'repair' });
  const addRepairLine = () => {
    const ref = (till.dialog() as { ticket: RepairTicketRef }).ticket;
    const line = repairLine(service, { labour: 1500, parts: [], outsidePrice: 0, outsideCost: 0 }, 'x1', ref);
    till.carts().update((t) => addLine(t, line));
    return line;
  };
  return { till, source, addRepairLine };
}

describe('a cart handed a repair ticket', () => {
  it.each<[string, boolean]>([
    ['its repair line taken out, the cart empty', false],
    ['its repair line taken out, another article kept', true],
  ])('lets go of the ticket with %s', async (_, withMilk) => {
    const { till, source, addRepairLine } = await tillWithTicket();
    const line = addRepairLine();
    if (withMilk) till.carts().update((t) => addLine(t, milk));
    await till.editing().takeLineOut(line);
    expect(activeCart(till.carts().current()).lines.map((l) => l.id)).toEqual(withMilk ? [milk.id] : []);
    expect(source()).toBeNull();
  });

  it('keeps the ticket while its repair line stays, whatever else is taken out', async () => {
    const { till, source, addRepairLine } = await tillWithTicket();
    addRepairLine();
    till.carts().update((t) => addLine(t, milk));
    await till.editing().takeLineOut(milk);
    expect(source()).toMatchObject({ id: ticket.id, kind: 'repair' });
  });

  it('lets go of the ticket when the repair dialog is closed without its line, and keeps it once the line is on', async () => {
    const first = await tillWithTicket();
    first.till.editing().closeRepairDialog();
    expect(first.source()).toBeNull();

    const second = await tillWithTicket();
    second.addRepairLine();
    second.till.editing().closeRepairDialog();
    expect(second.source()).toMatchObject({ id: ticket.id, kind: 'repair' });
  });
});

// The ticket follows its repair line: to the cart the line is moved to, and
// back onto the cart an undo brings the line back to. A cart holding the
// line without its ticket sells the whole repair, the deposit left on the
// account and the ticket open.
describe('a repair ticket following its line', () => {
  const amel: CartCustomer = { id: 'ct-amel', name: 'Amel', balance: 1000 };
  const sami: CartCustomer = { id: 'ct-sami', name: 'Sami' };
  const ticketSource = { id: ticket.id, kind: 'repair', label: ticket.number } as const;
  const line = repairLine(service, { labour: 1500, parts: [], outsidePrice: 0, outsideCost: 0 }, 'x1', ticket);

  /** Cart 1 handed the ticket of Amel, its repair line and milk on it; cart 2 as `second` says. */
  function handed(second: { customer?: CartCustomer; source?: SourceDocument; lines?: CartItem[] } = {}): TillCarts {
    let till = setCartSource(assignCustomer(emptyTill(), 1, amel), 1, ticketSource);
    till = addLine(addLine(till, line), milk);
    till = switchCart(till, 2);
    for (const l of second.lines ?? []) till = addLine(till, l);
    if (second.customer) till = assignCustomer(till, 2, second.customer);
    if (second.source) till = setCartSource(till, 2, second.source);
    return switchCart(till, 1);
  }
  const moved = (till: TillCarts | RepairMoveRefusal): TillCarts => {
    if ('refused' in till) throw new Error(`refused: ${till.refused}`);
    return till;
  };

  it.each<[string, Parameters<typeof handed>[0], CartCustomer]>([
    ['an empty cart, which takes the ticket’s customer', {}, amel],
    ['a cart of the same customer', { customer: { ...amel }, lines: [{ ...milk, id: 'p-bread', name: 'Pain' }] }, amel],
  ])('moved onto %s, takes its ticket there and lets the cart it leaves sell its milk without it', (_, second, customer) => {
    const till = moved(moveLinesWithRepair(handed(second), 1, new Set([line.id]), 2));
    expect(till.carts[2].source).toEqual(ticketSource);
    expect(till.assignedClients[2]).toMatchObject({ id: customer.id });
    expect(till.carts[2].lines.map((l) => l.id)).toContain(line.id);
    expect(till.carts[1].lines.map((l) => l.id)).toEqual([milk.id]);
    expect(till.carts[1].source).toBeNull();
    expect(till.assignedClients[1]).toBeUndefined();
  });

  it.each<[string, Parameters<typeof handed>[0], RepairMoveRefusal['refused']]>([
    ['of another customer', { customer: sami }, 'customer'],
    ['from another document', { source: { id: 'doc-1', kind: 'proforma', label: 'c-1' }, lines: [{ ...milk, id: 'p-bread', name: 'Pain' }] }, 'document'],
  ])('is not moved, nor anything with it, onto a cart %s', (_, second, refused) => {
    const till = handed(second);
    expect(moveLinesWithRepair(till, 1, new Set([line.id, milk.id]), 2)).toEqual({ refused, number: ticket.number });
  });

  it('stays with its ticket when only the other lines move', () => {
    const till = moved(moveLinesWithRepair(handed({ customer: sami }), 1, new Set([milk.id]), 2));
    expect(till.carts[1].source).toEqual(ticketSource);
    expect(till.assignedClients[1]).toEqual(amel);
    expect(till.carts[2].source).toBeNull();
    expect(till.assignedClients[2]).toEqual(sami);
  });

  const undoOn = (till: TillCarts) => repairAfterUndo(undo(till)!, activeCart(till));
  it.each<[string, (till: TillCarts) => TillCarts]>([
    ['taken out', (till) => releaseUnchargedRepair(removeLine(till, line.id), 1)],
    ['in a cancelled sale', (till) => voidCart(till, NO_DISCOUNT)],
  ])('brought back by an undo once %s, brings back its ticket and customer', (_, letGo) => {
    const gone = letGo(handed());
    expect(activeCart(gone).source).toBeNull();
    expect(gone.assignedClients[1]).toBeUndefined();
    const back = undoOn(gone);
    expect(activeCart(back).lines.map((l) => l.id)).toContain(line.id);
    expect(activeCart(back).source).toEqual(ticketSource);
    expect(back.assignedClients[1]).toEqual(amel);
    expect(back.releasedRepairs?.[ticketSource.id]).toBeUndefined();
  });

  it('brought back by an undo onto a cart given another customer meanwhile, brings back its ticket and keeps that customer', () => {
    const gone = assignCustomer(releaseUnchargedRepair(removeLine(handed(), line.id), 1), 1, sami);
    const back = undoOn(gone);
    expect(activeCart(back).source).toEqual(ticketSource);
    expect(back.assignedClients[1]).toEqual(sami);
  });

  it('replaced by a proforma opened into its cart, comes back with its ticket and customer by the undo of the opening', () => {
    const proforma = { id: 'doc-7', kind: 'proforma', label: 'doc-7' } as const;
    const opened = openDocument(handed(), [milk], NO_DISCOUNT, sami, proforma);
    expect(activeCart(opened).source).toEqual(proforma);
    const back = undoOn(opened);
    expect(activeCart(back).lines.map((l) => l.id)).toEqual([line.id, milk.id]);
    expect(activeCart(back).source).toEqual(ticketSource);
    expect(back.assignedClients[1]).toEqual(amel);
  });

  it('taken off by an undo lets its ticket go, and an undo that leaves it where it is changes nothing of it', () => {
    let till = setCartSource(assignCustomer(emptyTill(), 1, amel), 1, ticketSource);
    till = addLine(till, line);
    const off = undoOn(till);
    expect(activeCart(off).lines).toEqual([]);
    expect(activeCart(off).source).toBeNull();
    expect(off.assignedClients[1]).toBeUndefined();

    const kept = undoOn(handed());
    expect(activeCart(kept).lines.map((l) => l.id)).toEqual([line.id]);
    expect(activeCart(kept).source).toEqual(ticketSource);
    expect(kept.assignedClients[1]).toEqual(amel);
  });
});
