import { describe, expect, it } from 'vitest';
import { dayOffer, type DayWrite } from './day_forward';
import type { DayStatus } from './day_status';

const status = (state: string, day = '2026-03-02'): DayStatus => ({ today: '2026-03-02', day, state, nextDay: day === '2026-03-02' ? '2026-03-03' : '2026-03-02' });
const drawer: DayWrite = { drawer: true };
const card = (dated: string): DayWrite => ({ drawer: false, dated });
const safe: DayWrite = { drawer: false };

describe('the way forward after a refusal for the day', () => {
  const cases: [string, string, DayStatus | null, DayWrite, ReturnType<typeof dayOffer>][] = [
    ['a drawer write with no day open opens today', 'day.required', status('none'), drawer, { kind: 'open', day: '2026-03-02' }],
    ['a drawer write when today is closed waits for the next day', 'day.closed', status('closed'), drawer, { kind: 'wait', day: '2026-03-02', next: '2026-03-03' }],
    ['a drawer write while the day is being closed waits too', 'day.required', status('closing'), drawer, { kind: 'wait', day: '2026-03-02', next: '2026-03-03' }],
    ['a drawer write without the user’s session starts it', 'session.required', status('open'), drawer, { kind: 'session', day: '2026-03-02' }],
    ['no session is offered on a closed day', 'session.required', status('closed'), drawer, { kind: 'wait', day: '2026-03-02', next: '2026-03-03' }],
    ['a card expense of a closed earlier day goes to the open day', 'day.closed', status('open'), card('2026-02-27'), { kind: 'date', day: '2026-03-02' }],
    ['a card expense of today, closed, goes to tomorrow', 'day.closed', status('closed'), card('2026-03-02'), { kind: 'date', day: '2026-03-03' }],
    ['a card expense of a closed day goes to today not yet opened', 'day.closed', status('none'), card('2026-02-27'), { kind: 'date', day: '2026-03-02' }],
    ['an advance from the safe on a closed today waits', 'day.closed', status('closed'), safe, { kind: 'wait', day: '2026-03-02', next: '2026-03-03' }],
    ['an older core: the window’s day serves', 'day.required', null, drawer, { kind: 'open', day: '2026-03-05' }],
  ];
  it.each(cases)('%s', (_name, code, s, write, offer) => {
    expect(dayOffer(code, s, write, '2026-03-05')).toEqual(offer);
  });

  it('offers nothing where nothing would change', () => {
    expect(dayOffer('stock.insufficient', status('open'), drawer, '2026-03-02')).toBeNull();
    // Not a drawer write: no day to open for it.
    expect(dayOffer('day.required', status('none'), safe, '2026-03-02')).toBeNull();
    // The date offered would be the one refused.
    expect(dayOffer('day.closed', status('open', '2026-02-27'), card('2026-02-27'), '2026-03-02')).toBeNull();
  });
});
