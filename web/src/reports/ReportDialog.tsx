// A report of the catalogue opened on the period: its own view, the
// workbook export, and the preview from which it becomes a PDF (written by
// the core) or a printout.
import { useMemo, useState } from 'react';
import { ModalDialog } from '../components/ModalDialog';
import { callCore } from '../data/commands';
import { askSavePath } from '../data/file_save';
import { printHtml } from '../data/html';
import { failureMessage } from '../data/refusal';
import { saveWorkbook } from '../data/xlsx';
import { ExpensesReport } from '../expenses/ExpensesReport';
import { formatDate } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import { useCatalogue } from '../products/use_catalogue';
import { useStoreProfile } from '../shell/StoreProfileProvider';
import { shopNameOf } from '../shell/store_profile';
import { useToast } from '../shell/Toasts';
import { fileDay, fullDay, paymentBreakdown, ringSlices, saleLines, shortSaleRef, timeOf, type Counted, type Period, type ReportId } from './activity_rules';
import { RING_COLOURS, Ring } from './charts';
import { REPORT_ICONS } from './ActivityWorkspace';
import { pagesOf, reportPrintHtml } from './report_print';
import { dormantRows, reportFileName, reportTable, reportWorkbook, type ReportInput, type ReportTable } from './report_tables';
import { useReportWords } from './report_words';

export function ReportDialog({
  id,
  period,
  input,
  margin,
  onClose,
}: {
  id: ReportId;
  period: Period;
  input: Omit<ReportInput, 'products'>;
  margin: number;
  onClose: () => void;
}) {
  const { t, language } = useT();
  const toast = useToast();
  const words = useReportWords();
  const { products } = useCatalogue();
  const full = useMemo<ReportInput>(() => ({ ...input, products }), [input, products]);
  const table = useMemo(() => reportTable(id, full, words), [id, full, words]);
  const [preview, setPreview] = useState(false);
  const title = t(`report.${id}`);
  const periodText = `${fullDay(period.from)} — ${fullDay(period.to)}`;
  const fileName = reportFileName(id, period, fileDay);

  const exportBook = async () => {
    try {
      const result = await saveWorkbook(fileName, reportWorkbook(id, full, words), { currency: words.currency });
      if (result.status === 'saved') toast({ title: t('books.exportExcel'), description: result.path });
      else if (result.status === 'handed-off') toast({ title: t('books.exportExcel'), description: fileName });
    } catch (failure) {
      toast({ title: t('report.exportFailed'), description: failureMessage(failure), variant: 'destructive' });
    }
  };

  return (
    <ModalDialog title={title} className="report-dialog" onClose={onClose} testId="report-dialog">
      <div className="report-dialog-head">
        <span className="report-icon" aria-hidden="true">
          {REPORT_ICONS[id]}
        </span>
        <span className="muted" data-testid="report-period">
          {periodText}
        </span>
        <span className="books-head-actions">
          <button type="button" onClick={() => void exportBook()}>
            {t('books.exportExcel')}
          </button>
          <button type="button" className="primary" onClick={() => setPreview(true)}>
            {t('report.preview')}
          </button>
        </span>
      </div>
      <div className="report-body" data-testid={`report-${id}`}>
        {id === 'transactions' ? (
          <Transactions sales={full.sales} />
        ) : id === 'payment_breakdown' ? (
          <Payments sales={full.sales} />
        ) : id === 'expenses' ? (
          <ExpensesReport from={dayOf(period.from)} to={dayOf(period.to)} margin={margin} />
        ) : (
          <>
            {id === 'dormant_stock' && (
              <p className="muted">{t('report.dormantHint', { date: fullDay(period.to) })}</p>
            )}
            {id === 'dormant_stock' && full.history === null ? <p className="muted">{t('common.loading')}</p> : <TableView table={table} />}
          </>
        )}
      </div>
      {preview && (
        <PreviewDialog
          table={table}
          title={title}
          period={periodText}
          longPeriod={`${formatDate(period.from, language, { day: '2-digit', month: 'long', year: 'numeric' })} — ${formatDate(period.to, language, { day: '2-digit', month: 'long', year: 'numeric' })}`}
          pdfName={fileName.replace(/\.xlsx$/, '.pdf')}
          onClose={() => setPreview(false)}
        />
      )}
    </ModalDialog>
  );
}

const dayOf = (d: Date) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;

export function TableView({ table }: { table: ReportTable }) {
  const { t } = useT();
  if (table.rows.length === 0) return <p className="muted">{t('report.noData')}</p>;
  return (
    <table className="books-table" data-testid="report-table">
      <thead>
        <tr>
          {table.headers.map((h, i) => (
            <th key={i} className={i >= table.numericFrom ? 'num' : undefined}>
              {h}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {table.rows.map((r, k) => (
          <tr key={k}>
            {r.map((c, i) => (
              <td key={i} className={i >= table.numericFrom ? 'num' : undefined}>
                {c}
              </td>
            ))}
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function Transactions({ sales }: { sales: Counted[] }) {
  const { t } = useT();
  const words = useReportWords();
  const [open, setOpen] = useState<string | null>(null);
  if (sales.length === 0) return <p className="muted">{t('report.noTransaction')}</p>;
  const totalMargin = sales.reduce((s, x) => s + x.r.margin, 0);
  const totalRevenue = sales.reduce((s, x) => s + x.r.revenue, 0);
  return (
    <table className="books-table" data-testid="report-table">
      <tbody>
        {sales.map((s) => {
          const unfolded = open === s.sale.id;
          const detail = unfolded ? saleLines(s) : null;
          return [
            <tr key={s.sale.id} className={`clickable${s.sale.fullyRefunded ? ' struck' : ''}`} data-testid="report-sale" aria-expanded={unfolded} onClick={() => setOpen(unfolded ? null : s.sale.id)}>
              <td>{timeOf(s.at)}</td>
              <td className="mono">{shortSaleRef(s.sale.id)}</td>
              <td>
                {s.sale.items.length} {t('report.qty').toLowerCase()}
              </td>
              <td>{words.cashier(s.sale)}</td>
              <td>
                <span className="books-badge">{words.method(String(s.sale.paymentMethod))}</span>
              </td>
              <td className="num">{words.money(s.r.margin)}</td>
              <td className="num">{words.money(s.r.revenue)}</td>
            </tr>,
            detail && (
              <tr key={`${s.sale.id}-lines`} className="sub">
                <td colSpan={7}>
                  <table className="books-table sale-lines" data-testid="report-sale-lines">
                    <thead>
                      <tr>
                        <th>{t('report.col.article')}</th>
                        <th className="num">{t('report.col.quantity')}</th>
                        <th className="num">{t('report.col.salePrice')}</th>
                        <th className="num">{t('report.col.buyCost')}</th>
                        <th className="num">{t('report.col.unitMargin')}</th>
                        <th className="num">{t('report.col.netProfit')}</th>
                      </tr>
                    </thead>
                    <tbody>
                      {detail.lines.map((l, i) => (
                        <tr key={i} className={l.refunded ? 'dimmed' : undefined}>
                          <td>{l.name}</td>
                          <td className="num">{words.quantity(l.quantity)}</td>
                          <td className="num">{words.money(l.price)}</td>
                          <td className="num">{words.money(l.cost)}</td>
                          <td className="num">{words.money(l.unitMargin)}</td>
                          <td className="num">{words.money(l.profit)}</td>
                        </tr>
                      ))}
                      {detail.discount && (
                        <tr>
                          <td colSpan={5}>{detail.discount.rate !== null ? `${t('report.discountLine')} (${detail.discount.rate}%)` : t('report.discountLine')}</td>
                          <td className="num">{words.money(-detail.discount.amount)}</td>
                        </tr>
                      )}
                    </tbody>
                  </table>
                </td>
              </tr>
            ),
          ];
        })}
        <tr className="total">
          <td colSpan={5}>{t('report.col.total')}</td>
          <td className="num">{words.money(totalMargin)}</td>
          <td className="num">{words.money(totalRevenue)}</td>
        </tr>
      </tbody>
    </table>
  );
}

function Payments({ sales }: { sales: Counted[] }) {
  const { t, dir } = useT();
  const words = useReportWords();
  const rows = paymentBreakdown(sales);
  if (rows.length === 0) return <p className="muted">{t('report.noData')}</p>;
  const slices = ringSlices(rows.map((r) => r.total));
  return (
    <div className="payments-report">
      <Ring slices={slices} labels={rows.map((r, i) => `${words.method(r.method)} ${slices[i].percent}%`)} rtl={dir === 'rtl'} />
      <div className="books-figures">
        {rows.map((r, i) => (
          <div key={r.method} className="books-figure" style={{ borderColor: RING_COLOURS[i] }} data-testid="payment-card">
            <span className="books-figure-label">{words.method(r.method)}</span>
            <span className="books-figure-value">{words.money(r.total)}</span>
            <span className="books-figure-detail muted">{t('report.salesCount', { count: r.count })}</span>
          </div>
        ))}
      </div>
    </div>
  );
}

function PreviewDialog({ table, title, period, longPeriod, pdfName, onClose }: { table: ReportTable; title: string; period: string; longPeriod: string; pdfName: string; onClose: () => void }) {
  const { t, language } = useT();
  const toast = useToast();
  const { profile } = useStoreProfile();
  const shop = shopNameOf(profile.legalIdentity);
  const pages = pagesOf(table);
  const pdf = async () => {
    try {
      const path = await askSavePath(pdfName, 'PDF');
      if (!path) return;
      const written = await callCore<string>('report_pdf_export', {
        path,
        document: { title, subtitle: period, brand: shop, headers: table.headers, rows: table.rows, numericFrom: table.numericFrom, omitted: table.omitted ?? 0 },
      });
      toast({ title: t('report.pdfDone'), description: typeof written === 'string' ? written : path });
    } catch (failure) {
      toast({ title: t('report.pdfFailed'), description: failureMessage(failure), variant: 'destructive' });
    }
  };
  const print = () => {
    try {
      const now = new Date();
      const pad = (n: number) => String(n).padStart(2, '0');
      printHtml(
        reportPrintHtml(table, {
          lang: language,
          shop,
          dir: language === 'ar' ? 'rtl' : 'ltr',
          title,
          period: longPeriod,
          printedAt: `${pad(now.getDate())}/${pad(now.getMonth() + 1)}/${now.getFullYear()} ${pad(now.getHours())}:${pad(now.getMinutes())}`,
          empty: t('report.noData'),
          omitted: (count) => t('report.printOmitted', { count }),
        }),
      );
    } catch (failure) {
      toast({ title: t('report.printFailed'), description: failureMessage(failure), variant: 'destructive' });
    }
  };
  return (
    <ModalDialog title={t('report.previewTitle')} className="report-preview" onClose={onClose} testId="report-preview">
      <div className="dialog-buttons">
        <button type="button" className="primary" onClick={() => void pdf()}>
          {t('report.pdf')}
        </button>
        <button type="button" onClick={print}>
          {t('report.print')}
        </button>
      </div>
      <div className="preview-pages">
        {pages.map((rows, i) => (
          <div key={i} className="preview-page" data-testid="preview-page">
            <header>
              <strong>{shop}</strong>
              <span>{title}</span>
              <span>{period}</span>
              <span>{t('report.page', { page: i + 1, pages: pages.length })}</span>
            </header>
            <TableView table={{ ...table, rows }} />
          </div>
        ))}
        {table.omitted ? <p className="muted">{t('report.previewOmitted', { count: table.omitted })}</p> : null}
      </div>
    </ModalDialog>
  );
}

export { dormantRows };
