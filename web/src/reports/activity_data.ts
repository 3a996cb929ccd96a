// What the activity workspace reads: the sales of the period (a day's margin
// each side, then kept by sale time), read again when sales change; the
// statements of the period's credit customers, four at a time; and, while
// the dormant-stock report is open, every sale up to the period's end.
import { useEffect, useMemo, useRef, useState } from 'react';
import { callCore } from '../data/commands';
import { onPageEvent, PAGE_EVENTS } from '../data/page_events';
import { failureMessage } from '../data/refusal';
import type { Sale } from '../data/sales_types';
import { countSales, creditCustomers, dayText, readRange, salesOfPeriod, type Counted, type PaymentFilter, type Period } from './activity_rules';

const list = (v: unknown) => (Array.isArray(v) ? (v as Sale[]) : []);

/** Runs `work` on every item, at most `at` at once; answers the results in order. */
export async function inBatches<T, R>(items: readonly T[], at: number, work: (item: T) => Promise<R>): Promise<R[]> {
  const out: R[] = new Array(items.length);
  let next = 0;
  const lanes = Array.from({ length: Math.min(at, items.length) }, async () => {
    while (next < items.length) {
      const i = next++;
      out[i] = await work(items[i]);
    }
  });
  await Promise.all(lanes);
  return out;
}

export interface ActivityData {
  /** The period's sales (after the payment filter). */
  sales: Counted[];
  loaded: boolean;
  error?: string;
  /** Each credit sale's amount still owed; nothing while read, 'failed' when a statement could not be read. */
  outstanding: ReadonlyMap<string, number> | undefined | 'failed';
  /** Every sale up to the period's end, while wanted. */
  history: Sale[] | null;
}

export function useActivityData(period: Period, payment: PaymentFilter, wantHistory: boolean): ActivityData {
  const [read, setRead] = useState<{ key: string; sales: Counted[] } | null>(null);
  const [error, setError] = useState<string | undefined>();
  const [tick, setTick] = useState(0);
  const range = readRange(period);
  const key = `${range.from}|${range.to}`;
  useEffect(() => onPageEvent(PAGE_EVENTS.salesUpdated, () => setTick((n) => n + 1)), []);
  useEffect(() => {
    let live = true;
    callCore<Sale[]>('sales_between', range).then(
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

  // The statements of the credit customers, read again when that set or the sales change.
  const customers = creditCustomers(inPeriod).join('\u0001');
  const [outstanding, setOutstanding] = useState<ActivityData['outstanding']>(undefined);
  useEffect(() => {
    let live = true;
    setOutstanding(undefined);
    const ids = customers === '' ? [] : customers.split('\u0001');
    inBatches(ids, 4, (customerId) => callCore<{ entries?: { kind: string; reference: string; outstanding: number }[] }>('customer_statement_get', { customerId })).then(
      (statements) => {
        if (!live) return;
        const map = new Map<string, number>();
        for (const s of statements) for (const e of s?.entries ?? []) if (e.kind === 'sale') map.set(e.reference, Number(e.outstanding) || 0);
        setOutstanding(map);
      },
      () => live && setOutstanding('failed'),
    );
    return () => {
      live = false;
    };
  }, [customers, read]);

  // Every sale up to the period's end, only while the dormant-stock report is open.
  const [history, setHistory] = useState<Sale[] | null>(null);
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
    callCore<Sale[]>('sales_between', { from: '1970-01-01', to: end }).then(
      (sales) => live && setHistory(list(sales)),
      () => live && setHistory([]),
    );
    return () => {
      live = false;
    };
  }, [wantHistory, end, tick]);

  return { sales: inPeriod, loaded: read !== null && read.key === key, error, outstanding, history };
}
