// The activity workspace: a new expense, and this month's expenses against
// the gross margin of the month's sales.
import { useEffect, useState } from 'react';
import { callCore } from '../data/commands';
import { onPageEvent, PAGE_EVENTS } from '../data/page_events';
import { saleRevenue } from '../data/sale_revenue';
import type { Sale } from '../data/sales_types';
import { localToday, monthEnd, monthStart } from '../books/dates';
import { useRights } from '../books/ui';
import { ExpenseDialog } from '../expenses/ExpenseDialog';
import { ExpensesReport } from '../expenses/ExpensesReport';
import { formatBusinessDate } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';

/** Σ margin of the sales whose time lies in the two days (local dates, both included). */
export function marginBetween(sales: readonly Sale[], from: string, to: string): number {
  const start = new Date(`${from}T00:00:00`).getTime();
  const end = new Date(`${to}T23:59:59.999`).getTime();
  let margin = 0;
  for (const s of sales) {
    const at = new Date(s.timestamp).getTime();
    if (at >= start && at <= end) margin += saleRevenue(s).margin;
  }
  return margin;
}

export function ActivityWorkspace() {
  const { t, language } = useT();
  const rights = useRights();
  const [dialog, setDialog] = useState(false);
  const today = localToday();
  const from = monthStart(today);
  const to = monthEnd(today);
  const [margin, setMargin] = useState<number | undefined>(undefined);

  useEffect(() => {
    let live = true;
    const read = () =>
      callCore<Sale[]>('sales_between', { from, to }).then(
        (sales) => live && setMargin(marginBetween(Array.isArray(sales) ? sales : [], from, to)),
        () => undefined,
      );
    void read();
    const stop = onPageEvent(PAGE_EVENTS.salesUpdated, () => void read());
    return () => {
      live = false;
      stop();
    };
  }, [from, to]);

  return (
    <div className="reports-activity">
      <div className="reports-toolbar">
        {rights.can('canPerformCashOut') && (
          <button type="button" className="primary" onClick={() => setDialog(true)}>
            {t('expense.new')}
          </button>
        )}
      </div>
      <section className="books-panel" data-testid="report-expenses">
        <header className="books-head">
          <div>
            <h2>{t('report.expenses')}</h2>
            <p className="muted">
              {t('report.expenses.desc')} · {formatBusinessDate(from, language)} — {formatBusinessDate(to, language)}
            </p>
          </div>
        </header>
        <ExpensesReport from={from} to={to} margin={margin} />
      </section>
      {dialog && <ExpenseDialog onClose={() => setDialog(false)} />}
    </div>
  );
}
