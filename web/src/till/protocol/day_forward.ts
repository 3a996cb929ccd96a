// The way forward when a write is refused for its day: a drawer write with
// no open day opens today (the day dialog, then the user's own session); a
// drawer write without the user's session starts it; a dated write that
// fell on a closed day is offered the next business date; a write that can
// only wait says when the drawer opens again. Never a closed day reopened.
import { callCore } from '../../data/commands';
import { dayClosed, type DayStatus } from './day_status';

export type DayOffer =
  /** Open the day `day` (a float), start the user's session, then write again. */
  | { kind: 'open'; day: string }
  /** Start the user's session on the open day, then write again. */
  | { kind: 'session'; day: string }
  /** Write again dated `day`. */
  | { kind: 'date'; day: string }
  /** Nothing can be written before `next`: `day` is closed and stays so. */
  | { kind: 'wait'; day: string; next: string };

export interface DayWrite {
  /** The write moves the drawer's cash, so it needs the open day and a session of its user. */
  drawer: boolean;
  /** The date the write carried, when the screen lets the user choose it. */
  dated?: string;
}

/** What the screen offers after the refusal `code`, given the core's day (null: the window's `windowDay` serves). */
export function dayOffer(code: string | null, status: DayStatus | null, write: DayWrite, windowDay: string): DayOffer | null {
  const today = status?.today ?? windowDay;
  // A closed (or closing) day is never opened again: only its next one serves.
  const closed = status && dayClosed(status) ? status : null;
  const wait = (s: DayStatus): DayOffer => ({ kind: 'wait', day: s.day, next: s.nextDay });
  switch (code) {
    case 'session.required':
      if (!write.drawer) return null;
      return closed ? wait(closed) : { kind: 'session', day: status?.day ?? today };
    case 'day.required':
      if (!write.drawer) return null;
      return closed ? wait(closed) : { kind: 'open', day: today };
    case 'day.closed': {
      if (write.drawer || write.dated === undefined) {
        if (closed) return wait(closed);
        return write.drawer && status?.state === 'none' ? { kind: 'open', day: today } : null;
      }
      // The day the register works in, else (closed too) the one after it.
      const next = closed ? closed.nextDay : (status?.day ?? today);
      return next !== write.dated ? { kind: 'date', day: next } : null;
    }
    default:
      return null;
  }
}

export interface DayOpener {
  registerId: string;
  user: { id: string; name: string };
}

/** The user's own session on the register's day, started when there is none. */
export async function ensureOwnSession({ registerId, user }: DayOpener, day: string): Promise<void> {
  const own = await callCore<unknown>('session_get_active', { userId: user.id, registerId, businessDate: day });
  if (own && typeof own === 'object') return;
  await callCore('session_start', { userId: user.id, userName: user.name, registerId, businessDate: day });
}

/** Opens the register's day on `float` as the till does, then the user's session. */
export async function openDayForWrite(opener: DayOpener, day: string, float: number): Promise<void> {
  await callCore('shift_ensure_active', {
    registerId: opener.registerId,
    userId: opener.user.id,
    userName: opener.user.name,
    openingFloat: float,
    businessDate: day,
  });
  await ensureOwnSession(opener, day);
}
