// An invoice or credit note as a message to share: the seller and its legal
// numbers, the document's kind, number and date, the customer, one line per
// item and the totals, bold parts between asterisks as messaging apps read them.
import type { FiscalDocument } from '../../receipts/documents/document_types';
import { isCreditNote, isVoid } from '../../till/journal/document_rules';

export interface DocumentTextLabels {
  kind: string;
  ht: string;
  vat: string;
  stamp: string;
  toPay: string;
  /** The total of a credit note: what the customer is owed, not what they pay. */
  credited: string;
  /** The word a voided document carries before its reason. */
  voided: string;
}

export function documentText(doc: FiscalDocument, labels: DocumentTextLabels, money: (n: number) => string, day: (iso: string) => string): string {
  const s = doc.seller ?? {};
  const name = (s.tradeName || s.legalName || '').trim();
  const out: string[] = [];
  if (name) out.push(`*${name}*`);
  const place = [s.address, s.city].map((x) => (x ?? '').trim()).filter(Boolean).join(', ');
  if (place) out.push(place);
  const ids = (['rc', 'nif', 'nis', 'ai'] as const).filter((k) => (s[k] ?? '').trim() !== '').map((k) => `${k.toUpperCase()} ${s[k]}`);
  if (ids.length > 0) out.push(ids.join(' · '));
  out.push('');
  out.push(`*${labels.kind} ${doc.number}* · ${day(doc.issuedAt)}`);
  // A voided document says so, as its paper does: sent as it stands, it read
  // as a valid demand.
  if (isVoid(doc.status)) out.push(`*${labels.voided}${doc.voidReason ? ` — ${doc.voidReason}` : ''}*`);
  if (doc.customerName) out.push(doc.customerName);
  out.push('');
  for (const l of doc.lines) out.push(`${l.quantity} × ${l.description} = ${money(l.totalTtc)}`);
  out.push('');
  out.push(`${labels.ht} : ${money(doc.subtotalHt)}`);
  out.push(`${labels.vat} : ${money(doc.taxTotal)}`);
  if (doc.stampDuty > 0) out.push(`${labels.stamp} : ${money(doc.stampDuty)}`);
  out.push(`*${isCreditNote(doc.kind) ? labels.credited : labels.toPay} : ${money(doc.totalTtc)}*`);
  return out.join('\n');
}
