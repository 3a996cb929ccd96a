import { describe, expect, it } from 'vitest';
import { receiptMoney } from '../receipts/money_text';
import {
  balance,
  canReturnWithoutPay,
  customerMessage,
  depositFailureKey,
  figures,
  isLate,
  knownCustomerByPhone,
  messageLink,
  messageNumber,
  readRepairSort,
  REPAIR_COLUMNS,
  shownTickets,
  sortTickets,
  type RepairTicket,
} from './repair_rules';

const ticket = (over: Partial<RepairTicket>): RepairTicket => ({
  id: 'r1',
  number: 'REP-0001',
  customerId: 'c1',
  customerName: 'Amel',
  customerPhone: '0550123456',
  device: 'Samsung A52',
  serial: '',
  fault: 'Écran',
  accessories: '',
  notes: '',
  quote: 0,
  deposit: 0,
  status: 'received',
  promisedFor: null,
  createdAt: '2026-03-01T10:00:00',
  ...over,
});

describe('repair tickets', () => {
  it.each([
    [5000, 2000, 3000],
    [5000, 6000, 0],
    [0, 2000, null],
  ])('quote %s less deposit %s leaves %s', (q, d, want) => expect(balance(q, d)).toBe(want));

  it.each([
    ['ready with a deposit', 'ready', 2000, false],
    ['ready without deposit', 'ready', 0, true],
    ['in repair', 'in_repair', 0, false],
  ])('%s: returned without payment %s', (_, status, deposit, want) => {
    expect(canReturnWithoutPay(ticket({ status, deposit }))).toBe(want);
  });

  it.each([
    ['in repair, promised yesterday', 'in_repair', '2026-03-01', true],
    ['ready, promised yesterday', 'ready', '2026-03-01', false],
    ['received, promised today', 'received', '2026-03-02', false],
    ['no promise', 'received', null, false],
  ])('%s: late %s', (_, status, promisedFor, want) => expect(isLate(ticket({ status, promisedFor }), '2026-03-02')).toBe(want));

  it.each([
    ['05 50 12 34 56', '213550123456'],
    ['+213 550 12 34 56', '213550123456'],
    ['00213550123456', '213550123456'],
    ['0033612345678', '33612345678'],
    ['+33 6 12 34 56 78', '33612345678'],
    ['550123456', '213550123456'],
    ['213456', '213213456'],
    ['12345', null],
    ['', null],
  ])('%s → %s', (phone, want) => expect(messageNumber(phone)).toBe(want));

  it('a deposit refused for want of an open day asks to open it', () => {
    expect(depositFailureKey("Ouvrez la journée de caisse d'abord")).toBe('repairs.deposit.openDay');
    expect(depositFailureKey('Ce client n’existe plus')).toBe('repairs.failed');
  });

  it('search replaces the filter; figures count open deposits only', () => {
    const list = [ticket({}), ticket({ id: 'r2', number: 'REP-0002', status: 'returned', deposit: 500 }), ticket({ id: 'r3', status: 'ready', deposit: 2000 })];
    expect(shownTickets(list, 'workshop', '').map((t) => t.id)).toEqual(['r1']);
    expect(shownTickets(list, 'workshop', 'rep-0002').map((t) => t.id)).toEqual(['r2']);
    expect(shownTickets(list, 'workshop', '0550').length).toBe(3);
    expect(figures(list, '2026-03-02')).toEqual({ workshop: 1, ready: 1, late: 0, deposits: 2000 });
  });

  it('the ready message gives what is left to pay and the note, one per line, in a chat link', () => {
    const texts = {
      ready: (v: { name: string; device: string; number: string }) => `Bonjour ${v.name}, votre ${v.device} est prêt (réparation ${v.number}).`,
      rest: (a: string) => `Reste à payer : ${a}`,
    };
    const money = (n: number) => `${receiptMoney(n, 'fr')} DA`;
    const text = customerMessage(ticket({ quote: 5000, deposit: 2000 }), ' Ouvert jusqu’à 18 h ', texts, money);
    expect(text).toBe('Bonjour Amel, votre Samsung A52 est prêt (réparation REP-0001).\nReste à payer : 3 000,00 DA\nOuvert jusqu’à 18 h');
    expect(customerMessage(ticket({}), '', texts, money).split('\n')).toHaveLength(1);
    expect(messageLink('05 50 12 34 56', 'a b&c')).toBe('https://wa.me/213550123456?text=a%20b%26c');
    expect(messageLink('12 34', 'x')).toBeNull();
  });

  it.each([
    ['the same digits', '0550-12-34-56', 'c1'],
    ['fewer than 8 digits', '0550123', undefined],
    ['a supplier with that phone', '0661000000', undefined],
  ])('a typed phone matching a known customer: %s', (_, phone, want) => {
    const contacts = [
      { id: 'c1', type: 'client', name: 'Amel', phone: '05 50 12 34 56' },
      { id: 's1', type: 'supplier', name: 'Grossiste', phone: '0661000000' },
    ];
    expect(knownCustomerByPhone(contacts, phone)?.id).toBe(want);
  });

  it('search: every word, accents and case aside', () => {
    const list = [ticket({ device: 'Écran Huawei', fault: 'Batterie' }), ticket({ id: 'r2', device: 'iPhone' })];
    expect(shownTickets(list, 'all', 'ecran BATT').map((t) => t.id)).toEqual(['r1']);
    expect(shownTickets(list, 'all', '0550123456 iphone').map((t) => t.id)).toEqual(['r2']);
  });
});

describe('the list order', () => {
  const list = [
    ticket({ id: 'a', number: 'REP-0010', status: 'cancelled', quote: 0, customerName: 'Zoé' }),
    ticket({ id: 'b', number: 'REP-0002', status: 'ready', quote: 5000, deposit: 2000, customerName: 'amel' }),
    ticket({ id: 'c', number: 'REP-0003', status: 'received', quote: 1000, customerName: 'Bilal' }),
    ticket({ id: 'd', number: 'REP-0004', status: 'in_repair', quote: 300, deposit: 300, customerName: 'Élodie' }),
    ticket({ id: 'e', number: 'REP-0005', status: 'returned', quote: 0, customerName: '' }),
  ];
  it.each([
    ['status in the workshop order', { column: 'status', dir: 'asc' }, 'cdbea'],
    ['status reversed', { column: 'status', dir: 'desc' }, 'aebdc'],
    ['numbers as numbers', { column: 'number', dir: 'asc' }, 'bcdea'],
    ['a price still to estimate sorts last both ways', { column: 'price', dir: 'desc' }, 'bcdae'],
    ['what is left to pay, none last', { column: 'remaining', dir: 'asc' }, 'dcbae'],
    ['customers without case or accents, an empty name last', { column: 'customer', dir: 'asc' }, 'bcdae'],
  ] as const)('%s', (_, sort, want) => expect(sortTickets(list, sort).map((x) => x.id).join('')).toBe(want));
  it('no sort keeps the list as read', () => expect(sortTickets(list, null).map((x) => x.id).join('')).toBe('abcde'));
  it.each([
    [{ column: 'status', dir: 'desc' }, { column: 'status', dir: 'desc' }],
    [{ column: 'colour', dir: 'asc' }, null],
    [{ column: 'price', dir: 'up' }, null],
    ['status', null],
    [undefined, null],
  ])('a remembered sort %o reads %o', (raw, want) => expect(readRepairSort(raw)).toEqual(want));
  it('shows the number always and five columns at first', () => {
    expect(REPAIR_COLUMNS.filter((c) => c.visible).map((c) => c.id)).toEqual(['number', 'customer', 'device', 'status', 'price']);
    expect(REPAIR_COLUMNS.find((c) => c.id === 'number')?.required).toBe(true);
  });
});
