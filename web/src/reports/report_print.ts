// The report's pages for the preview and its printout as an HTML page.
import { escapeHtml } from '../data/html';
import type { ReportTable } from './report_tables';

export const ROWS_PER_PAGE = 34;

/** The rows of each A4 page, 34 a page, one page at least. */
export function pagesOf(table: ReportTable): string[][][] {
  const pages: string[][][] = [];
  for (let i = 0; i < table.rows.length; i += ROWS_PER_PAGE) pages.push(table.rows.slice(i, i + ROWS_PER_PAGE));
  return pages.length > 0 ? pages : [[]];
}

export interface PrintWords {
  lang: string;
  /** The shop's name, heading every page. */
  shop: string;
  dir: 'ltr' | 'rtl';
  title: string;
  /** The two dates in the long form of the language, joined by " — ". */
  period: string;
  /** The current time as "dd/MM/yyyy HH:mm". */
  printedAt: string;
  empty: string;
  omitted: (count: number) => string;
}

export function reportPrintHtml(table: ReportTable, w: PrintWords): string {
  const align = (i: number) => (i >= table.numericFrom ? ' class="num"' : '');
  const head = table.headers.map((h, i) => `<th${align(i)}>${escapeHtml(h)}</th>`).join('');
  const body = table.rows.map((r) => `<tr>${r.map((c, i) => `<td${align(i)}>${escapeHtml(c)}</td>`).join('')}</tr>`).join('');
  const omitted = table.omitted ? `<p class="more">${escapeHtml(w.omitted(table.omitted))}</p>` : '';
  const content = table.rows.length === 0 ? `<p>${escapeHtml(w.empty)}</p>` : `<table><thead><tr>${head}</tr></thead><tbody>${body}</tbody></table>${omitted}`;
  return `<!doctype html>
<html lang="${escapeHtml(w.lang)}" dir="${w.dir}"><head><meta charset="utf-8"><title>${escapeHtml(w.title)}</title>
<style>
@page { margin: 0; }
body { margin: 0; padding: 16mm 14mm; font-family: Arial, sans-serif; font-size: 10pt; color: #000; }
header { display: flex; justify-content: space-between; align-items: baseline; padding-bottom: 3mm; border-bottom: 2px solid #000; }
header strong { font-size: 13pt; }
h1 { font-size: 15pt; margin: 5mm 0 1mm; }
.period { margin: 0 0 4mm; color: #333; }
table { width: 100%; border-collapse: collapse; }
thead { display: table-header-group; }
tr { page-break-inside: avoid; break-inside: avoid; }
th, td { text-align: start; padding: 1.6mm 1.4mm; border-bottom: 1px solid #bbb; }
th { border-bottom: 1.5px solid #000; }
.num { text-align: end; white-space: nowrap; }
tbody tr:nth-child(even) td { background: #f1f1f1; }
.more { margin-top: 4mm; font-style: italic; }
</style></head><body>
<header><strong>${escapeHtml(w.shop)}</strong><span>${escapeHtml(w.printedAt)}</span></header>
<h1>${escapeHtml(w.title)}</h1>
<p class="period">${escapeHtml(w.period)}</p>
${content}
</body></html>`;
}
