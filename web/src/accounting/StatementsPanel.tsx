// "États financiers": profit and loss, balance sheet at the end date and
// cash flow, for a period and a comparative one; every line leads to the
// journal entries it comes from.
import { useEffect, useMemo, useState } from 'react';
import { useCachedValue } from '../data/use_cached';
import { saveWorkbook } from '../data/xlsx';
import { localToday, monthStart, previousMonth } from '../books/dates';
import { DateField, PanelHead, Tabs, useBooksToasts, useMoney } from '../books/ui';
import { WindowedRows } from '../books/WindowedRows';
import { formatBusinessDate, formatBusinessRange } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import { BOOKS_DOMAINS, statementsValue } from './ledger_data';
import { journalDebit, journalReference, lineSources, sourceName, statementRows, statementsWorkbook, type StatementLine, type StatementTab } from './ledger_rules';
import { useWords } from './words';

const TABS: StatementTab[] = ['profitLoss', 'balanceSheet', 'cashFlow'];

export default function StatementsPanel() {
  const { t, language } = useT();
  const w = useWords();
  const money = useMoney();
  const toasts = useBooksToasts();
  const today = localToday();
  const before = previousMonth(today);
  const [fields, setFields] = useState({ from: monthStart(today), to: today, compFrom: before.from, compTo: before.to });
  const [applied, setApplied] = useState(fields);
  const resource = statementsValue(applied.from, applied.to, applied.compFrom, applied.compTo);
  const state = useCachedValue(resource, BOOKS_DOMAINS);
  const [tab, setTab] = useState<StatementTab>('profitLoss');
  const [selected, setSelected] = useState<StatementLine | null>(null);
  useEffect(() => {
    if (state.error !== undefined) toasts.refused(t('fin.unavailable'), state.error);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [state.error]);

  const s = state.data;
  const rows = useMemo(() => (s ? statementRows(s, tab, w) : []), [s, tab, w]);
  const sources = s && selected ? lineSources(s, selected) : [];
  const badRange = !fields.from || !fields.to || !fields.compFrom || !fields.compTo || fields.to < fields.from || fields.compTo < fields.compFrom;
  const compute = () => {
    setSelected(null);
    if (JSON.stringify(fields) === JSON.stringify(applied)) void resource.refresh();
    else setApplied(fields);
  };
  const exportBook = async () => {
    if (!s) return;
    try {
      toasts.saved(await saveWorkbook(`etats_financiers_${s.startDate}_${s.endDate}.xlsx`, statementsWorkbook(s, w), { currency: money.currency }));
    } catch (failure) {
      toasts.exportFailed(failure);
    }
  };

  return (
    <div className="books-panel" data-testid="statements-panel">
      <PanelHead title={t('fin.title')} subtitle={t('fin.subtitle')}>
        <button type="button" data-tour="fin.export" disabled={!s} onClick={() => void exportBook()}>
          {t('books.exportExcel')}
        </button>
      </PanelHead>
      <div className="books-bar" data-tour="fin.periods">
        <fieldset className="books-bar">
          <legend>{t('fin.current')}</legend>
          <DateField label={t('books.from')} value={fields.from} onChange={(from) => setFields({ ...fields, from })} />
          <DateField label={t('books.to')} value={fields.to} onChange={(to) => setFields({ ...fields, to })} />
        </fieldset>
        <fieldset className="books-bar">
          <legend>{t('fin.comparative')}</legend>
          <DateField label={t('books.from')} value={fields.compFrom} onChange={(compFrom) => setFields({ ...fields, compFrom })} />
          <DateField label={t('books.to')} value={fields.compTo} onChange={(compTo) => setFields({ ...fields, compTo })} />
        </fieldset>
        <button type="button" className="primary" disabled={state.loading || badRange} onClick={compute}>
          {t('books.compute')}
        </button>
      </div>
      <Tabs
        ids={TABS}
        value={tab}
        tour="fin.tabs"
        label={(id) => t(`fin.tab.${id}`)}
        onChange={(id) => {
          setTab(id);
          setSelected(null);
        }}
      />
      {s && (
        <table className="books-table" data-tour="fin.table" data-testid="fin-table">
          <thead>
            <tr>
              <th>{t('fin.item')}</th>
              <th className="num">{formatBusinessRange(s.startDate, s.endDate, language)}</th>
              <th className="num">{formatBusinessRange(s.comparativeStartDate, s.comparativeEndDate, language)}</th>
              <th className="num">{t('fin.gapColumn')}</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((r, i) =>
              r.kind === 'heading' ? (
                <tr key={i} className="heading">
                  <td colSpan={4}>{r.label}</td>
                </tr>
              ) : (
                <tr
                  key={i}
                  className={`${r.kind === 'line' ? 'clickable' : r.kind === 'result' ? 'total result' : 'total'}${r.line && selected === r.line ? ' selected' : ''}`}
                  data-testid={r.kind === 'line' ? 'fin-line' : 'fin-total'}
                  onClick={r.line ? () => setSelected((cur) => (cur === r.line ? null : r.line!)) : undefined}
                >
                  <td>{r.kind === 'result' ? <strong>{r.label}</strong> : r.label}</td>
                  <td className="num">{money.plain(r.current)}</td>
                  <td className="num">{money.plain(r.comparative)}</td>
                  <td className="num">{money.plain((r.current ?? 0) - (r.comparative ?? 0))}</td>
                </tr>
              ),
            )}
          </tbody>
        </table>
      )}
      {selected && (
        <section className="books-note" data-testid="fin-sources">
          <h3>{t('fin.sources', { label: rows.find((r) => r.line === selected)?.label ?? selected.label })}</h3>
          {sources.length === 0 ? (
            <p className="muted">{t('fin.noSource')}</p>
          ) : (
            <WindowedRows
              count={sources.length}
              rowHeight={32}
              maxHeight={32 * 10}
              className="statement-sources"
              row={(i) => {
                const { period, journal } = sources[i];
                return (
                  <div className="statement-source" data-testid="fin-source">
                    <span className="muted">{t(period === 'current' ? 'fin.current.short' : 'fin.comparative.short')}</span>
                    <span>{formatBusinessDate(journal.postingDate, language)}</span>
                    <span>
                      {journalReference(journal)} · {journal.description}{' '}
                      <span className="muted small" data-testid="fin-source-kind">· {sourceName(journal.sourceKind, w)}</span>
                    </span>
                    <span className="num">{money.amount(journalDebit(journal))}</span>
                  </div>
                );
              }}
            />
          )}
        </section>
      )}
    </div>
  );
}
