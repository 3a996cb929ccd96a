// The console reports: six tables over a period, chosen in the left column
// or with the keys 1 to 6, a chart of the periods or of the first rows, and
// "Ctrl E" to save the table as a workbook. The figures are the core's
// sales report; the customer credit comes from the contacts.
import { useCallback, useEffect, useRef, useState } from 'react';
import { callCore } from '../data/commands';
import { subscribeLive } from '../data/live_relay';
import { failureMessage } from '../data/refusal';
import { saveWorkbook } from '../data/xlsx';
import type { Contact } from '../contacts/contact_rules';
import { formatBusinessDate } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import { useToast } from '../shell/Toasts';
import { useMoney } from '../till/TillDialog';
import { Keycap, SmallCaps } from './ConsoleChrome';
import { ConsoleBars, ConsoleRange, useConsoleRange } from './ConsoleRange';
import { REPORTS, reportBars, reportFileName, reportTable, workbookColumns, type ReportId, type SalesFigures } from './console_figures';
import { isConsoleKey } from './console_modules';
import './console.css';

export default function ConsoleReports() {
  const { t, dir, language, formats } = useT();
  const { amount } = useMoney();
  const toast = useToast();
  const period = useConsoleRange();
  const { range } = period;
  const [report, setReport] = useState<ReportId>('daily');
  const [figures, setFigures] = useState<SalesFigures | null>(null);
  const [contacts, setContacts] = useState<Contact[]>([]);
  const [error, setError] = useState('');
  const latestRead = useRef(0);

  const load = useCallback(() => {
    const mine = ++latestRead.current;
    callCore<SalesFigures>('reports_sales_figures', { from: range.from, to: range.to, aggregation: 'day' }).then(
      (f) => {
        if (mine !== latestRead.current) return;
        setFigures(f);
        setError('');
      },
      (e) => mine === latestRead.current && setError(failureMessage(e)),
    );
    callCore<Contact[]>('get_contacts').then(
      (c) => setContacts(Array.isArray(c) ? c : []),
      () => setContacts([]),
    );
  }, [range]);
  useEffect(load, [load]);
  useEffect(() => {
    const stops = [subscribeLive(['sales'], load), subscribeLive(['contacts'], load)];
    return () => stops.forEach((s) => s());
  }, [load]);

  const table = reportTable(report, figures, contacts);
  const header = (key: string) => (key === 'name' ? t(`cs.col.name.${report}`) : t(`cs.col.${key}`));
  const footer = t('cs.footer', {
    from: formatBusinessDate(range.from, language),
    to: formatBusinessDate(range.to, language),
    unit: t('cs.unit.day'),
  });

  const exportTable = useCallback(async () => {
    const title = t(`cs.report.${report}`);
    try {
      await saveWorkbook(reportFileName(report, range.from, range.to), {
        title,
        sheets: [{ name: title, title, subtitle: footer, columns: workbookColumns(table, header), rows: table.rows }],
      });
    } catch (e) {
      toast({ title: t('cs.readFailed'), description: failureMessage(e), variant: 'destructive' });
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [report, range, table, footer]);

  const latest = useRef({ exportTable });
  latest.current = { exportTable };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.ctrlKey && !e.altKey && !e.metaKey && e.key.toLowerCase() === 'e') {
        e.preventDefault();
        void latest.current.exportTable();
        return;
      }
      if (!isConsoleKey(e)) return;
      const at = Number(e.key);
      if (Number.isInteger(at) && at >= 1 && at <= REPORTS.length) {
        e.preventDefault();
        setReport(REPORTS[at - 1]);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const cell = (kind: string, v: string | number | null) => {
    if (v === null || v === undefined) return '—';
    if (kind === 'date') return formatBusinessDate(String(v), language);
    if (kind === 'currency') return amount(v);
    if (kind === 'quantity') return formats.quantity(v);
    if (kind === 'percentage') return formats.percentText(Number(v) * 100, 1);
    return String(v);
  };
  const bars = reportBars(report, table);

  return (
    <section className="console-screen console-reports" dir={dir} data-screen="console-reports">
      <nav className="console-side" aria-label={t('cs.reports.list')}>
        <SmallCaps>{t('cs.reports.list')}</SmallCaps>
        {REPORTS.map((id, i) => (
          <button key={id} type="button" className={`console-module${report === id ? ' active' : ''}`} aria-pressed={report === id} onClick={() => setReport(id)}>
            <span>{t(`cs.report.${id}`)}</span>
            <Keycap>{i + 1}</Keycap>
          </button>
        ))}
      </nav>
      <div className="console-main">
        <div className="console-toolbar">
          <ConsoleRange state={period} />
          <button type="button" onClick={() => void exportTable()}>
            {t('cs.export')} <Keycap>Ctrl E</Keycap>
          </button>
        </div>
        <h2 className="console-title" data-testid="console-report-title">{t(`cs.report.${report}`)}</h2>
        {error && <p className="destructive">{error}</p>}
        {table.rows.length === 0 ? (
          <p className="muted" data-testid="console-empty">{t('cs.empty')}</p>
        ) : (
          <>
            <ConsoleBars bars={bars.map((b) => ({ ...b, label: report === 'daily' ? formatBusinessDate(`2000-${b.label}`, language).slice(0, 5) : b.label }))} label={t(`cs.report.${report}`)} />
            <table className="console-table" data-testid="console-report">
              <thead>
                <tr>
                  {table.columns.map((c) => (
                    <th key={c.key} className={c.kind === 'text' || c.kind === 'date' ? undefined : 'num'}>
                      {header(c.key)}
                    </th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {table.rows.map((r, i) => (
                  <tr key={i}>
                    {table.columns.map((c) => (
                      <td key={c.key} className={c.kind === 'text' || c.kind === 'date' ? undefined : 'num'}>
                        {cell(c.kind, r[c.key])}
                      </td>
                    ))}
                  </tr>
                ))}
              </tbody>
            </table>
          </>
        )}
        <p className="muted console-foot" data-testid="console-report-footer">{footer}</p>
      </div>
    </section>
  );
}
