import { describe, expect, it } from 'vitest';
import type { TillProduct } from '../pricing/types';
import { checkTicketDiscount } from '../pricing/discounts';
import { checkRepair, repairLine, startingLabour, type RepairInput } from './repair_line';
import { topupLine } from './service_plans';
import { findRepairService, freeCartForRepair } from './repair_handoff';
import { activeCart, addLine, assignCustomer, emptyTill, setCartSource, switchCart, type TillCarts } from '../cart/carts';
import { fromSavedState, toSavedState } from '../cart/saved_state';
import { saleItems } from '../checkout/sale_items';
import type { CartNumber } from '../cart/cart_types';
import type { ServicePlan } from './service_plans';

const service = { id: 'svc', name: 'Réparation', price: 800, cost: 100, vatRate: 19, barcode: 'R1' } as TillProduct;
const screen = { id: 'scr', name: 'Écran', barcode: '613', vatRate: 9 };
const glue = { id: 'glu', name: 'Colle', barcode: null, vatRate: 0 };
const base: RepairInput = { labour: 1500, parts: [], outsidePrice: 0, outsideCost: 0 };

describe('repair line', () => {
  it.each([
    ['labour only', base, null],
    ['all zero', { ...base, labour: 0 }, null],
    ['negative labour', { ...base, labour: -1 }, 'amounts'],
    ['unreadable labour', { ...base, labour: NaN }, 'amounts'],
    ['negative outside cost', { ...base, outsideCost: -0.01 }, 'amounts'],
    ['part of quantity 0', { ...base, parts: [{ product: screen, quantity: 0, unitPrice: 10 }] }, 'parts'],
    ['part priced 0', { ...base, parts: [{ product: screen, quantity: 1, unitPrice: 0 }] }, 'parts'],
    ['part with unreadable quantity', { ...base, parts: [{ product: screen, quantity: NaN, unitPrice: 10 }] }, 'amounts'],
    ['fractional part', { ...base, parts: [{ product: glue, quantity: 0.5, unitPrice: 3 }] }, null],
  ] as const)('checks %s', (_name, input, problem) => {
    expect(checkRepair(input as RepairInput)).toBe(problem);
  });

  it('prices labour, outside parts and stock parts; the service carries labour + outside, its cost + outside cost', () => {
    const input: RepairInput = {
      labour: 1500,
      outsidePrice: 300.1,
      outsideCost: 200,
      parts: [
        { product: screen, quantity: 2, unitPrice: 1200.335 },
        { product: glue, quantity: 0.5, unitPrice: 3 },
      ],
    };
    const line = repairLine(service, input, 'u1');
    expect(line).toMatchObject({ id: 'service:u1', name: 'Réparation', quantity: 1, price: 4202.27, productType: 'service', vatRate: 19 });
    expect(line.bundleComponents).toEqual([
      { productId: 'svc', name: 'Réparation', quantity: 1, unitPrice: 1800.1, barcode: 'R1', vatRate: 19, serviceCost: 300 },
      { productId: 'scr', name: 'Écran', quantity: 2, unitPrice: 1200.335, barcode: '613', vatRate: 9 },
      { productId: 'glu', name: 'Colle', quantity: 0.5, unitPrice: 3, barcode: null, vatRate: 0 },
    ]);
  });

  it('names a ticket’s line after its number and device and starts from its agreed price', () => {
    const ticket = { number: 'R-0007', device: 'Galaxy A12', quote: 2500 };
    expect(repairLine(service, base, 'u2', ticket).name).toBe('Réparation R-0007 · Galaxy A12');
    // The till's own service is worded in the window's language; one the shop named keeps its name.
    const arabic = (number: string) => `تصليح ${number}`;
    expect(repairLine(service, base, 'u2', ticket, arabic).name).toBe('تصليح R-0007 · Galaxy A12');
    expect(repairLine({ ...service, name: 'Atelier' }, base, 'u2', ticket, arabic).name).toBe('Atelier R-0007 · Galaxy A12');
    expect(startingLabour(service, ticket)).toBe(2500);
    expect(startingLabour(service, { ...ticket, quote: 0 })).toBe(0);
    expect(startingLabour(service, null)).toBe(800);
  });
});

describe('discount caps of service lines', () => {
  // The core caps a ticket discount by every article the sale sells, the
  // service and the repair's parts among them.
  it('carry the tightest cap of the service and the parts they sell', () => {
    const flexy = { id: 'flexy', name: 'Flexy', price: 0, vatRate: 0, maxDiscountPercent: 0 } as TillProduct;
    const topup = topupLine(flexy, 500, 10, 'u1');
    expect(topup.maxDiscountPercent).toBe(0);
    expect(checkTicketDiscount([topup], { type: 'percent', value: 5 })).toMatchObject({ ok: false, refusal: { title: 'tillInput.ticketNoDiscount' } });
    const capped = { ...screen, maxDiscountPercent: 15 } as unknown as TillProduct;
    const repair = repairLine({ ...service, maxDiscountPercent: 50 }, { ...base, parts: [{ product: capped, quantity: 1, unitPrice: 1200 }] }, 'u2');
    expect(repair.maxDiscountPercent).toBe(15);
    expect(repairLine(service, base, 'u3').maxDiscountPercent).toBe(100);
  });
});

describe('repair hand-off', () => {
  const line = { id: 'p', name: 'Lait', quantity: 1, price: 1 };
  const filled = (numbers: CartNumber[], active: CartNumber): TillCarts => {
    let till = emptyTill();
    for (const n of numbers) till = addLine(switchCart(till, n), { ...line });
    return switchCart(till, active);
  };

  it.each([
    ['the active cart when empty', [1, 2], 3, 3],
    ['the next empty one after the active cart', [3, 4], 3, 5],
    ['going round past cart 6', [5, 6], 5, 1],
    ['none when every cart holds lines', [1, 2, 3, 4, 5, 6], 2, null],
  ] as const)('takes %s', (_name, numbers, active, expected) => {
    expect(freeCartForRepair(filled([...numbers], active))).toBe(expected);
  });

  it('finds an active repair service, the one named Réparation first', () => {
    const plans = new Map<string, ServicePlan>([
      ['a', { kind: 'repair' }],
      ['b', { kind: 'repair' }],
      ['c', { kind: 'repair' }],
      ['d', { kind: 'fixed' }],
    ]);
    const products = [
      { id: 'a', name: 'Atelier', productType: 'service', isActive: true },
      { id: 'b', name: 'Réparation', productType: 'service', isActive: true },
      { id: 'c', name: 'Réparation', productType: 'service', isActive: false },
      { id: 'd', name: 'Réparation', productType: 'service', isActive: true },
    ];
    expect(findRepairService(products, plans)?.id).toBe('b');
    expect(findRepairService(products.slice(0, 1), plans)?.id).toBe('a');
    expect(findRepairService(products.slice(2), plans)).toBeUndefined();
  });

  // Leaving the till, a restart or another till taking the parked sale over
  // reads the carts back from the register's saved state: a repair cart that
  // came back without its ticket was sold with no deduction of the deposit
  // offered, and the ticket stayed open to be charged again.
  it('keeps a cart’s ticket through the saved till state, the sale’s items unchanged', () => {
    const ticket = { id: 'repair-7', number: 'R-0007', device: 'Galaxy A12', quote: 2500 };
    let till = switchCart(addLine(emptyTill(), { ...line }), 2);
    till = setCartSource(assignCustomer(till, 2, { id: 'c-amel', name: 'Amel', balance: 1000 }), 2, { id: ticket.id, kind: 'repair', label: ticket.number });
    const repair = repairLine(service, { ...base, parts: [{ product: screen, quantity: 1, unitPrice: 1200 }] }, 'u3', ticket);
    till = addLine(till, repair);
    // The core keeps a line's components as they are sent.
    const stored = JSON.parse(JSON.stringify(toSavedState(till, 'register-main', undefined, new Date('2026-01-02T10:00:00Z'))));
    const back = fromSavedState(stored);
    expect(back.carts[2].source).toEqual({ id: 'repair-7', kind: 'repair', label: 'R-0007' });
    expect(activeCart(back).source).toEqual({ id: 'repair-7', kind: 'repair', label: 'R-0007' });
    expect(back.carts[1].source ?? null).toBeNull();
    expect(saleItems(back.carts[2].lines, '2026-01-02')).toEqual(saleItems([repair], '2026-01-02'));
    expect(saleItems([repair], '2026-01-02').map((i) => Object.keys(i).filter((k) => k.startsWith('repair')))).toEqual([[], []]);
    // Components stored in another shape name no ticket and break nothing.
    const odd = fromSavedState({
      ...stored,
      clientCarts: {
        '1': [{ ...line, bundleComponents: { parts: [1] } }],
        '2': [{ ...line, bundleComponents: [null, { productId: 'x', quantity: 1, unitPrice: 1, repairTicket: 'repair-7' }] }],
      },
    });
    expect([odd.carts[1].source, odd.carts[2].source]).toEqual([null, null]);
  });
});
