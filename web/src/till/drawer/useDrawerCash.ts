// The till's cash figures: the drawer balance the core checks pay-outs
// against (read for the bound register and the till's day, again after each
// sale, movement and live cash change) and the cached list of movements
// that feeds "Mes mouvements".
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { callCore } from '../../data/commands';
import { subscribeLive } from '../../data/live_relay';
import { readJson, writeKey } from '../../data/storage';
import { coalescedLoad } from './coalesced_load';
import { custodyOf, type CashMovement, type TreasurySummary } from './movements';

export const CASH_MOVEMENTS_KEY = 'kr-cash-movements';

export interface DrawerCash {
  movements: CashMovement[];
  summary: TreasurySummary | null;
  /** null while unknown or withheld: the till then leaves the check to the core. */
  balance: number | null;
  summaryFailed: boolean;
  reload(): void;
  append(movement: CashMovement): void;
}

export function useDrawerCash(registerId: string, businessDate: string, sessionId: string | null): DrawerCash {
  const [movements, setMovements] = useState<CashMovement[]>(() => {
    const cached = readJson<CashMovement[]>(CASH_MOVEMENTS_KEY);
    return Array.isArray(cached) ? cached : [];
  });
  const [summary, setSummary] = useState<TreasurySummary | null>(null);
  const [summaryFailed, setSummaryFailed] = useState(false);
  const scope = useRef({ registerId, businessDate });
  scope.current = { registerId, businessDate };
  const asked = useRef(0);

  const readSummary = useCallback(async () => {
    const number = ++asked.current;
    try {
      const s = await callCore<TreasurySummary>('treasury_summary_get', { scope: { ...scope.current } });
      if (number !== asked.current) return;
      setSummary(s);
      setSummaryFailed(false);
    } catch {
      if (number !== asked.current) return;
      setSummary(null);
      setSummaryFailed(true);
    }
  }, []);

  // One load at a time; a reload asked during one (the sale just paid) reads
  // again after it, or the list would keep the answer read before the sale.
  const readList = useMemo(
    () =>
      coalescedLoad(() =>
        callCore<CashMovement[]>('cash_list').then((list) => {
          if (!Array.isArray(list)) return;
          setMovements(list);
          writeKey(CASH_MOVEMENTS_KEY, JSON.stringify(list));
        }),
      ),
    [],
  );

  const reload = useCallback(() => {
    void readSummary();
    void readList();
  }, [readSummary, readList]);

  useEffect(() => {
    reload();
  }, [reload, registerId, businessDate, sessionId]);

  useEffect(
    () =>
      subscribeLive(['cash', 'sales'], (batch) => {
        if (batch.includes('cash') || batch.includes('sales')) reload();
      }),
    [reload],
  );

  const append = useCallback((m: CashMovement) => {
    setMovements((list) => {
      const next = [...list, m];
      writeKey(CASH_MOVEMENTS_KEY, JSON.stringify(next));
      return next;
    });
  }, []);

  return { movements, summary, balance: custodyOf(summary), summaryFailed, reload, append };
}
