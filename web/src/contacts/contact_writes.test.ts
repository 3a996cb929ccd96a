import { expect, it } from 'vitest';
import { fakeCore, type SentCall } from '../test_support/fake_core';
import type { Contact } from './contact_rules';
import { creditPayoutOfOpening, debtSettlementOfOpening, storeSupplier, supplierPaymentOfOpening } from './contact_writes';

// A core that keeps each request id with its content: the same content again
// answers what it did, other content under that id is refused in its words.
// The first write it stores loses its reply.
function storingCore(command: string, reply: (content: Record<string, unknown>, n: number) => unknown) {
  const stored = new Map<unknown, { content: string; written: unknown }>();
  const writes: unknown[] = [];
  const { sent } = fakeCore((name, { requestId, authToken: _t, ...content }) => {
    if (name === 'shift_get_active') return { businessDate: '2027-01-03', status: 'open' };
    if (name !== command) throw new Error(`unexpected ${name}`);
    const text = JSON.stringify(content);
    const earlier = requestId === undefined ? undefined : stored.get(requestId);
    if (earlier) {
      if (earlier.content !== text) throw new Error('Identifiant de requête déjà utilisé');
      return earlier.written;
    }
    const written = reply(content, writes.length + 1);
    writes.push(written);
    // Without an id the core keeps nothing: every send is a write.
    if (requestId !== undefined) stored.set(requestId, { content: text, written });
    if (writes.length === 1) throw new Error('connection reset');
    return written;
  });
  return { writes, sent: (): SentCall[] => sent.filter((c) => c.name === command) };
}

const supplier = { id: 's1', type: 'supplier', name: 'Grossiste Nord', balance: -120 };
const customer = { id: 'c1', type: 'client', name: 'Mme Haddad', balance: -80 };
const movementOf = (c: Record<string, unknown>, n: number) => ({ contact: customer, movement: { id: `cash-${n}`, amount: c.amount } });
const payment = (amount: number, method: string) => ({
  purchaseId: null,
  supplierId: 's1',
  amount,
  method,
  note: null,
  userId: 'u1',
  userName: 'Nadia',
  registerId: 'reg-1',
  businessDate: '2027-01-03',
});

// Money moves once per opening of its dialog: a try edited after its reply
// was lost goes under the same request id, is refused, and is answered with
// the try the core stored. Another opening is another write.
it.each([
  {
    what: 'a supplier payment',
    command: 'supplier_payment_create',
    reply: (c: Record<string, unknown>, n: number) => ({ contact: supplier, payment: { id: `vfp-${n}`, supplierId: 's1', amount: c.amount, method: c.method } }),
    open: () => {
      const pay = supplierPaymentOfOpening();
      return (amount: number) => pay(payment(amount, amount === 100 ? 'cash' : 'transfer'));
    },
    stored: (r: unknown) => (r as { payment: { amount: number; method: string } }).payment,
    first: { amount: 100, method: 'cash' },
  },
  {
    what: "a customer's payment of their debt",
    command: 'contacts_settle_credit',
    reply: movementOf,
    open: () => {
      const collect = debtSettlementOfOpening();
      return (amount: number) => collect({ contactId: 'c1', amount, user: { id: 'u1', name: 'Nadia' }, registerId: 'reg-1' });
    },
    stored: (r: unknown) => (r as { movement: { amount: number } }).movement,
    first: { amount: 100 },
  },
  {
    what: "a customer's credit paid back",
    command: 'contacts_pay_out_credit',
    reply: movementOf,
    open: () => {
      const payOut = creditPayoutOfOpening();
      return (amount: number) => payOut('c1', amount, 'reg-1');
    },
    stored: (r: unknown) => (r as { movement: { amount: number } }).movement,
    first: { amount: 100 },
  },
])('$what edited after a lost reply is made once and answered with the stored one', async ({ command, reply, open, stored: storedOf, first }) => {
  const core = storingCore(command, reply);
  const send = open();
  await expect(send(100)).rejects.toThrow('connection reset');
  expect(storedOf(await send(90))).toMatchObject(first);
  expect(core.writes).toHaveLength(1);
  const sent = core.sent();
  expect(sent.map((c) => c.args.amount)).toEqual([100, 90, 100]);
  expect(new Set(sent.map((c) => c.args.requestId)).size).toBe(1);
  // The dated writes carry the register's open day, not the clock's.
  if ('businessDate' in sent[0].args) expect(sent[0].args.businessDate).toBe('2027-01-03');

  await open()(100);
  expect(core.writes).toHaveLength(2);
});

// Two tills on one supplier: another till changed its phone and its note (a
// field the suppliers' form does not even show) while this form stood open on
// the old copy, and this form changed the address only. Each till's change
// stays; a new supplier takes the debt typed as owed to it.
it('a supplier saved from an old form keeps what another till changed meanwhile', async () => {
  const opened: Contact = { id: 's1', type: 'supplier', name: 'Grossiste Nord', phone: '0555', email: 'a@b.dz', address: 'Rue 1', notes: '', balance: -120, vatRate: null, creditLimit: 0, paymentTermsDays: 0, lifetimePurchased: 500, lifetimePaid: 380 };
  const now = { ...opened, phone: '0666', notes: 'Livre le mardi', balance: -200, lifetimePurchased: 580 };
  const { sent } = fakeCore((name) => (name === 'get_contacts' ? [now] : null));
  await storeSupplier({ ...opened, address: 'Rue 2' }, opened, 0);
  const saved = sent.filter((c) => c.name === 'upsert_contact').map((c) => c.args.contact);
  expect(saved).toEqual([{ ...now, address: 'Rue 2' }]);

  sent.length = 0;
  await storeSupplier({ ...opened, id: 's2', name: ' Nouveau ', balance: 0, lifetimePurchased: 0, lifetimePaid: 0 }, undefined, 75);
  expect(sent.map((c) => [c.name, (c.args.contact as { name: string; balance: number } | undefined)?.name, (c.args.contact as { balance: number } | undefined)?.balance])).toEqual([
    ['upsert_contact', 'Nouveau', -75],
  ]);
});
