// The pay slip of a line as an HTML page for the print dialog. Every text
// that comes from the shop (names, notes) is escaped.
import { escapeHtml } from '../data/html';
import { CENT } from '../books/amounts';
import { advanceKeptBack, type PayLine } from './payroll_rules';

export interface SlipWords {
  lang: string;
  dir: 'ltr' | 'rtl';
  t: (key: string, values?: Record<string, unknown>) => string;
  amount: (n: number) => string;
  date: (day: string) => string;
  /** The line's explanation, already in words. */
  explanation: string;
}

export function paySlipHtml(line: PayLine, w: SlipWords): string {
  const row = (label: string, value: string, strong = false) =>
    `<tr${strong ? ' class="strong"' : ''}><td>${escapeHtml(label)}</td><td class="num">${escapeHtml(value)}</td></tr>`;
  const rows: string[] = [];
  rows.push(
    line.payBasis === 'decided'
      ? row(w.t('payroll.slip.agreed', { days: Math.round(line.units * 100) / 100 }), w.amount(line.basePay))
      : row(`${w.t('payroll.slip.base')} · ${w.explanation}`, w.amount(line.basePay)),
  );
  if (line.allowances > 0) rows.push(row(w.t('payroll.slip.allowances'), w.amount(line.allowances)));
  if (line.deductions > 0) rows.push(row(w.t('payroll.slip.deductions'), `−${w.amount(line.deductions)}`));
  rows.push(row(w.t('payroll.slip.net'), w.amount(line.netPay), true));
  const kept = advanceKeptBack(line);
  if (kept > CENT) {
    rows.push(row(w.t('payroll.slip.advances'), `−${w.amount(kept)}`));
    rows.push(row(w.t('payroll.slip.handed'), w.amount(line.state === 'paid' ? (line.paidAmount ?? 0) : line.toPay), true));
  }
  const paid = line.state === 'paid' && line.paidAt ? w.t('payroll.slip.paidOn', { date: w.date(line.paidAt) }) : w.t('payroll.slip.notPaid');
  return `<!doctype html>
<html lang="${escapeHtml(w.lang)}" dir="${w.dir}"><head><meta charset="utf-8"><title>${escapeHtml(w.t('payroll.slip.title'))}</title>
<style>
@page { margin: 14mm; }
body { font-family: Arial, sans-serif; font-size: 12pt; color: #000; }
h1 { font-size: 18pt; margin: 0 0 4mm; }
.who { margin: 4mm 0; }
table { width: 100%; border-collapse: collapse; margin-top: 4mm; }
td { padding: 2mm 1mm; border-bottom: 1px solid #999; }
td.num { text-align: end; white-space: nowrap; }
tr.strong td { font-weight: bold; }
</style></head><body>
<h1>${escapeHtml(w.t('payroll.slip.title'))}</h1>
<div>${escapeHtml(line.periodNumber)} · ${escapeHtml(w.t('payroll.slip.period', { from: w.date(line.periodStart), to: w.date(line.periodEnd) }))}</div>
<div class="who"><strong>${escapeHtml(line.employeeName)}</strong> · ${escapeHtml(line.employeeNumber)}${line.jobTitle ? ` · ${escapeHtml(line.jobTitle)}` : ''}</div>
<table>${rows.join('')}</table>
<p>${escapeHtml(paid)}</p>
${line.note ? `<p>${escapeHtml(line.note)}</p>` : ''}
</body></html>`;
}
