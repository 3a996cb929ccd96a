// The printed repair ticket: a customer copy (the receipt the customer shows
// to get the device back) and a device copy (taped to the device), each 32
// columns, each cut on its own. Receipt printers get ESC/POS bytes; a system
// printer gets the same lines as an HTML page.
import { escapeHtml } from '../data/html';
import { formatDateTime } from '../i18n/formats';
import type { Language } from '../i18n/texts';
import { wrapColumns, twoSided } from '../receipts/char_layout';
import { classicRasterImage, type ClassicLayout } from '../receipts/classic_receipt';
import { ByteWriter, CUT, INIT, LF, align, printMode, rasterImageBytes } from '../receipts/escpos';
import { shopDisplayName, type ShopIdentity } from '../receipts/identity';
import { receiptMoney } from '../receipts/money_text';
import type { Rasteriser } from '../receipts/scene';
import { balance, type RepairTicket } from './repair_rules';

export const TICKET_COLUMNS = 32;
/** After each copy: three line feeds, then the paper cut. */
export const COPY_END = [LF, LF, LF, ...CUT];

export interface TicketLine {
  text: string;
  bold: boolean;
  centred: boolean;
}

/** Control characters never reach the printer: a name cannot carry a cut or a drawer kick. */
export function printable(text: unknown): string {
  return String(text ?? '')
    .replace(/[\u0000-\u001f\u007f-\u009f]+/g, ' ')
    .trim();
}

function dateText(iso: string | null | undefined, language: Language): string {
  if (!iso) return '';
  const d = new Date(/^\d{4}-\d{2}-\d{2}$/.test(iso) ? `${iso}T00:00:00` : iso);
  if (Number.isNaN(d.getTime())) return printable(iso);
  // The ticket's dates stay in French on an Arabic till: the labels are French.
  const lang = language === 'ar' ? 'fr' : language;
  return /^\d{4}-\d{2}-\d{2}$/.test(iso)
    ? formatDateTime(d, lang, { day: '2-digit', month: '2-digit', year: 'numeric' })
    : formatDateTime(d, lang);
}

/** The two copies, each a list of lines of at most 32 columns. */
export function repairTicketCopies(
  ticket: RepairTicket,
  identity: Pick<ShopIdentity, 'tradeName' | 'legalName' | 'address' | 'city' | 'phone'>,
  language: Language,
  currency: string,
): TicketLine[][] {
  const W = TICKET_COLUMNS;
  const code = currency.trim() === '' ? 'DA' : currency.trim();
  const copy = (): TicketLine[] => [];
  const add = (into: TicketLine[], text: string, bold = false, centred = false) => {
    for (const part of wrapColumns(printable(text), W)) into.push({ text: part, bold, centred });
  };
  const blank = (into: TicketLine[]) => into.push({ text: '', bold: false, centred: false });
  const rule = (into: TicketLine[]) => into.push({ text: '-'.repeat(W), bold: false, centred: false });
  const field = (into: TicketLine[], label: string, value: unknown, bold = false) => {
    const v = printable(value);
    if (v !== '') add(into, `${label}: ${v}`, bold);
  };
  const amount = (into: TicketLine[], label: string, value: number) => {
    if (!(value > 0)) return;
    for (const part of twoSided(label, `${receiptMoney(value, language === 'ar' ? 'fr' : language)} ${code}`, W)) into.push({ text: part, bold: false, centred: false });
  };

  const customer = copy();
  const shop = printable(shopDisplayName({ tradeName: printable(identity.tradeName), legalName: printable(identity.legalName) }));
  add(customer, shop.toUpperCase(), true, true);
  const address = printable(identity.address);
  const city = printable(identity.city);
  if (address !== '') add(customer, city !== '' ? `${address}, ${city}` : address, false, true);
  if (printable(identity.phone) !== '') add(customer, identity.phone, false, true);
  rule(customer);
  add(customer, 'BON DE DEPOT - REPARATION', true, true);
  add(customer, ticket.number, true, true);
  add(customer, dateText(ticket.createdAt, language), false, true);
  rule(customer);
  field(customer, 'Client', ticket.customerName);
  field(customer, 'Tel', ticket.customerPhone);
  field(customer, 'Appareil', ticket.device, true);
  field(customer, 'IMEI/Serie', ticket.serial);
  field(customer, 'Panne', ticket.fault);
  field(customer, 'Laisse avec', ticket.accessories);
  rule(customer);
  amount(customer, 'Prix convenu', ticket.quote);
  amount(customer, 'Acompte', ticket.deposit);
  amount(customer, 'Reste a payer', balance(ticket.quote, ticket.deposit) ?? 0);
  if (ticket.promisedFor) add(customer, `Pret le ${dateText(ticket.promisedFor, language)}`);
  blank(customer);
  add(customer, "Presentez ce bon pour recuperer l'appareil", false, true);
  blank(customer);

  const device = copy();
  add(device, ticket.number, true);
  add(device, [printable(ticket.customerName), printable(ticket.customerPhone)].filter((x) => x !== '').join(' - '));
  add(device, ticket.device, true);
  if (printable(ticket.fault) !== '') add(device, ticket.fault);
  add(device, `Recu le ${dateText(ticket.createdAt, language)}`);
  blank(device);
  return [customer, device];
}

const ASCII = /^[\x20-\x7e]*$/;

function copyText(lines: TicketLine[]): Uint8Array {
  const out = new ByteWriter().push(...INIT);
  for (const line of lines) {
    out.push(...align(line.centred ? 1 : 0), ...printMode(line.bold, false, false)).utf8(line.text).push(LF);
  }
  return out.push(...printMode(false, false, false)).toBytes();
}

function copyRaster(lines: TicketLine[], rasteriser: Rasteriser): Uint8Array {
  const layout: ClassicLayout = {
    columns: TICKET_COLUMNS,
    lines: lines.map((l) => ({ kind: 'text' as const, text: l.text, align: l.centred ? 1 : 0, bold: l.bold })),
  };
  return new ByteWriter().push(...INIT, ...align(1)).bytes(rasterImageBytes(classicRasterImage(layout, rasteriser))).toBytes();
}

/**
 * The printer bytes: each copy as text when it is plain ASCII (or nothing
 * can draw), else drawn as a picture so that accents and Arabic print;
 * each followed by three line feeds and the cut.
 */
export function repairTicketBytes(copies: TicketLine[][], rasteriser: Rasteriser | null): Uint8Array {
  const out = new ByteWriter();
  for (const lines of copies) {
    const plain = lines.every((l) => ASCII.test(l.text));
    let body: Uint8Array;
    try {
      body = !plain && rasteriser ? copyRaster(lines, rasteriser) : copyText(lines);
    } catch {
      body = copyText(lines);
    }
    out.bytes(body).push(...COPY_END);
  }
  return out.toBytes();
}

/** The same copies for the system print dialog, a dashed cut line between them. */
export function repairTicketHtml(copies: TicketLine[][], language: Language): string {
  const dir = language === 'ar' ? ' dir="rtl"' : '';
  const copy = (lines: TicketLine[]) =>
    `<div class="copy">${lines
      .map((l) => `<div class="${[l.bold ? 'b' : '', l.centred ? 'c' : ''].join(' ').trim()}">${escapeHtml(l.text) || '&nbsp;'}</div>`)
      .join('')}</div>`;
  return (
    `<!doctype html><html lang="${language}"${dir}><head><meta charset="utf-8"><title>Bon de dépôt</title>` +
    '<style>body{font-family:Arial,sans-serif;font-size:13px;margin:0}.copy{width:300px;padding:8px 0;white-space:pre-wrap}' +
    '.b{font-weight:bold}.c{text-align:center}.cut{width:300px;border-top:1px dashed #000;margin:8px 0}</style></head>' +
    `<body data-document-kind="repair">${copies.map(copy).join('<div class="cut"></div>')}</body></html>`
  );
}
