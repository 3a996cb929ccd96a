import { describe, expect, it } from 'vitest';
import { balance, canReturnWithoutPay, depositFailureKey, figures, isLate, messageNumber, shownTickets, type RepairTicket } from './repair_rules';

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
    ['1234', null],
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
});
