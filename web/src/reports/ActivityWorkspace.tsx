// The activity workspace: the period and payment filter, four figure cards,
// the sales and profit charts, and the catalogue of reports. Every figure is
// computed here from the sales, the catalogue and the expenses.
import { useMemo, useState } from 'react';
import { useCachedValue } from '../data/use_cached';
import { oneOf, usePreference } from '../data/use_preference';
import { CalendarButton } from '../books/CalendarButton';
import { useRights } from '../books/ui';
import { ExpenseDialog } from '../expenses/ExpenseDialog';
import { EXPENSE_DOMAINS, expensesValue } from '../expenses/expense_data';
import { formatDate } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import { useActivityData } from './activity_data';
import { PAYMENTS, RANGES, REPORT_IDS, cards, endOfDay, expensesOfPeriod, presetPeriod, series, startOfDay, type PaymentFilter, type Period, type RangePreset, type ReportId } from './activity_rules';
import { AreaChart, BarChart } from './charts';
import { PREFS_SCOPE } from './report_frame';
import { ReportDialog } from './ReportDialog';
import { useReportWords } from './report_words';

const SHOWN_PRESETS: RangePreset[] = ['today', 'week', 'month', '30d', 'year'];

export function ActivityWorkspace() {
  const { t, language, dir, formats } = useT();
  const rights = useRights();
  const words = useReportWords();
  const [range, setRange] = usePreference<RangePreset>(PREFS_SCOPE, 'range', 'recent', oneOf(RANGES));
  const [payment, setPayment] = usePreference<PaymentFilter>(PREFS_SCOPE, 'payment', 'all', oneOf(PAYMENTS));
  // A date picked by hand replaces the preset until a preset is pressed again.
  const [custom, setCustom] = useState<Period | null>(null);
  const period = useMemo(() => custom ?? presetPeriod(range, new Date()), [custom, range]);
  const [report, setReport] = useState<ReportId | null>(null);
  const [expenseOpen, setExpenseOpen] = useState(false);
  const data = useActivityData(period, payment, report === 'dormant_stock');
  const expenses = useCachedValue(expensesValue(), EXPENSE_DOMAINS);
  const periodExpenses = useMemo(() => expensesOfPeriod(expenses.data, period), [expenses.data, period]);
  const outstanding = data.outstanding === 'failed' ? undefined : data.outstanding;
  const c = useMemo(() => cards(data.sales, periodExpenses, outstanding), [data.sales, periodExpenses, outstanding]);
  const buckets = useMemo(() => series(data.sales, period, (d) => formatDate(d, language, { month: 'short', year: 'numeric' })), [data.sales, period, language]);
  const whole = (n: number) => formats.roundAmount(n);
  const detail = (v: number | undefined) => (data.outstanding === 'failed' ? '—' : v === undefined ? '…' : words.money(v));

  return (
    <div className="reports-activity" data-testid="activity">
      <div className="reports-toolbar activity-toolbar">
        {rights.can('canPerformCashOut') && (
          <button type="button" className="primary" onClick={() => setExpenseOpen(true)}>
            {t('expense.new')}
          </button>
        )}
        <div className="activity-presets" role="group" aria-label={t('activity.period')}>
          {SHOWN_PRESETS.map((p) => (
            <button
              key={p}
              type="button"
              aria-pressed={!custom && range === p}
              className={!custom && range === p ? 'active' : undefined}
              onClick={() => {
                setCustom(null);
                setRange(p);
              }}
            >
              {t(`activity.range.${p}`)}
            </button>
          ))}
        </div>
        <span className="activity-dates">
          <CalendarButton label={t('activity.from')} value={period.from} testId="activity-from" onPick={(d) => setCustom({ from: startOfDay(d), to: period.to })} />
          <span aria-hidden="true">→</span>
          <CalendarButton label={t('activity.to')} value={period.to} testId="activity-to" onPick={(d) => setCustom({ from: period.from, to: endOfDay(d) })} />
        </span>
        <div className="activity-presets" role="group" aria-label={t('activity.payment')}>
          {PAYMENTS.map((p) => (
            <button key={p} type="button" aria-pressed={payment === p} className={payment === p ? 'active' : undefined} onClick={() => setPayment(p)}>
              {t(`activity.payment.${p}`)}
            </button>
          ))}
        </div>
      </div>
      {data.error && (
        <p className="books-note destructive" role="alert">
          {data.error}
        </p>
      )}
      <div className="books-figures activity-cards" data-testid="activity-cards">
        <div className="books-figure" data-testid="card-revenue">
          <span className="books-figure-label">{t('activity.card.revenue')}</span>
          <span className="books-figure-value">{words.money(c.revenue)}</span>
          <span className="books-figure-detail muted">
            {t('activity.card.collected')} : {detail(c.collected)}
          </span>
          <span className={`books-figure-detail${c.owed !== undefined && c.owed > 0.005 ? ' tone-warning' : ' muted'}`}>
            {t('activity.card.owed')} : {detail(c.owed)}
          </span>
        </div>
        <div className="books-figure" data-testid="card-result">
          <span className="books-figure-label">{t('activity.card.result')}</span>
          <span className={`books-figure-value ${c.result >= 0 ? 'tone-info' : 'tone-destructive'}`}>{words.money(c.result)}</span>
          <span className={`books-figure-detail${c.notYetCollected !== undefined && c.notYetCollected > 0.005 ? ' tone-warning' : ' muted'}`}>
            {t('activity.card.notCollected')} : {detail(c.notYetCollected)}
          </span>
        </div>
        <div className="books-figure" data-testid="card-count">
          <span className="books-figure-label">{t('report.transactions')}</span>
          <span className="books-figure-value">{formats.roundAmount(c.count)}</span>
        </div>
        <div className="books-figure" data-testid="card-average">
          <span className="books-figure-label">{t('activity.card.average')}</span>
          <span className="books-figure-value">{words.money(c.averageTicket)}</span>
        </div>
      </div>
      <div className="activity-charts">
        <section className="books-panel">
          <h3>{t('activity.chart.sales')}</h3>
          <p className="muted small">{t('activity.chart.salesCount', { n: c.count })}</p>
          <AreaChart
            points={buckets.map((b) => ({ label: b.label, value: b.revenue }))}
            rtl={dir === 'rtl'}
            whole={whole}
            label={t('activity.chart.sales')}
            hint={(p) => `${p.label} · ${words.money(p.value)}`}
          />
        </section>
        <section className="books-panel">
          <h3>{t('activity.chart.profit')}</h3>
          <p className="muted small">{t('activity.chart.profitNote')}</p>
          <BarChart
            points={buckets.map((b) => ({ label: b.label, value: b.margin }))}
            rtl={dir === 'rtl'}
            whole={whole}
            label={t('activity.chart.profit')}
            hint={(p) => `${p.label} · ${words.money(p.value)}`}
          />
        </section>
      </div>
      <section>
        <h2>{t('activity.catalogue')}</h2>
        <div className="report-catalogue">
          {REPORT_IDS.map((id) => (
            <button key={id} type="button" className="report-card" data-testid={`report-card-${id}`} onClick={() => setReport(id)}>
              <span className="report-icon" aria-hidden="true">
                {REPORT_ICONS[id]}
              </span>
              <strong>{t(`report.${id}`)}</strong>
              <span className="muted small">{t(`report.${id}.desc`)}</span>
            </button>
          ))}
        </div>
      </section>
      {report && (
        <ReportDialog
          id={report}
          period={period}
          input={{ sales: data.sales, expenses: periodExpenses, history: data.history, period }}
          margin={data.sales.reduce((sum, x) => sum + x.r.margin, 0)}
          onClose={() => setReport(null)}
        />
      )}
      {expenseOpen && <ExpenseDialog onClose={() => setExpenseOpen(false)} />}
    </div>
  );
}

export const REPORT_ICONS: Record<ReportId, string> = {
  transactions: '≡',
  top_products: '▲',
  slow_products: '▼',
  payment_breakdown: '◔',
  expenses: '−',
  cashier_performance: '☺',
  profitability: '%',
  dormant_stock: '⌛',
  sales_audit: '✓',
};
