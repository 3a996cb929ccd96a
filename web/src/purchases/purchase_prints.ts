// The printed purchase documents (A4, 18 mm margins, Arial 13 px): the
// invoice, the goods receipt, the supplier return and the payment receipt.
// One page layout for the four; every value from the data goes through
// `escapeHtml`, so a supplier named with markup prints as text.
import { escapeHtml } from '../data/html';
import type { Purchase } from './purchase_rules';
import type { SupplierPayment, SupplierReturnRecord } from './supplier_account';
import { formatBusinessDate } from '../i18n/formats';
import { documentAttributes } from '../i18n/translate';
import type { Language } from '../i18n/texts';
import { receiptMoney } from '../receipts/money_text';

export type PrintKind = 'invoice' | 'receipt' | 'return' | 'payment';

export interface PrintLine {
  name: string;
  quantity: number;
  unitCost: number;
  total: number;
}

export interface PurchasePrint {
  kind: PrintKind;
  /** Invoice number, else the id. */
  reference: string;
  date: string;
  supplier: string | null;
  note: string | null;
  lines: PrintLine[];
  discount: number;
  taxRate: number;
  charges: number;
  total: number;
  /** What was paid and how (receipts, payments). */
  payment: { amount: number; method: string } | null;
  id: string;
  operator: string;
}

export interface PrintLabels {
  title: string;
  date: string;
  supplier: string;
  noSupplier: string;
  article: string;
  quantity: string;
  cost: string;
  total: string;
  discount: string;
  tax: string;
  charges: string;
  paid?: string;
  method?: string;
  receivedBy?: string;
  /** Amounts and dates in the language's form (French by default). */
  money?: (n: number) => string;
  day?: (date: string) => string;
  /** The language the texts are in: an Arabic document is laid out right to left. */
  language?: Language;
}

export function purchasePrintOf(p: Purchase, kind: 'invoice' | 'receipt'): PurchasePrint {
  return {
    kind,
    reference: p.terms?.invoice_number || p.id,
    date: (p.document_date || p.created_at || '').slice(0, 10),
    supplier: p.supplier_name || null,
    note: p.note || null,
    lines: p.items.map((i) => ({ name: i.name, quantity: i.quantity, unitCost: i.unit_cost, total: i.total })),
    discount: p.discount ?? 0,
    taxRate: p.terms?.tax_rate ?? 0,
    charges: p.terms?.additional_costs ?? 0,
    total: p.total,
    payment: kind === 'receipt' ? { amount: p.amount_paid, method: p.terms?.payment_method || 'cash' } : null,
    id: p.id,
    operator: p.user_name ?? '',
  };
}

export function returnPrintOf(
  r: SupplierReturnRecord & { supplier_name?: string | null; user_name?: string; items?: { name: string; quantity: number; unit_cost: number; total: number }[] },
): PurchasePrint {
  return {
    kind: 'return',
    reference: r.id,
    date: (r.document_date || r.created_at || '').slice(0, 10),
    supplier: r.supplier_name || null,
    note: r.note || null,
    lines: (r.items ?? []).map((i) => ({ name: i.name, quantity: i.quantity, unitCost: i.unit_cost, total: i.total })),
    discount: 0,
    taxRate: 0,
    charges: 0,
    total: r.total,
    payment: (r.refund_amount ?? 0) > 0 ? { amount: r.refund_amount ?? 0, method: r.refund_method || '' } : null,
    id: r.id,
    operator: r.user_name ?? '',
  };
}

export function paymentPrintOf(p: SupplierPayment, invoiceRefs: (purchaseId: string) => string): PurchasePrint {
  return {
    kind: 'payment',
    reference: p.id,
    date: (p.businessDate || p.timestamp || '').slice(0, 10),
    supplier: p.supplierName || null,
    note: p.note || null,
    lines: (p.allocations ?? []).map((a) => ({ name: invoiceRefs(a.purchaseId), quantity: 1, unitCost: a.amount, total: a.amount })),
    discount: 0,
    taxRate: 0,
    charges: 0,
    total: p.amount,
    payment: { amount: p.amount, method: p.method },
    id: p.id,
    operator: p.userName ?? '',
  };
}

export function purchaseDocumentHtml(doc: PurchasePrint, labels: PrintLabels, methodLabel: (m: string) => string = (m) => m): string {
  const e = escapeHtml;
  const money = labels.money ?? ((n: number) => receiptMoney(n, 'fr'));
  const day = labels.day ?? ((d: string) => formatBusinessDate(d, 'fr'));
  const rows = doc.lines
    .map((l) => `<tr><td>${e(l.name)}</td><td class="r">${e(l.quantity)}</td><td class="r">${e(money(l.unitCost))}</td><td class="r">${e(money(l.total))}</td></tr>`)
    .join('');
  const amounts =
    doc.kind === 'invoice' || doc.kind === 'receipt'
      ? `<p>${e(labels.discount)} : ${e(money(doc.discount))} · ${e(labels.tax)} : ${e(doc.taxRate)} % · ${e(labels.charges)} : ${e(money(doc.charges))}</p>`
      : '';
  const payment = doc.payment
    ? `<p class="payment">${e(labels.paid ?? '')} : ${e(money(doc.payment.amount))} · ${e(labels.method ?? '')} : ${e(methodLabel(doc.payment.method))}</p>`
    : '';
  const { lang, dir } = documentAttributes(labels.language ?? 'fr');
  const receivedBy = doc.kind === 'receipt' ? `<p class="received-by">${e(labels.receivedBy ?? '')} : ______________________</p>` : '';
  // Texts start and amounts end on the reading side: in Arabic a label and
  // its value keep their order and the amount columns stand on the left.
  return `<!doctype html><html lang="${lang}"${dir ? ` dir="${dir}"` : ''}><head><meta charset="utf-8"><title>${e(labels.title)}</title><style>
@page { size: A4; margin: 18mm; } body { font: 13px Arial, sans-serif; } table { width: 100%; border-collapse: collapse; }
td, th { border-bottom: 1px solid #ccc; padding: 4px; text-align: start; } .r { text-align: end; }</style></head><body data-kind="${e(doc.kind)}">
<h1>${e(labels.title)} ${e(doc.reference)}</h1>
<p>${e(labels.date)} : ${e(day(doc.date))}<br>${e(labels.supplier)} : ${e(doc.supplier || labels.noSupplier)}</p>
${doc.note ? `<p>${e(doc.note)}</p>` : ''}
<table><thead><tr><th>${e(labels.article)}</th><th class="r">${e(labels.quantity)}</th><th class="r">${e(labels.cost)}</th><th class="r">${e(
    labels.total,
  )}</th></tr></thead><tbody>${rows}</tbody></table>
${amounts}
<p><strong>${e(labels.total)} : ${e(money(doc.total))}</strong></p>
${payment}${receivedBy}
<footer>${e(doc.id)} · ${e(doc.operator)}</footer></body></html>`;
}

const TITLE_KEYS: Record<PrintKind, string> = {
  invoice: 'pu.print.invoice.title',
  receipt: 'pu.print.receipt.title',
  return: 'pu.print.return.title',
  payment: 'pu.print.payment.title',
};

/** The texts of a printed document in the window's language. */
export function printLabelsOf(t: (key: string) => string, kind: PrintKind, language: Language = 'fr'): PrintLabels {
  return {
    language,
    money: (n) => receiptMoney(n, language),
    day: (d) => formatBusinessDate(d, language),
    title: t(TITLE_KEYS[kind]),
    date: t('pu.col.date'),
    supplier: t('pu.col.supplier'),
    noSupplier: t('pu.print.noSupplier'),
    article: t(kind === 'payment' ? 'pu.print.invoiceRef' : 'pu.col.article'),
    quantity: t('pu.print.quantity'),
    cost: t(kind === 'payment' ? 'pu.pay.amount' : 'pu.lines.unitPrice'),
    total: t('pu.col.total'),
    discount: t('pu.amount.discount'),
    tax: t('pu.amount.tax'),
    charges: t('pu.amount.additional'),
    paid: t(kind === 'return' ? 'pu.return.refund' : 'pu.payment.paid'),
    method: t('pu.payment.method'),
    receivedBy: t('pu.print.receivedBy'),
  };
}

/** A method's label: "Espèces", "Virement", "Chèque". */
export const methodLabelOf = (t: (key: string) => string) => (m: string) =>
  m === 'cash' || m === 'transfer' || m === 'cheque' ? t(`pu.method.${m}`) : m;
