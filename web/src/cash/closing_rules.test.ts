import { describe, expect, it } from 'vitest';
import { fakeInvoke } from './testing_invoke';
import {
  attributedMovements,
  closingConfirmation,
  closingFigures,
  closureBlockers,
  countStatus,
  dayList,
  daysBefore,
  drawerFigures,
  managerCountOffer,
  readStaffPayments,
  sessionChains,
  type DraftRegisterState,
} from './treasury_rules';
import { xReportHtml } from './x_report';
import { dayCounts } from './DayReport';

const reg = (over: Partial<DraftRegisterState>): DraftRegisterState => ({ registerId: 'r1', registerName: 'Caisse 1', counted: 1000, ...over });

describe('what keeps a day from closing', () => {
  const two = {
    registers: [
      reg({ unresolvedHandoverCount: 1 }),
      reg({ registerId: 'r2', registerName: 'Caisse 2', activeSessionCount: 1, uncountedSessionCount: 1, counted: null }),
    ],
  };
  it.each([
    ['light: only the handover', 'light', two, ['treasury.block.handover.one']],
    ['off: only the handover', 'off', two, ['treasury.block.handover.one']],
    ['full: handover, open session, drawer not counted', 'full', two, ['treasury.block.handover.one', 'treasury.block.open.one', 'treasury.block.uncounted.one']],
    ['full: two handovers are plural', 'full', { registers: [reg({ unresolvedHandoverCount: 2 })] }, ['treasury.block.handover.many']],
    ['full: no count at all', 'full', { registers: [reg({ counted: null })] }, ['treasury.block.noCount']],
    ['no register', 'light', { registers: [] }, ['treasury.closure.noRegister']],
    ['already closed', 'full', { alreadyFinalized: true, registers: [reg({ unresolvedHandoverCount: 1 })] }, []],
  ] as const)('%s', (_, mode, draft, keys) => {
    expect(closureBlockers(draft, mode).map((b) => b.key)).toEqual(keys);
  });
  it('names the register of each reason', () => {
    expect(closureBlockers(two, 'full')[1]).toMatchObject({ registerId: 'r2', registerName: 'Caisse 2', count: 1 });
  });
});

describe('the closing figures', () => {
  it('reads the nine figures in order, with signs, and "—" for what is missing', () => {
    const values = closingFigures({
      salesRevenue: 12000,
      cashSalesIn: 9000,
      returns: 300,
      nonCashReturns: 200,
      openingFloat: 5000,
      deposits: 1000,
      withdrawals: 1500,
      theoreticalExpected: 13200,
    }).map((f) => f.value);
    expect(values).toEqual([12000, 9000, 3000, -500, 11500, 5000, 1000, -1500, 13200]);
    expect(closingFigures({ salesRevenue: 100, cashSalesIn: 150, netSales: 90 })[2].value).toBe(0);
    expect(closingFigures({ salesRevenue: 100, cashSalesIn: 150, netSales: 90 })[4].value).toBe(90);
    expect(closingFigures(null).every((f) => f.value === null)).toBe(true);
  });

  // The day's totals keep the sales' unrounded amounts; the figures printed
  // on the X and Z reports are to the cent as the books round them, as the
  // net beside them is: a card return of 0.75 kg at 150.50 and a card sale of
  // 1.005 read -112.87 and 1.00 next to a net of -112,88 and sales of 1,01.
  it('rounds the figures it works out as the books do', () => {
    const returned = closingFigures({ salesRevenue: 0, cashSalesIn: 0, returns: 0, nonCashReturns: 112.875, netSales: -112.875 });
    expect(returned[3].value).toBe(-112.88);
    const paidByCard = closingFigures({ salesRevenue: 1.005, cashSalesIn: 0, returns: 0, nonCashReturns: 0 });
    expect(paidByCard[2].value).toBe(1.01);
    expect(paidByCard[4].value).toBe(1.01);
  });

  it.each([
    ['every register counted', { registers: [reg({}), reg({ registerId: 'r2' })] }, null, 'recorded'],
    ['a count assumed', { registers: [reg({ countedAssumed: true })] }, null, 'assumed'],
    ['one not counted', { registers: [reg({}), reg({ counted: null })] }, null, 'pending'],
    ['closed with a register not verified', { registers: [] }, { registers: [{ verified: true }, { verified: false }] }, 'assumed'],
    ['closed, all verified', { registers: [] }, { registers: [{ verified: true }] }, 'recorded'],
  ] as const)('count status: %s', (_, draft, closure, want) => expect(countStatus(draft, closure)).toBe(want));
});

describe('the last confirmation of the closing flow', () => {
  it('light with two open sessions names both cashiers and settles 2 sessions', () => {
    const c = closingConfirmation({ registers: [reg({})] }, [
      { userName: 'Amel', status: 'active' },
      { userName: 'Karim', status: 'active' },
      { userName: 'Sofia', status: 'completed' },
    ]);
    expect(c).toMatchObject({ action: 'treasury.light.closeTill', settled: { names: 'Amel, Karim', count: 2 } });
    expect(c.question).toBe('treasury.light.askUnverified');
    expect(c.button).toBe('treasury.light.confirmUnverified');
  });
  it('several registers, all verified, nothing open', () => {
    const c = closingConfirmation({ registers: [reg({ verified: true }), reg({ registerId: 'r2', verified: true })] }, []);
    expect(c).toEqual({
      action: 'treasury.light.closeDay',
      question: 'treasury.light.ask',
      settled: null,
      counts: 'treasury.light.sealed',
      button: 'treasury.light.confirm',
    });
  });
});

describe('staff payments paid from the till', () => {
  it('a core without the pay commands gives an empty list, not a failure', async () => {
    const invoke = fakeInvoke({});
    await expect(readStaffPayments(invoke, '2026-03-02')).resolves.toEqual([]);
    expect(invoke.calls[0]).toEqual({ name: 'staff_payments_list', args: { from: '2026-01-01', to: '2026-03-02' } });
  });
  it('keeps the 8 latest paid from a till, cancelled ones included', async () => {
    const rows = Array.from({ length: 10 }, (_, i) => ({
      id: `p${i}`,
      kind: i % 2 ? 'salary' : 'advance',
      employeeName: 'Nadia',
      amount: 1000 + i,
      registerId: i === 9 ? null : 'register-main',
      paidAt: `2026-02-${String(10 + i).padStart(2, '0')}T10:00:00`,
      cancelledAt: i === 8 ? '2026-02-20T10:00:00' : null,
    }));
    const got = await readStaffPayments(fakeInvoke({ staff_payments_list: rows }), '2026-03-02');
    expect(got.map((p) => p.id)).toEqual(['p8', 'p7', 'p6', 'p5', 'p4', 'p3', 'p2', 'p1']);
  });
  it.each([
    ['2026-03-02', 60, '2026-01-01'],
    ['2024-03-01', 1, '2024-02-29'],
  ])('%s less %s days is %s', (day, n, want) => expect(daysBefore(day, n)).toBe(want));
});

describe('Rapport X', () => {
  it('escapes every value and keeps the figures in order', () => {
    const html = xReportHtml({
      heading: 'Kavrelo',
      subtitle: 'Rapport de contrôle',
      title: 'Rapport X · <Caisse & 1>',
      date: 'lundi 2 mars 2026',
      note: 'Lecture provisoire : ce rapport ne clôture ni la caisse ni les services.',
      figures: [
        { label: 'Ventes encaissées', value: '250,00 DA' },
        { label: 'dont espèces', value: '—' },
      ],
      footer: 'Services ouverts : Aucun service ouvert · Généré le 02/03/2026 18:00',
      lang: 'fr',
      rtl: false,
    });
    expect(html).toContain('Rapport X · &lt;Caisse &amp; 1&gt;');
    expect(html).not.toContain('<Caisse');
    expect(html.indexOf('Ventes encaissées')).toBeLessThan(html.indexOf('dont espèces'));
    expect(html).toContain('Aucun service ouvert');
  });
});

describe('the days to choose from', () => {
  it('joins the treasury days, the selected day and today, once each, newest first', () => {
    expect(dayList(['2026-02-27', '2026-03-01', '2026-03-01'], '2026-01-15', '2026-03-02')).toEqual(['2026-03-02', '2026-03-01', '2026-02-27', '2026-01-15']);
  });
});

describe('the day’s drawers', () => {
  const sessions = [
    { id: 's2', userName: 'Karim', registerId: 'r1', status: 'completed', startTime: '2026-03-02T14:00:00', openingCash: 5250, actualCash: 7000, variance: -10 },
    { id: 's1', userName: 'Amel', registerId: 'r1', status: 'completed', startTime: '2026-03-02T08:00:00', openingCash: 5000, actualCash: 5250, variance: 0, handedOverToSessionId: 's2' },
    { id: 's3', userName: 'Sofia', registerId: 'r2', status: 'active', startTime: '2026-03-02T09:00:00', openingCash: 0, actualCash: null },
  ];
  it('counts only the last point of each chain, and names who has not counted', () => {
    expect(drawerFigures(sessions, 'full')).toEqual({ counted: 7000, variance: -10, uncounted: ['Sofia'] });
    expect(drawerFigures(sessions, 'off').uncounted).toEqual([]);
  });
  it('takes a drawer’s last count when a cashier, then the manager, end sessions on it', () => {
    // Bob's session opens on the whole day's expected cash: his count is the drawer's.
    const day = [
      { id: 'b', userName: 'Bob', registerId: 'r1', status: 'completed', startTime: '2026-03-02T12:05:00', endTime: '2026-03-02T18:00:00', openingCash: 0, actualCash: 371.5, variance: -3 },
      { id: 'a', userName: 'Ana', registerId: 'r1', status: 'completed', startTime: '2026-03-02T08:00:00', endTime: '2026-03-02T12:00:00', openingCash: 100, actualCash: 297, variance: -3 },
      { id: 'c', userName: 'Sofia', registerId: 'r2', status: 'completed', startTime: '2026-03-02T09:00:00', endTime: '2026-03-02T17:00:00', openingCash: 0, actualCash: 50, variance: 0.5 },
    ];
    expect(drawerFigures(day, 'full')).toEqual({ counted: 421.5, variance: -2.5, uncounted: [] });
  });
  it('keeps the shortage of a drawer handed over short, which the next session opens without', () => {
    // Amel hands 5240 of an expected 5250 to Karim, who opens on 5240 and counts
    // exactly: the day is 10 short, as the closure finds it.
    const day = [
      { id: 'k', userName: 'Karim', registerId: 'r1', status: 'completed', startTime: '2026-03-02T14:00:00', endTime: '2026-03-02T20:00:00', openingCash: 5240, actualCash: 7000, variance: 0 },
      { id: 'a', userName: 'Amel', registerId: 'r1', status: 'completed', startTime: '2026-03-02T08:00:00', endTime: '2026-03-02T14:00:00', openingCash: 5000, actualCash: 5240, variance: -10, handedOverToSessionId: 'k' },
    ];
    expect(drawerFigures(day, 'full')).toEqual({ counted: 7000, variance: -10, uncounted: [] });
    // Karim short as well: both shortages, each once.
    const both = day.map((s) => (s.id === 'k' ? { ...s, actualCash: 6995, variance: -5 } : s));
    expect(drawerFigures(both, 'full')).toMatchObject({ counted: 6995, variance: -15 });
  });
  it('counts no drawer whose last session since its count ended uncounted or is still open', () => {
    // Ana counted at noon; on r1 Bob then ended without a count, on r2 Sofia still sells:
    // each drawer has moved on since that count, as the closure sees it.
    const ana = { userName: 'Ana', status: 'completed', startTime: '2026-03-02T08:00:00', endTime: '2026-03-02T12:00:00', openingCash: 100, actualCash: 297, variance: -3 };
    const day = [
      { ...ana, id: 'a1', registerId: 'r1' },
      { id: 'b1', userName: 'Bob', registerId: 'r1', status: 'completed', startTime: '2026-03-02T12:05:00', endTime: '2026-03-02T18:00:00', openingCash: 300, actualCash: null },
      { ...ana, id: 'a2', registerId: 'r2' },
      { id: 's2', userName: 'Sofia', registerId: 'r2', status: 'active', startTime: '2026-03-02T12:05:00', openingCash: 300, actualCash: null },
    ];
    expect(drawerFigures(day, 'full')).toEqual({ counted: 0, variance: 0, uncounted: ['Bob', 'Sofia'] });
    // Counted again later, the drawer's figure is that count.
    const recounted = day.map((s) => (s.id === 'b1' ? { ...s, actualCash: 520, variance: 1 } : s));
    expect(drawerFigures(recounted, 'full')).toEqual({ counted: 520, variance: 1, uncounted: ['Sofia'] });
  });
  it('offers the manager the drawers nobody counted and the counts left waiting for their reason', () => {
    const base = { userName: 'Ana', registerId: 'r1', startTime: '2026-03-02T08:00:00', openingCash: 100 };
    const cases: [string, Record<string, unknown>, { amount: string } | null][] = [
      ['open, not counted', { status: 'active', actualCash: null }, { amount: '' }],
      ['ended without a count', { status: 'completed', actualCash: null }, { amount: '' }],
      ['counted short, its reason still to give', { status: 'active', actualCash: 90.5, variance: -9.5 }, { amount: '90.5' }],
      ['counted and ended', { status: 'completed', actualCash: 90, variance: -10 }, null],
      ['handed over', { status: 'completed', actualCash: 100, handedOverToSessionId: 'b' }, null],
    ];
    for (const [what, s, offer] of cases) expect(managerCountOffer({ id: 'a', ...base, ...s } as Parameters<typeof managerCountOffer>[0]), what).toEqual(offer);
  });
  it('chains each register’s sessions in start order from the first opening cash', () => {
    const chains = sessionChains(sessions);
    expect(chains.map((c) => [c.registerId, c.opening, c.links.map((l) => `${l.session.id}:${l.end}`)])).toEqual([
      ['r1', 5000, ['s1:handover', 's2:safe']],
      ['r2', 0, ['s3:safe']],
    ]);
  });
});

describe('a session’s attributed movements', () => {
  it('leaves out sales, handovers and other sessions, newest first', () => {
    const m = (id: string, type: string, sessionId: string | null, timestamp: string) => ({ id, type, sessionId, timestamp });
    const all = [
      m('a', 'add', 's1', '2026-03-02T09:00:00'),
      m('b', 'sale', 's1', '2026-03-02T09:30:00'),
      m('c', 'remove', 's1', '2026-03-02T10:00:00'),
      m('d', 'handover', 's1', '2026-03-02T11:00:00'),
      m('e', 'remove', 's2', '2026-03-02T12:00:00'),
    ];
    expect(attributedMovements(all, 's1').map((x) => x.id)).toEqual(['c', 'a']);
  });
});

describe('the counts a closing shows', () => {
  const registers = [
    { registerId: 'r1', registerName: 'Caisse 1', counted: 371.5, variance: -3 },
    { registerId: 'r2', registerName: 'Caisse 2', counted: null, variance: null },
  ];
  it('reads the draft while the day is open, and the sealed closure once it is closed', () => {
    expect(dayCounts(null, registers).map((c) => [c.name, c.counted, c.variance])).toEqual([
      ['Caisse 1', 371.5, -3],
      ['Caisse 2', null, null],
    ]);
    // The sealed figures win over a draft read afterwards; a register the draft no longer names keeps its id.
    const closure = { closedAt: '2026-03-02T20:00:00', note: '', registers: [{ registerId: 'r1', counted: 370, variance: -4.5 }, { registerId: 'r9', counted: 0, variance: 0 }] };
    expect(dayCounts(closure, registers).map((c) => [c.name, c.counted, c.variance])).toEqual([
      ['Caisse 1', 370, -4.5],
      ['r9', 0, 0],
    ]);
  });
});
