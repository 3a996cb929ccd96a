// The console till's session figures: the session's own sales as the core
// sums them (a summary scoped to the session, as the standard drawer dialog
// reads it) and today's tickets of the session, read again after each sale
// of this till or of another window. Nothing is read without the right to
// see one's own sales.
import { useEffect, useState } from 'react';
import { callCore } from '../data/commands';
import { onPageEvent, PAGE_EVENTS } from '../data/page_events';
import type { Sale } from '../data/sales_types';
import type { TreasurySummary } from '../till/drawer/movements';
import type { WorkSession } from '../till/protocol/cash_control';

export interface SessionTickets {
  /** The session's sales revenue; null while unknown. */
  revenue: number | null;
  /** The session's tickets of its day, newest first. */
  tickets: Sale[];
}

const NONE: SessionTickets = { revenue: null, tickets: [] };

/** The tickets of one session among a day's sales, newest first. */
export function ticketsOfSession(sales: readonly Sale[], sessionId: string): Sale[] {
  return sales.filter((s) => s.sessionId === sessionId).sort((a, b) => (a.timestamp < b.timestamp ? 1 : a.timestamp > b.timestamp ? -1 : 0));
}

export function useSessionTickets(registerId: string, session: WorkSession | null, canSee: boolean): SessionTickets {
  const [state, setState] = useState<SessionTickets>(NONE);
  const id = session?.id ?? '';
  const day = session?.businessDate ?? '';
  useEffect(() => {
    setState(NONE);
    if (!canSee || id === '' || day === '') return;
    let alive = true;
    let asked = 0;
    const read = async () => {
      const number = ++asked;
      const [summary, sales] = await Promise.all([
        callCore<TreasurySummary>('treasury_summary_get', { scope: { registerId, businessDate: day, sessionId: id } }).catch(() => null),
        callCore<Sale[]>('sales_between', { from: day, to: day }).catch(() => null),
      ]);
      if (!alive || number !== asked) return;
      setState((old) => ({
        revenue: typeof summary?.salesRevenue === 'number' ? summary.salesRevenue : old.revenue,
        tickets: Array.isArray(sales) ? ticketsOfSession(sales, id) : old.tickets,
      }));
    };
    void read();
    const stop = onPageEvent(PAGE_EVENTS.salesUpdated, () => void read());
    return () => {
      alive = false;
      stop();
    };
  }, [registerId, id, day, canSee]);
  return state;
}
