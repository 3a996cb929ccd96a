import { describe, expect, it } from 'vitest';
import { memberPay, personLines } from './member_pay';

const line = (employeeId: string, state: string, toPay: number, periodStart = '2026-12-01') => ({ employeeId, state, toPay, periodStart });

describe("a person's pay of the month", () => {
  it.each([
    ['no line', [line('b', 'due', 100)], null],
    ['a due line', [line('a', 'due', 30000)], { kind: 'due', amount: 30000 }],
    ['two periods due, summed to the cent', [line('a', 'due', 0.1), line('a', 'due', 0.2)], { kind: 'due', amount: 0.3 }],
    ['one paid, one due: what is left', [line('a', 'paid', 0), line('a', 'due', 500)], { kind: 'due', amount: 500 }],
    ['one to decide beats one due', [line('a', 'due', 500), line('a', 'to-decide', 0)], { kind: 'to-decide' }],
    ['every line paid', [line('a', 'paid', 0), line('a', 'paid', 0)], { kind: 'paid' }],
    ['a due line whose advances cover it all is not "paid"', [line('a', 'due', 0)], null],
    ['an amount that is not a number counts as nothing', [line('a', 'due', Number.NaN)], null],
  ] as const)('%s', (_, lines, want) => expect(memberPay(lines, 'a')).toEqual(want));

  it("keeps one person's lines, oldest first", () =>
    expect(personLines([line('a', 'due', 1, '2026-12-16'), line('b', 'due', 1), line('a', 'paid', 0, '2026-12-01')], 'a').map((l) => l.periodStart)).toEqual(['2026-12-01', '2026-12-16']));
});
