// What the activity workspace reads: the sales of the period (a day's margin
// each side, then kept by sale time; page by page, so that a year or the
// whole history never sits in one reply), read again when sales change; what the
// period's sales on account still owe, in one read; and, while
// the dormant-stock report is open, when each article last sold up to the
// period's end.
import { useEffect, useMemo, useRef, useState } from 'react';
import { callCore } from '../data/commands';
import { onPageEvent, PAGE_EVENTS } from '../data/page_events';
import { readSalesOfTimes } from '../data/sales_pages';
import { failureMessage } from '../data/refusal';
import type { Sale } from '../data/sales_types';
import { countSales, creditCustomers, dayText, endOfDay, readRange, readTimes, salesOfPeriod, type Counted, type LastSale, type PaymentFilter, type Period } from './activity_rules';

const list = (v: unknown) => (Array.isArray(v) ? (v as Sale[]) : []);

/** A credit customer's account as the core gives it: what each of the range's sales on account still owes. */
interface CreditAccount {
  customerId: string;
  sales?: { saleId: string; outstanding: number }[];
}

export interface ActivityData {
  /** The period's sales (after the payment filter). */
  sales: Counted[];
  loaded: boolean;
  error?: string;
  /** Each credit sale's amount still owed; nothing while read, 'failed' when a statement could not be read. */
  outstanding: ReadonlyMap<string, number> | undefined | 'failed';
  /** When each article last sold up to the period's end, while wanted. */
  history: LastSale[] | null;
}

export function useActivityData(period: Period, payment: PaymentFilter, wantHistory: boolean): ActivityData {
  const [read, setRead] = useState<{ key: string; sales: Counted[] } | null>(null);
  const [error, setError] = useState<string | undefined>();
  const [tick, setTick] = useState(0);
  const range = readRange(period);
  // The period's sales by their time: a sale's business day may lie days
  // from it (a phone's sent in late, a day left open).
  const times = readTimes(period);
  const key = `${times.from}|${times.before}`;
  useEffect(() => onPageEvent(PAGE_EVENTS.salesUpdated, () => setTick((n) => n + 1)), []);
  useEffect(() => {
    let live = true;
    readSalesOfTimes(callCore, times).then(
      (sales) => {
        if (!live) return;
        setRead({ key, sales: countSales(list(sales)) });
        setError(undefined);
      },
      (failure) => live && setError(failureMessage(failure)),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, tick]);

  // Newest first, as the sales journal lists them.
  const inPeriod = useMemo(() => (read ? salesOfPeriod(read.sales, period, payment).sort((a, b) => b.at.getTime() - a.at.getTime()) : []), [read, period, payment]);

  // What the period's sales on account still owe, every customer's in one
  // read, again when the set of credit customers or the sales change.
  const customers = creditCustomers(inPeriod).join('\u0001');
  const [outstanding, setOutstanding] = useState<ActivityData['outstanding']>(undefined);
  useEffect(() => {
    let live = true;
    setOutstanding(undefined);
    const read = customers === '' ? Promise.resolve([]) : callCore<CreditAccount[]>('customer_credit_accounts', range);
    read.then(
      (accounts) => {
        if (!live) return;
        const map = new Map<string, number>();
        for (const a of Array.isArray(accounts) ? accounts : []) for (const s of a?.sales ?? []) map.set(s.saleId, Number(s.outstanding) || 0);
        setOutstanding(map);
      },
      () => live && setOutstanding('failed'),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [customers, read]);

  // When each article last sold up to the period's end, only while the dormant-stock report is open.
  const [history, setHistory] = useState<LastSale[] | null>(null);
  const end = dayText(period.to);
  const historyFor = useRef('');
  useEffect(() => {
    if (!wantHistory) {
      setHistory(null);
      historyFor.current = '';
      return;
    }
    let live = true;
    historyFor.current = end;
    callCore<LastSale[]>('items_last_sold', { until: endOfDay(period.to).toISOString() }).then(
      (rows) => live && setHistory(Array.isArray(rows) ? rows : []),
      () => live && setHistory([]),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [wantHistory, end, tick]);

  return { sales: inPeriod, loaded: read !== null && read.key === key, error, outstanding, history };
}
