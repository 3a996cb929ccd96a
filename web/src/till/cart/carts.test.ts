import { describe, expect, it } from 'vitest';
import {
  activeCart,
  addLine,
  assignCustomer,
  cartsWithPaidEmpty,
  clearPaidCart,
  detachSource,
  emptyTill,
  ensureAttemptId,
  moveLines,
  openDocument,
  removeLine,
  setDiscount,
  setCartSource,
  setQuantity,
  switchCart,
  undo,
  UNDO_DEPTH,
  voidCart,
} from './carts';
import { fromSavedState, toSavedState } from './saved_state';
import { checkoutPayload } from '../checkout/checkout_payload';
import type { CartCustomer, CartItem, SourceDocument } from './cart_types';

const milk: CartItem = { id: 'p1', name: 'Lait', quantity: 1, price: 250 };
const bread: CartItem = { id: 'p2', name: 'Pain', quantity: 1, price: 20 };
let n = 0;
const makeId = () => `sale-${++n}`;

describe('carts', () => {
  it('adds a second scan of a product to its line and merges serials', () => {
    let till = addLine(emptyTill(), { ...milk, serials: ['A'] });
    till = addLine(till, { ...milk, quantity: 3, serials: ['B', 'A'] });
    expect(activeCart(till).lines).toEqual([
      expect.objectContaining({ id: 'p1', quantity: 4, serials: ['A', 'B'], originalPrice: 250, packSize: 1, priceTier: 'retail' }),
    ]);
  });

  it('keeps the attempt id on an unchanged cart and forgets it on any change', () => {
    let till = addLine(emptyTill(), milk);
    const first = ensureAttemptId(till, makeId);
    till = first.till;
    expect(ensureAttemptId(till, makeId).attemptId).toBe(first.attemptId);
    for (const change of [
      (t: typeof till) => setQuantity(t, 'p1', 2),
      (t: typeof till) => addLine(t, bread),
      (t: typeof till) => setDiscount(t, { type: 'percent', value: 5 }),
      (t: typeof till) => undo(t)!,
    ]) {
      const changed = change(ensureAttemptId(addLine(till, bread), makeId).till);
      expect(activeCart(changed).attemptId).toBeNull();
    }
  });

  it('undoes changes and the ticket discount, at most the latest 100', () => {
    let till = addLine(emptyTill(), milk);
    till = setDiscount(till, { type: 'percent', value: 10 });
    till = addLine(till, bread);
    till = undo(till)!;
    expect(activeCart(till).lines.map((l) => l.id)).toEqual(['p1']);
    expect(till.discount.value).toBe(10);
    till = undo(till)!;
    expect(till.discount.value).toBe(0);
    expect(undo(emptyTill())).toBeUndefined();
    // A long history: the latest 100 states come back in order, never more.
    for (let q = 2; q <= 351; q += 1) till = setQuantity(till, 'p1', q);
    for (let back = 1; back <= UNDO_DEPTH; back += 1) {
      till = undo(till)!;
      expect(activeCart(till).lines[0].quantity).toBe(351 - back);
    }
    expect(undo(till)).toBeUndefined();
  });

  it('brings a voided cart back line for line, with its discount, in one undo', () => {
    let till = addLine(addLine(addLine(emptyTill(), milk), bread), { ...milk, id: 'p3', quantity: 2 });
    till = setDiscount(till, { type: 'percent', value: 5 });
    const before = activeCart(till).lines;
    till = voidCart(till, { type: 'percent', value: 0 });
    expect(activeCart(till).lines).toEqual([]);
    expect(till.discount.value).toBe(0);
    till = undo(till)!;
    expect(activeCart(till).lines).toEqual(before);
    expect(till.discount).toEqual({ type: 'percent', value: 5 });
  });

  it('leaves no customer nor document behind a voided or detached cart, and keeps the other carts\' customers', () => {
    const order = { id: 'doc-1', kind: 'order', label: 'doc-1' } as const;
    const started = () => {
      let till = assignCustomer(addLine(emptyTill(), milk), 2, { id: 'c2', name: 'Samir' });
      till = setCartSource(assignCustomer(till, 1, { id: 'c1', name: 'Amel' }), 1, order);
      return till;
    };
    for (const cancelled of [voidCart(started(), { type: 'percent', value: 0 }), detachSource(started(), 1)]) {
      expect(cancelled.assignedClients[1]).toBeUndefined();
      expect(activeCart(cancelled).source ?? null).toBeNull();
      expect(cancelled.assignedClients[2]).toEqual({ id: 'c2', name: 'Samir' });
    }
    // Detaching keeps the lines: only the document and its customer go.
    expect(activeCart(detachSource(started(), 1)).lines).toHaveLength(1);
  });

  it('selects the line before a removed one, else the one after', () => {
    let till = addLine(addLine(addLine(emptyTill(), milk), bread), { ...milk, id: 'p3' });
    till = removeLine(till, 'p2');
    expect(activeCart(till).selectedId).toBe('p1');
    till = removeLine(till, 'p1');
    expect(activeCart(till).selectedId).toBe('p3');
  });

  it('empties only the paid cart and keeps the others for the stored state', () => {
    let till = addLine(emptyTill(), milk);
    till = assignCustomer(till, 1, { id: 'c1', name: 'Amel' });
    till = switchCart(till, 3);
    till = addLine(till, bread);
    till = switchCart(till, 1);
    till = setDiscount(till, { type: 'fixed', value: 10 });
    expect(cartsWithPaidEmpty(till, 1)).toMatchObject({ '1': [], '3': [expect.objectContaining({ id: 'p2' })] });
    const paid = clearPaidCart(till, 1);
    expect(activeCart(paid).lines).toEqual([]);
    expect(paid.assignedClients[1]).toBeUndefined();
    expect(paid.discount).toEqual({ type: 'percent', value: 0 });
    expect(paid.carts[3].lines).toHaveLength(1);
  });
});

describe('saved till state', () => {
  it('restores carts, the active cart, the discount and customers, with the fields the store leaves empty', () => {
    let till = switchCart(emptyTill(), 3);
    till = addLine(till, milk);
    till = assignCustomer(till, 3, { id: 'c1', name: 'Amel' });
    till = setDiscount(till, { type: 'fixed', value: 5 });
    const saved = toSavedState(till, 'register-main', { id: 'u1', name: 'Sami' }, new Date('2026-01-02T10:00:00Z'));
    expect(saved).toMatchObject({ activeClient: 3, discount: 5, discountType: 'fixed', ownerUserId: 'u1' });
    // the store answers unknown line fields with nulls and zeros
    saved.clientCarts['3'] = [{ ...milk, packSize: 0, packVariantIndex: null, originalPrice: null } as unknown as CartItem];
    const back = fromSavedState(saved);
    expect(back.active).toBe(3);
    expect(back.carts[3].lines[0]).toMatchObject({ id: 'p1', packSize: 1, packVariantIndex: -1, originalPrice: 250 });
    expect(back.assignedClients[3]?.name).toBe('Amel');
    expect(back.discount).toEqual({ type: 'fixed', value: 5 });
  });

  it('keeps a cart\'s checkout attempt id through the saved state, so a retry after reopening the till sends it again', () => {
    let till = addLine(emptyTill(), milk);
    till = switchCart(till, 2);
    till = addLine(till, bread);
    const tried = ensureAttemptId(till, () => 'sale-lost-reply');
    till = tried.till;
    // What the till writes after the failed checkout, read back as the store answers it.
    const saved = JSON.parse(JSON.stringify(toSavedState(till, 'register-main', undefined, new Date())));
    const back = fromSavedState(saved);
    expect(ensureAttemptId(back, makeId).attemptId).toBe('sale-lost-reply');
    expect(back.carts[1].attemptId).toBeNull();
    // A changed cart is another sale.
    expect(ensureAttemptId(addLine(back, milk), makeId).attemptId).not.toBe('sale-lost-reply');
    // The state stored with the sale holds the paid cart empty and without its id.
    const stored = toSavedState(till, 'register-main', undefined, new Date(), cartsWithPaidEmpty(till, 2));
    expect(fromSavedState(stored).carts[2].attemptId).toBeNull();
    expect(stored.attemptIds ?? {}).toEqual({});
    // States saved before the ids were kept, and ids of no lines or of no text, load without one.
    for (const attemptIds of [undefined, null, 'x', { '2': 7 }, { '3': 'sale-of-nothing' }]) {
      const old = fromSavedState({ ...saved, attemptIds } as never);
      expect(old.carts[2].lines).toHaveLength(1);
      expect(old.carts[2].attemptId).toBeNull();
      expect(old.carts[3].attemptId).toBeNull();
    }
  });

  it('keeps the quote or order a cart was taken from through the saved state, and drops it with the sold cart', () => {
    let till = switchCart(addLine(emptyTill(), milk), 2);
    till = setCartSource(addLine(till, bread), 2, { id: 'doc-7', kind: 'proforma', label: 'DV-0007' });
    const saved = JSON.parse(JSON.stringify(toSavedState(till, 'register-main', undefined, new Date())));
    const back = fromSavedState(saved);
    expect(back.carts[2].source).toEqual({ id: 'doc-7', kind: 'proforma', label: 'DV-0007' });
    expect(back.carts[1].source).toBeNull();
    // The state stored with the sale holds the paid cart empty and without its document.
    const stored = toSavedState(till, 'register-main', undefined, new Date(), cartsWithPaidEmpty(till, 2));
    expect(stored.sources ?? {}).toEqual({});
    expect(fromSavedState(stored).carts[2].source).toBeNull();
    // States saved before sources were kept, and sources of no lines or of no document, load without one.
    for (const sources of [undefined, null, 'x', { '2': 'doc-7' }, { '2': { id: '', kind: 'order' } }, { '2': { id: 'r', kind: 'repair' } }, { '3': { id: 'd', kind: 'order', label: 'C' } }]) {
      const old = fromSavedState({ ...saved, sources } as never);
      expect(old.carts[2].lines).toHaveLength(1);
      expect(old.carts[2].source).toBeNull();
      expect(old.carts[3].source).toBeNull();
    }
  });

  it('reads nothing from a missing or broken state', () => {
    expect(fromSavedState(null).carts[1].lines).toEqual([]);
    const broken = fromSavedState({ activeClient: 9, discount: -3, clientCarts: { '1': [{ id: 1 }] } } as never);
    expect(broken.active).toBe(1);
    expect(broken.discount.value).toBe(0);
    expect(broken.carts[1].lines).toEqual([]);
  });
});

describe('moving lines between carts', () => {
  it('merges a moved line into a line of the same name and price, else appends it', () => {
    let till = addLine(emptyTill(), milk);
    till = addLine(till, bread);
    till = switchCart(till, 2);
    till = addLine(till, { ...milk, id: 'p1-other', quantity: 2 });
    const moved = moveLines(till, 1, new Set(['p1', 'p2']), 2);
    expect(moved.carts[1].lines).toEqual([]);
    expect(moved.carts[2].lines.map((l) => [l.id, l.quantity])).toEqual([
      ['p1-other', 3],
      ['p2', 1],
    ]);
    expect(moveLines(till, 1, new Set(), 2)).toBe(till);
  });

  it('keeps a return line apart', () => {
    let till = addLine(emptyTill(), milk);
    till = switchCart(till, 2);
    till = addLine(till, { ...milk, id: 'ret', quantity: -1 });
    const moved = moveLines(till, 1, new Set(['p1']), 2);
    expect(moved.carts[2].lines.map((l) => l.id)).toEqual(['ret', 'p1']);
  });

  it('lets no undo in the cart the lines left bring them back beside the cart they went to', () => {
    let till = addLine(emptyTill(), milk);
    till = addLine(till, bread);
    till = moveLines(till, 1, new Set(['p1']), 2);
    expect(undo(till)).toBeUndefined();
    expect(till.carts[2].lines.map((l) => l.id)).toEqual(['p1']);
  });

  it('lets no undo in the cart the lines went to undo its earlier change and drop them', () => {
    let till = addLine(emptyTill(), milk);
    till = addLine(switchCart(till, 2), { ...bread, id: 'p9', name: 'Beurre' });
    till = moveLines(switchCart(till, 1), 1, new Set(['p1']), 2);
    expect(undo(switchCart(till, 2))).toBeUndefined();
    expect(till.carts[2].lines.map((l) => l.id)).toEqual(['p9', 'p1']);
  });
});

// The cart's document follows the lines it brought: the sale of a cart
// marks its document converted, so lines an undo brings back from before the
// document was opened must not be sold under it.
describe('a document opened into a cart', () => {
  const amel: CartCustomer = { id: 'c1', name: 'Amel' };
  const samir: CartCustomer = { id: 'c2', name: 'Samir' };
  const proforma: SourceDocument = { id: 'doc-7', kind: 'proforma', label: 'doc-7' };
  const order: SourceDocument = { id: 'doc-8', kind: 'order', label: 'doc-8' };
  const tenPercent = { type: 'percent', value: 10 } as const;
  const ctx = { registerId: 'register-main', businessDate: '2026-03-02', sessionId: 's', shiftId: 'h', cashier: { id: 'u1', name: 'Sami' } };

  it.each<[string, SourceDocument | null, CartCustomer | null]>([
    ['with no document nor customer', null, null],
    ['with no document and a customer', null, samir],
    ['from another document and its customer', order, samir],
  ])('given up by one undo on a cart %s, gives back its lines, discount, document and customer', (_, earlier, customer) => {
    let till = setDiscount(addLine(emptyTill(), milk), { type: 'fixed', value: 5 });
    if (earlier) till = setCartSource(till, 1, earlier);
    till = assignCustomer(till, 1, customer);
    till = openDocument(till, [bread], tenPercent, amel, proforma);
    expect(activeCart(till).lines).toEqual([bread]);
    expect(till.discount).toEqual(tenPercent);
    expect(activeCart(till).source).toEqual(proforma);
    expect(till.assignedClients[1]).toEqual(amel);

    const back = undo(till)!;
    expect(activeCart(back).lines.map((l) => l.id)).toEqual(['p1']);
    expect(back.discount).toEqual({ type: 'fixed', value: 5 });
    expect(activeCart(back).source).toEqual(earlier);
    expect(back.assignedClients[1] ?? null).toEqual(customer);
    const sale = checkoutPayload(back, 'sale-1', ctx, { method: 'cash' }, new Date('2026-03-02T10:00:00Z'));
    expect(sale.sourceDocumentId).toBe(earlier?.id ?? null);
    expect(sale.sale.clientId).toBe(customer?.id ?? null);
  });

  it.each<[string, SourceDocument | null, CartCustomer | null]>([
    ['a proforma and its customer', proforma, amel],
    ['an order and no customer', order, null],
    ['no document and a customer', null, samir],
  ])('cancelled with its cart holding %s, comes back with them by the undo', (_, held, customer) => {
    let till = setDiscount(addLine(emptyTill(), milk), tenPercent);
    if (held) till = setCartSource(till, 1, held);
    till = assignCustomer(till, 1, customer);
    till = voidCart(till, { type: 'percent', value: 0 });
    expect(activeCart(till).source ?? null).toBeNull();
    expect(till.assignedClients[1]).toBeUndefined();

    const back = undo(till)!;
    expect(activeCart(back).lines.map((l) => l.id)).toEqual(['p1']);
    expect(back.discount).toEqual(tenPercent);
    expect(activeCart(back).source).toEqual(held);
    expect(back.assignedClients[1] ?? null).toEqual(customer);
    const sale = checkoutPayload(back, 'sale-1', ctx, { method: 'cash' }, new Date('2026-03-02T10:00:00Z'));
    expect(sale.sourceDocumentId).toBe(held?.id ?? null);
    expect(sale.sale.clientId).toBe(customer?.id ?? null);
  });

  it('stays on the cart through undos of changes made after it was opened, and leaves with the undo of its opening', () => {
    let till = openDocument(addLine(emptyTill(), milk), [bread], tenPercent, amel, proforma);
    till = addLine(till, { ...milk, id: 'p3' });
    till = setQuantity(till, 'p2', 3);
    till = undo(undo(till)!)!;
    expect(activeCart(till).lines).toEqual([bread]);
    expect(till.discount).toEqual(tenPercent);
    expect(activeCart(till).source).toEqual(proforma);
    expect(till.assignedClients[1]).toEqual(amel);
    till = undo(till)!;
    expect(activeCart(till).lines.map((l) => l.id)).toEqual(['p1']);
    expect(activeCart(till).source).toBeNull();
    expect(till.assignedClients[1]).toBeUndefined();
    // A second document opened over the first gives the first back, then none.
    till = openDocument(openDocument(till, [bread], tenPercent, amel, proforma), [milk, bread], { type: 'percent', value: 0 }, samir, order);
    till = undo(till)!;
    expect(activeCart(till).source).toEqual(proforma);
    expect(till.assignedClients[1]).toEqual(amel);
    till = undo(till)!;
    expect(activeCart(till).lines.map((l) => l.id)).toEqual(['p1']);
    expect(activeCart(till).source).toBeNull();
  });

  it('keeps its way back in a long undo history, as deep as it goes', () => {
    let till = addLine(emptyTill(), milk);
    for (let i = 0; i < 2 * UNDO_DEPTH; i += 1) till = setQuantity(till, 'p1', i % 2 ? 1 : 2);
    till = openDocument(till, [bread], tenPercent, amel, proforma);
    for (let i = 0; i < UNDO_DEPTH - 1; i += 1) till = setQuantity(till, 'p2', i + 2);
    for (let i = 0; i < UNDO_DEPTH - 1; i += 1) till = undo(till)!;
    expect(activeCart(till).source).toEqual(proforma);
    till = undo(till)!;
    expect(activeCart(till).lines.map((l) => l.id)).toEqual(['p1']);
    expect(activeCart(till).source).toBeNull();
    expect(till.assignedClients[1]).toBeUndefined();
  });
});

describe('lines shared between successive states', () => {
  // Each state against a plain model where every change makes a new array:
  // a later scan, a repeated one or an undo must never alter what an
  // earlier state reads, and undo must walk back exactly what the model does.
  type Op = ['scan', string, number] | ['qty', string, number] | ['remove', string] | ['undo'];
  type Lines = [string, number][];
  const scans = (ids: string[]): Op[] => ids.map((id) => ['scan', id, 1]);
  const undos = (count: number): Op[] => Array.from({ length: count }, () => ['undo']);
  const runs: [string, Op[]][] = [
    ['new articles, then undo back through them', [...scans(['a', 'b', 'c', 'd']), ...undos(5)]],
    ['repeated scans raise a line in place; undo brings each quantity back', [...scans(['a', 'b', 'a', 'a', 'b', 'c', 'a']), ...undos(4)]],
    ['a scan after undo starts from the state undone to', [...scans(['a', 'b', 'c']), ...undos(2), ...scans(['d', 'b', 'd']), ...undos(2), ...scans(['e'])]],
    ['edits by hand between scans', [...scans(['a', 'b']), ['qty', 'a', 5], ...scans(['a', 'c']), ['remove', 'b'], ...scans(['b', 'c']), ...undos(3), ...scans(['a'])]],
    ['a line raised more often than its store keeps earlier values', [...scans(Array.from({ length: 150 }, (_, i) => `p${i % 3}`)), ...undos(40), ...scans(['p1', 'p9'])]],
    ['more changes than undo keeps', [...scans(Array.from({ length: 260 }, (_, i) => `p${i % 90}`)), ...undos(UNDO_DEPTH + 2)]],
  ];
  const read = (till: ReturnType<typeof emptyTill>): Lines => activeCart(till).lines.map((l) => [l.id, l.quantity]);
  const sameModel = (a: Lines, b: Lines) => JSON.stringify(a) === JSON.stringify(b);

  it.each(runs)('%s', (_, ops) => {
    let till = emptyTill();
    let model: Lines = [];
    let history: Lines[] = [];
    const seen: [ReturnType<typeof emptyTill>, Lines][] = [];
    const change = (next: Lines) => {
      if (history.length === 0 || !sameModel(history[history.length - 1], model)) history = [...history, model].slice(-UNDO_DEPTH);
      model = next;
    };
    for (const op of ops) {
      if (op[0] === 'scan') {
        const [, id, quantity] = op;
        // Made with every field the cart fills, as the till's lines are.
        till = addLine(till, { id, name: id, quantity, price: 10, originalPrice: 10, originalName: id, packSize: 1, packVariantIndex: -1, priceTier: 'retail' });
        change(model.some(([x]) => x === id) ? model.map(([x, q]) => [x, x === id ? q + quantity : q]) : [...model, [id, quantity]]);
      } else if (op[0] === 'qty') {
        till = setQuantity(till, op[1], op[2]);
        change(model.map(([x, q]) => [x, x === op[1] ? op[2] : q]));
      } else if (op[0] === 'remove') {
        till = removeLine(till, op[1]);
        change(model.filter(([x]) => x !== op[1]));
      } else {
        const back = undo(till);
        expect(back === undefined).toBe(history.length === 0);
        if (back) {
          till = back;
          model = history[history.length - 1];
          history = history.slice(0, -1);
        }
      }
      seen.push([till, model]);
      // Every other state is first read only at the end, once later changes
      // have grown or changed the lines it shares.
      if (seen.length % 2 === 0) expect(read(till)).toEqual(model);
    }
    for (const [state, lines] of seen) expect(read(state)).toEqual(lines);
  });
});
