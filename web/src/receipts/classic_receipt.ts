// The classic receipt: a fixed layout of 24, 32 or 48 columns sent as plain
// ESC/POS text, or drawn as a raster picture when it holds Arabic script (or,
// when asked, any accented character) that receipt printers' code pages
// cannot print.
import type { Sale } from '../data/sales_types';
import type { Language } from '../i18n/texts';
import { translate } from '../i18n/translate';
import { ByteWriter, CUT, INIT, LF, align, rasterImageBytes, receiptBarcodeBytes } from './escpos';
import { shopDisplayName, type ShopIdentity } from './identity';
import { receiptMoney } from './money_text';
import type { RgbaImage } from './raster_image';
import { receiptCode } from './receipt_code';
import { receiptDates, receiptDay } from './receipt_model';
import { SANS_FAMILY, hasArabic, startsArabic, type FontSpec, type Rasteriser, type SceneOp } from './scene';
import { DEFAULT_CODE_TABLE, encodeInTable, selectCodeTable, spelledInTable, writableInTable, type CodeTable } from './code_table';
import { wrapColumns } from './char_layout';

export type ClassicStyle = 'classic' | 'modern' | 'compact';

export interface ClassicOptions {
  paper?: 58 | 80;
  details?: {
    clientName?: string | null;
    discount?: number;
    discountType?: string | null;
    subtotal?: number;
    paymentMethod?: string | null;
  };
  phone?: string;
  footer?: string;
  feed?: number;
  drawAccents?: boolean;
  creditUsed?: number;
  paidNow?: number;
  /** Cash given and change, when paid in cash. */
  cash?: { given: number; change: number } | null;
  /** The printer's character table for text output (CP858 when absent). */
  codeTable?: CodeTable;
  /**
   * Lay the texts out as the text form prints them in this table: a
   * character spelled out ("œ" as "oe") takes its letters' columns.
   */
  spellIn?: CodeTable;
}

type Align = 0 | 1 | 2;

export type ClassicLine =
  | { kind: 'text'; text: string; align: Align; bold: boolean }
  | { kind: 'rule' }
  // `text` is the item's first line as the text form prints it, `more` the
  // rest of a name longer than its column, on the lines below.
  | { kind: 'item'; name: string; quantity: string; amount: string; text: string; more: string[] };

export interface ClassicLayout {
  columns: number;
  lines: ClassicLine[];
}

function columnsOf(style: string, paper: 58 | 80 | undefined): { columns: number; nameWidth: number } {
  if (style === 'compact') return { columns: 24, nameWidth: 12 };
  if (paper === 80) return { columns: 48, nameWidth: 36 };
  return { columns: 32, nameWidth: 20 };
}

const chars = (s: string) => Array.from(s);
function padEnd(s: string, n: number): string {
  const c = chars(s).length;
  return c >= n ? s : s + ' '.repeat(n - c);
}
function padStart(s: string, n: number): string {
  const c = chars(s).length;
  return c >= n ? s : ' '.repeat(n - c) + s;
}

function shownQuantity(q: number): string {
  return Number.isInteger(q) ? String(q) : q.toFixed(3).replace(/0+$/, '');
}

/** The lines of a classic receipt, before any output form. */
export function classicLayout(
  sale: Sale,
  identity: ShopIdentity,
  style: ClassicStyle | string,
  language: Language,
  currency: string,
  options: ClassicOptions,
): ClassicLayout {
  const { columns, nameWidth } = columnsOf(style, options.paper);
  const lines: ClassicLine[] = [];
  const spell = (t: string) => (options.spellIn ? spelledInTable(t, options.spellIn) : t);
  const text = (t: string, a: Align, bold = false) => lines.push({ kind: 'text', text: spell(t), align: a, bold });
  // Amounts in the receipt language's form: "1 240,00 DA".
  const money = (amount: number) => receiptMoney(amount, language);
  const withAmount = (label: string, amount: number) => `${label}: ${money(amount)} ${currency}`;
  const trade = identity.tradeName.trim();
  const legal = identity.legalName.trim();
  const name = shopDisplayName(identity).toUpperCase();

  text(style === 'modern' ? `${name} | VOTRE RECU` : name, 1, true);
  if (trade !== '' && legal !== '' && legal !== trade) text(legal, 1);
  const address = [identity.address.trim(), identity.city.trim()].filter((s) => s !== '').join(', ');
  if (address !== '') text(address, 1);
  if (options.phone && options.phone.trim() !== '') text(options.phone.trim(), 1);
  text(`Ticket #${sale.id.slice(-6)}`, 1);
  text(receiptDates(sale.timestamp).date, 1);
  const details = options.details;
  if (details?.clientName && details.clientName.trim() !== '') text(`CLIENT: ${details.clientName.trim()}`, 1);
  lines.push({ kind: 'rule' });

  for (const item of sale.items) {
    const qty = shownQuantity(item.quantity);
    // The amount column is 7 wide: a grouped thousand ("3 750,00") keeps its comma and drops its space.
    const grouped = money(item.quantity * item.price);
    const amount = grouped.length > 7 ? grouped.replace(/ /g, '') : grouped;
    // A name longer than its column goes on: its first words beside the
    // quantity and amount, the rest on the full width below.
    // A quantity or an amount wider than its column (1000 pieces, 75000,00)
    // takes its room from the name, so that the line stays inside the paper.
    const qtyWidth = Math.max(3, chars(qty).length);
    const amountWidth = Math.max(7, chars(amount).length);
    const width = Math.max(1, nameWidth - (qtyWidth - 3) - (amountWidth - 7));
    const [first, ...rest] = wrapColumns(spell(item.name), width);
    lines.push({
      kind: 'item',
      name: item.name,
      quantity: qty,
      amount,
      text: `${padEnd(first, width)} ${padStart(qty, qtyWidth)} ${padStart(amount, amountWidth)}`,
      more: rest.length > 0 ? wrapColumns(rest.join(' '), columns) : [],
    });
    for (const serial of item.serials ?? []) text(`SN: ${serial}`, 0);
    if (item.warrantyUntil) text(translate('receipt.warranty', { date: receiptDay(item.warrantyUntil) }, 'fr'), 0);
  }
  lines.push({ kind: 'rule' });

  const stamp = sale.stampDuty ?? 0;
  if (details && (details.discount ?? 0) > 0) {
    if (typeof details.subtotal === 'number') text(withAmount('SOUS-TOTAL', details.subtotal), 2);
    text(
      details.discountType === 'fixed'
        ? `REMISE: -${money(details.discount ?? 0)} ${currency}`
        : `REMISE: ${details.discount} %`,
      2,
    );
  }
  if (stamp > 0) {
    text(withAmount('TTC', sale.total - stamp), 2);
    text(withAmount('TIMBRE', stamp), 2);
  }
  text(withAmount('TOTAL', sale.total), 2, true);
  // Cash handed over and the change, as the cashier counted them; any other
  // payment (card, bank, on account, cash not counted) names its method, as
  // every receipt design does; a refund has none.
  const counted = options.cash !== undefined && options.cash !== null && options.cash.given > 0 && sale.total > 0;
  if (details || (!counted && sale.total >= 0)) {
    text(`PAIEMENT: ${CLASSIC_METHOD[details?.paymentMethod ?? sale.paymentMethod] ?? 'ESPECES'}`, 2);
  }
  if (counted) {
    text(withAmount('ESPECES RECUES', options.cash!.given), 2);
    text(withAmount('MONNAIE RENDUE', options.cash!.change), 2, true);
  }
  const credit = options.creditUsed ?? 0;
  const paid = options.paidNow ?? 0;
  if (credit > 0) text(withAmount('AVOIR', credit), 2);
  if (paid > 0) text(withAmount('ACOMPTE', paid), 2);
  if (credit > 0 || paid > 0) text(withAmount('RESTE A PAYER', sale.total - credit - paid), 2, true);

  const compact = style === 'compact';
  text('', 1);
  text(options.footer && options.footer.trim() !== '' ? options.footer.trim() : compact ? 'MERCI' : 'MERCI POUR VOTRE VISITE', 1);
  for (let i = 0; i < (compact ? 1 : 3); i++) text('', 1);
  if (identity.nif.trim() !== '') text(`NIF ${identity.nif.trim()} | RC ${identity.rc.trim() !== '' ? identity.rc.trim() : '-'}`, 1);
  return { columns, lines };
}

const CLASSIC_METHOD: Record<string, string> = { cash: 'ESPECES', card: 'CARTE', bank: 'BANQUE', credit: 'CREDIT' };

function lineTexts(line: ClassicLine, columns: number): string[] {
  if (line.kind === 'rule') return ['-'.repeat(columns)];
  return line.kind === 'item' ? [line.text, ...line.more] : [line.text];
}

/**
 * True when the receipt must be drawn: Arabic script, a character the
 * printer's table can neither print nor spell out, or any non-ASCII
 * character with `drawAccents`.
 */
export function classicNeedsRaster(layout: ClassicLayout, drawAccents: boolean, table: CodeTable = DEFAULT_CODE_TABLE): boolean {
  return layout.lines.some((l) => {
    const t = l.kind === 'rule' ? '' : l.kind === 'item' ? l.name : l.text;
    return hasArabic(t) || (drawAccents && /[^\x20-\x7e]/.test(t)) || !writableInTable(t, table);
  });
}

/**
 * ESC @ and ESC t (the printer's character table), then each line with
 * ESC a n when the alignment changes, its text in that table and LF; ending
 * centred.
 */
export function classicTextBytes(layout: ClassicLayout, table: CodeTable = DEFAULT_CODE_TABLE): Uint8Array {
  const out = new ByteWriter().push(...INIT).push(...selectCodeTable(table));
  let current: Align | -1 = -1;
  for (const line of layout.lines) {
    const a: Align = line.kind === 'text' ? line.align : 0;
    if (a !== current) {
      out.push(...align(a));
      current = a;
    }
    for (const t of lineTexts(line, layout.columns)) out.bytes(encodeInTable(t, table)).push(LF);
  }
  if (current !== 1) out.push(...align(1));
  return out.toBytes();
}

const LINE_DOTS = 30;
const QUANTITY_FROM_EDGE = 112;

/** The drawn form: 30 dots a line, 22 px text (26 px bold), rules as short dashes. */
export function classicRasterBytes(layout: ClassicLayout, rasteriser: Rasteriser): Uint8Array {
  const image = classicRasterImage(layout, rasteriser);
  return new ByteWriter().push(...INIT).push(...align(1)).bytes(rasterImageBytes(image)).toBytes();
}

/** The classic receipt as a picture 576, 384 or 288 dots wide. */
export function classicRasterImage(layout: ClassicLayout, rasteriser: Rasteriser): RgbaImage {
  const width = layout.columns >= 48 ? 576 : layout.columns >= 32 ? 384 : 288;
  const margin = 4;
  const usable = width - 2 * margin;
  const font = (bold: boolean): FontSpec => ({ family: SANS_FAMILY, size: bold ? 26 : 22, weight: bold ? 700 : 400 });
  const ops: SceneOp[] = [];
  let y = 0;
  // A left-to-right mark keeps "-12" readable inside right-to-left text.
  const marked = (t: string) => t.replace(/-(?=\d)/g, '\u200E-');
  for (const line of layout.lines) {
    if (line.kind === 'rule') {
      for (let x = margin; x + 5 <= width - margin; x += 8) ops.push({ kind: 'rect', x, y: y + 14, w: 5, h: 2, ink: 'black' });
      y += LINE_DOTS;
      continue;
    }
    if (line.kind === 'item') {
      const f = font(false);
      const rtl = startsArabic(line.name);
      const nameRoom = usable - QUANTITY_FROM_EDGE - 8;
      // The name's first words beside the amounts, the rest on the lines below.
      const [name, ...restWords] = wrapWords(line.name, f, nameRoom, rasteriser);
      const rest = restWords.length > 0 ? wrapWords(restWords.join(' '), f, usable, rasteriser) : [];
      if (rtl) {
        ops.push({ kind: 'text', text: line.amount, x: margin, y, font: f, align: 'left' });
        ops.push({ kind: 'text', text: line.quantity, x: margin + QUANTITY_FROM_EDGE, y, font: f, align: 'right' });
        ops.push({ kind: 'text', text: marked(name), x: width - margin, y, font: f, align: 'right', rtl: true });
      } else {
        ops.push({ kind: 'text', text: name, x: margin, y, font: f, align: 'left' });
        ops.push({ kind: 'text', text: line.quantity, x: width - margin - QUANTITY_FROM_EDGE, y, font: f, align: 'left' });
        ops.push({ kind: 'text', text: line.amount, x: width - margin, y, font: f, align: 'right' });
      }
      y += LINE_DOTS;
      for (const part of rest) {
        const partRtl = startsArabic(part);
        ops.push({ kind: 'text', text: partRtl ? marked(part) : part, x: partRtl ? width - margin : margin, y, font: f, align: partRtl ? 'right' : 'left', rtl: partRtl });
        y += LINE_DOTS;
      }
      continue;
    }
    const f = font(line.bold);
    for (const part of wrapWords(line.text, f, usable, rasteriser)) {
      const rtl = startsArabic(part);
      const a = line.align === 1 ? 'center' : (line.align === 2) !== rtl ? 'right' : 'left';
      const x = a === 'center' ? width / 2 : a === 'right' ? width - margin : margin;
      ops.push({ kind: 'text', text: rtl ? marked(part) : part, x, y, font: f, align: a, rtl });
      y += LINE_DOTS;
    }
  }
  return rasteriser.render({ width, height: Math.max(1, y), ops });
}

/** Words wrapped to a width in pixels, a word wider than the room broken; an empty text is one empty line. */
export function wrapWords(text: string, font: FontSpec, room: number, r: Rasteriser): string[] {
  if (text.trim() === '') return [''];
  const out: string[] = [];
  let current = '';
  for (let word of text.split(/\s+/).filter((w) => w !== '')) {
    while (r.measure(word, font) > room && chars(word).length > 1) {
      if (current !== '') out.push(current);
      current = '';
      const c = chars(word);
      let n = c.length - 1;
      while (n > 1 && r.measure(c.slice(0, n).join(''), font) > room) n -= 1;
      out.push(c.slice(0, n).join(''));
      word = c.slice(n).join('');
    }
    const next = current === '' ? word : current + ' ' + word;
    if (current !== '' && r.measure(next, font) > room) {
      out.push(current);
      current = word;
    } else current = next;
  }
  if (current !== '') out.push(current);
  return out;
}

/**
 * The whole classic receipt: text or drawn body, the receipt barcode, `feed`
 * LFs and the cut. A drawing that fails falls back to the text form.
 */
export function classicReceiptBytes(
  sale: Sale,
  identity: ShopIdentity,
  style: ClassicStyle | string,
  language: Language,
  currency: string,
  options: ClassicOptions,
  rasteriser: Rasteriser | null,
): Uint8Array {
  const layout = classicLayout(sale, identity, style, language, currency, options);
  let body: Uint8Array | null = null;
  if (rasteriser && classicNeedsRaster(layout, options.drawAccents === true, options.codeTable)) {
    try {
      body = classicRasterBytes(layout, rasteriser);
    } catch {
      body = null;
    }
  }
  const table = options.codeTable ?? DEFAULT_CODE_TABLE;
  body ??= classicTextBytes(classicLayout(sale, identity, style, language, currency, { ...options, spellIn: table }), table);
  const out = new ByteWriter().bytes(body).bytes(receiptBarcodeBytes(receiptCode(sale.id)));
  const feed = Math.min(10, Math.max(0, Math.trunc(options.feed ?? 0)));
  for (let i = 0; i < feed; i++) out.push(LF);
  return out.push(...CUT).toBytes();
}
