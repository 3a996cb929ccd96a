// The drawn designs "elegant" and "bilingual": laid out in pixels on a page
// 384 dots wide (58 mm) or 576 (80 mm), with sizes given for 80 mm and scaled
// down on the narrow paper and by the text size.
import { translate } from '../i18n/translate';
import type { Language } from '../i18n/texts';
import { qrModules } from './codes';
import { barcodeImage } from './designed_receipt';
import { receiptMoney } from './money_text';
import { ditherImage, fitSize, scaleImage, type RgbaImage } from './raster_image';
import { paymentRows, type ReceiptModel } from './receipt_model';
import { blockGroup, type BlockGroup, type PictureSize, type ReceiptBlock, type ReceiptSettings } from './receipt_settings';
import { MONO_FAMILY, SANS_FAMILY, startsArabic, type FontSpec, type Ink, type Rasteriser, type SceneOp } from './scene';

const LOGO_HEIGHT: Record<PictureSize, number> = { s: 80, m: 120, l: 170 };
const IMAGE_HEIGHT: Record<PictureSize, number> = { s: 100, m: 160, l: 240 };
const PICTURE_WIDTH: Record<PictureSize, number> = { s: 0.5, m: 0.7, l: 0.95 };
const QR_MODULE: Record<58 | 80, Record<PictureSize, number>> = { 58: { s: 2, m: 3, l: 4 }, 80: { s: 3, m: 4, l: 6 } };

interface TextStyle {
  weight?: number;
  mono?: boolean;
  ink?: Ink;
}

/** A cursor down the page that records drawing operations. */
class Page {
  readonly ops: SceneOp[] = [];
  y = 0;
  readonly margin: number;
  constructor(
    readonly width: number,
    readonly scale: number,
    readonly leading: number,
    readonly gapFactor: number,
    private readonly r: Rasteriser,
    /** Arabic receipts mirror two-sided rows: the label on the right. */
    readonly rtl = false,
  ) {
    this.margin = Math.round(8 * scale);
  }

  font(size: number, style: TextStyle = {}): FontSpec {
    return { family: style.mono ? MONO_FAMILY : SANS_FAMILY, size: Math.round(size * this.scale), weight: style.weight ?? 400 };
  }
  measure(text: string, font: FontSpec): number {
    return this.r.measure(text, font);
  }
  lineHeight(font: FontSpec): number {
    return Math.ceil(font.size * 1.3 * this.leading);
  }
  get inner(): number {
    return this.width - 2 * this.margin;
  }

  /** Words wrapped to a width in pixels. */
  wrap(text: string, font: FontSpec, room: number): string[] {
    const out: string[] = [];
    let current = '';
    for (const word of text.split(/\s+/).filter((w) => w !== '')) {
      const next = current === '' ? word : `${current} ${word}`;
      if (current !== '' && this.measure(next, font) > room) {
        out.push(current);
        current = word;
      } else current = next;
    }
    if (current !== '') out.push(current);
    return out;
  }

  put(text: string, x: number, align: 'left' | 'center' | 'right', font: FontSpec, ink: Ink = 'black', y = this.y) {
    this.ops.push({ kind: 'text', text, x, y, font, align, rtl: startsArabic(text), ink });
  }

  centred(text: string, size: number, style: TextStyle = {}) {
    const f = this.font(size, style);
    for (const line of this.wrap(text, f, this.inner)) {
      this.put(line, this.width / 2, 'center', f, style.ink);
      this.y += this.lineHeight(f);
    }
  }

  /** Left and right on one line, or the left wrapped and the right on its own line. */
  row(left: string, right: string, size: number, style: TextStyle = {}) {
    const f = this.font(size, style);
    const lh = this.lineHeight(f);
    const lw = this.measure(left, f);
    const rw = this.measure(right, f);
    const [start, end] = this.rtl ? [this.width - this.margin, this.margin] : [this.margin, this.width - this.margin];
    const [startAlign, endAlign] = this.rtl ? (['right', 'left'] as const) : (['left', 'right'] as const);
    if (lw + rw + 8 <= this.inner) {
      this.put(left, start, startAlign, f);
      this.put(right, end, endAlign, f);
      this.y += lh;
      return;
    }
    for (const line of this.wrap(left, f, this.inner)) {
      this.put(line, start, startAlign, f);
      this.y += lh;
    }
    this.put(right, end, endAlign, f);
    this.y += lh;
  }

  /** French on the left, Arabic on the right, the value between (or centred below when there is no room). */
  bilingualRow(fr: string, ar: string, value: string, size: number, style: TextStyle = {}) {
    const f = this.font(size, style);
    const lh = this.lineHeight(f);
    const wf = this.measure(fr, f);
    const wa = this.measure(ar, f);
    const wv = this.measure(value, f);
    this.put(fr, this.margin, 'left', f);
    this.put(ar, this.width - this.margin, 'right', f);
    if (value !== '' && wf + wa + wv + 24 <= this.inner) {
      this.put(value, this.margin + wf + (this.inner - wf - wa) / 2, 'center', f);
      this.y += lh;
    } else {
      this.y += lh;
      if (value !== '') {
        this.put(value, this.width / 2, 'center', f);
        this.y += lh;
      }
    }
  }

  rect(x: number, y: number, w: number, h: number, ink: Ink = 'black') {
    this.ops.push({ kind: 'rect', x, y, w, h, ink });
  }

  rule(kind: 'solid' | 'dash' | 'double' | 'dotted') {
    const y = this.y + Math.round(4 * this.scale);
    const x0 = this.margin;
    const x1 = this.width - this.margin;
    if (kind === 'solid') this.rect(x0, y, x1 - x0, 2);
    else if (kind === 'double') {
      this.rect(x0, y, x1 - x0, 2);
      this.rect(x0, y + 4, x1 - x0, 2);
    } else {
      const [dash, step] = kind === 'dash' ? [8, 12] : [2, 5];
      for (let x = x0; x + dash <= x1; x += step) this.rect(x, y, dash, 2);
    }
    this.y += Math.round((kind === 'double' ? 14 : 10) * this.scale);
  }

  gap(n: number) {
    this.y += Math.round(n * this.scale * this.gapFactor);
  }

  /** A black band across the page with white text. */
  band(text: string, height: number, size: number) {
    const h = Math.round(height * this.scale);
    this.rect(0, this.y, this.width, h);
    const f = this.font(size, { weight: 700 });
    this.put(text, this.width / 2, 'center', f, 'white', this.y + Math.round((h - f.size) / 2));
    this.y += h + Math.round(4 * this.scale);
  }

  picture(image: RgbaImage, maxW: number, maxH: number) {
    const size = fitSize(image.width, image.height, maxW, maxH, 2);
    if (size.width === 0) return;
    const printed = ditherImage(scaleImage(image, size.width, size.height));
    this.ops.push({ kind: 'image', x: Math.floor((this.width - printed.width) / 2), y: this.y, image: printed });
    this.y += printed.height + Math.round(4 * this.scale);
  }
}

function hasContent(block: ReceiptBlock, model: ReceiptModel, settings: ReceiptSettings, pictures: Map<string, RgbaImage>): boolean {
  switch (block.kind) {
    case 'logo':
      return settings.logo !== '' && pictures.has(settings.logo);
    case 'people':
      return (block.options.cashier !== false && model.cashier !== '') || (block.options.customer !== false && model.customer !== '');
    case 'payment':
      return paymentRows(model).length > 0;
    case 'savings':
      return model.saved > 0.004;
    case 'qr':
      return model.qrLink !== '';
    case 'legal':
      return model.ids.length > 0;
    case 'text':
      return (block.text ?? '').trim() !== '';
    case 'image':
      return (block.image ?? '') !== '' && pictures.has(block.image ?? '');
    default:
      return true;
  }
}

/** The whole receipt as one picture; throws when the design cannot be drawn. */
export function drawStyledReceipt(
  model: ReceiptModel,
  blocks: ReceiptBlock[],
  settings: ReceiptSettings,
  rasteriser: Rasteriser,
  pictures: Map<string, RgbaImage>,
): RgbaImage {
  const bilingual = settings.design === 'bilingual';
  const narrow = settings.paper === 58;
  const width = narrow ? 384 : 576;
  const textScale = settings.textSize === 'small' ? 0.88 : settings.textSize === 'large' ? 1.15 : 1;
  const scale = (narrow ? (bilingual ? 0.78 : 0.8) : 1) * textScale;
  const tight = settings.spacing === 'tight';
  const page = new Page(width, scale, tight ? 0.86 : 1, tight ? 0.5 : 1, rasteriser, !bilingual && model.language === 'ar');
  const lang: Language = model.language;
  const tr = (key: string, values?: Record<string, unknown>, l: Language = lang) => translate(key, values, l);
  const money = (v: number) => receiptMoney(v, bilingual ? 'fr' : lang);
  const cur = bilingual ? (model.currencyCode === 'دج' ? 'DA' : model.currencyCode) : model.currency;
  const label = (key: string) => tr(key, undefined, bilingual ? 'fr' : lang);
  // A label of the bilingual design without its placeholder part ("Ticket N°").
  const bare = (key: string, l: Language) => tr(key, { number: '', name: '', amount: '', phone: '', date: '' }, l).replace(/[:：]?\s*$/, '').trim();
  const amountRow = (key: string, value: string, size: number, style: TextStyle = {}) => {
    if (bilingual) page.bilingualRow(label(key), tr(key, undefined, 'ar'), value, size, style);
    else page.row(label(key), value, size, style);
  };

  const draw = (block: ReceiptBlock) => {
    const o = block.options;
    const size = (typeof o.size === 'string' ? o.size : 'm') as PictureSize;
    switch (block.kind) {
      case 'logo': {
        const img = pictures.get(settings.logo);
        if (img) page.picture(img, width * PICTURE_WIDTH[size], LOGO_HEIGHT[size]);
        return;
      }
      case 'header':
        page.centred(model.name.toUpperCase(), o.big !== false ? 38 : 28, { weight: 700 });
        if (o.nameAr !== false && model.nameAr !== '') page.centred(model.nameAr, 28, { weight: 700 });
        if (model.legalName !== '') page.centred(model.legalName, 20);
        if (o.address !== false && model.address !== '') page.centred(model.address, 21);
        if (o.phone !== false && model.phone !== '') page.centred(tr('receipt.phone', { phone: model.phone }, bilingual ? 'fr' : lang), 21);
        return;
      case 'ticket': {
        const date = o.time === false ? model.day : model.date;
        if (bilingual) {
          page.bilingualRow(bare('receipt.ticketNo', 'fr'), bare('receipt.ticketNo', 'ar'), model.ticketNumber, 22);
          page.bilingualRow(tr('receipt.date', undefined, 'fr'), tr('receipt.date', undefined, 'ar'), date, 22);
        } else if (o.band !== false) {
          const f = page.font(24, { weight: 700 });
          const ticket = tr('receipt.ticketNo', { number: model.ticketNumber });
          // Both on one band line when they fit, else one above the other.
          const fits = page.measure(ticket, f) + page.measure(date, f) + 16 <= page.inner;
          const h = Math.round(44 * scale) * (fits ? 1 : 2);
          page.rect(0, page.y, width, h);
          const line = Math.round(44 * scale);
          const y = page.y + Math.round((line - f.size) / 2);
          const [start, end] = page.rtl ? [width - page.margin, page.margin] : [page.margin, width - page.margin];
          page.put(ticket, start, page.rtl ? 'right' : 'left', f, 'white', y);
          page.put(date, end, page.rtl ? 'left' : 'right', f, 'white', fits ? y : y + line);
          page.y += h + Math.round(4 * scale);
        } else page.row(tr('receipt.ticketNo', { number: model.ticketNumber }), date, 22);
        if (model.refund) page.band(label('receipt.refund') + (bilingual ? ` / ${tr('receipt.refund', undefined, 'ar')}` : ''), 40, 26);
        return;
      }
      case 'people': {
        const cashier = o.cashier !== false ? model.cashier : '';
        const customer = o.customer !== false ? model.customer : '';
        if (bilingual) {
          if (cashier !== '') page.bilingualRow(bare('receipt.cashier', 'fr'), bare('receipt.cashier', 'ar'), cashier, 20);
          if (customer !== '') page.bilingualRow(bare('receipt.customer', 'fr'), bare('receipt.customer', 'ar'), customer, 20);
        } else {
          page.row(customer !== '' ? tr('receipt.customer', { name: customer }) : '', cashier !== '' ? tr('receipt.cashier', { name: cashier }) : '', 20);
        }
        return;
      }
      case 'lines': {
        if (bilingual) page.bilingualRow(`${label('receipt.lineHead')} / ${label('receipt.amountHead')}`, `${tr('receipt.lineHead', undefined, 'ar')} / ${tr('receipt.amountHead', undefined, 'ar')}`, '', 18, { weight: 700 });
        else page.row(label('receipt.lineHead'), label('receipt.amountHead'), 18, { weight: 700 });
        page.rule('dotted');
        for (const line of model.lines) {
          page.row(line.name, money(line.amount), 23, { weight: 600 });
          const sub = (t: string, sz: number, style: TextStyle = {}) => {
            const f = page.font(sz, style);
            page.put(t, page.margin + Math.round(12 * scale), 'left', f);
            page.y += page.lineHeight(f);
          };
          if (o.code === true && line.code !== '') sub(line.code, 17, { mono: true });
          if (o.unitPrice !== false && line.detail) sub(`${line.quantityText} × ${line.unitPriceText}`, 19);
          if (line.promo) {
            const f = page.font(19, { weight: 700 });
            const badge = page.measure('PROMO', f) + 10;
            const h = page.lineHeight(f);
            page.rect(page.margin, page.y, badge, h);
            page.put('PROMO', page.margin + 5, 'left', f, 'white', page.y + Math.round((h - f.size) / 2));
            page.put(line.promo.label, page.margin + badge + 6, 'left', page.font(19));
            page.put('-' + money(line.promo.amount), width - page.margin, 'right', page.font(19));
            page.y += h + 2;
          }
          if (o.serials !== false) line.serials.forEach((s) => sub(s, 18));
          if (line.warranty !== '') sub(line.warranty, 18);
        }
        return;
      }
      case 'totals': {
        if (o.count !== false) amountRow('receipt.count', String(Math.round(model.count * 1000) / 1000), 20);
        if (model.promotions > 0.004 || model.discount > 0.004) {
          amountRow('receipt.subtotal', money(model.subtotal), 20);
          if (model.promotions > 0.004) amountRow('receipt.promotions', '-' + money(model.promotions), 20);
          if (model.discount > 0.004) {
            const pct = model.discountPercent !== null ? ` (${model.discountPercent} %)` : '';
            if (bilingual) page.bilingualRow('Remise' + pct, 'التخفيض', '-' + money(model.discount), 20);
            else page.row(label('receipt.ticketDiscount') + pct, '-' + money(model.discount), 20);
          }
        }
        if (model.stamp > 0.004) amountRow('receipt.stamp', money(model.stamp), 20);
        const key = model.refund ? 'receipt.refunded' : 'receipt.total';
        const value = `${money(model.total)} ${cur}`;
        if (o.box !== false) {
          const h = Math.round((bilingual ? 70 : 32 * 1.75) * scale);
          page.rect(page.margin, page.y, page.inner, h);
          const lf = page.font(20, { weight: 700 });
          const labelText = bilingual ? `${label(key)} / ${tr(key, undefined, 'ar')}` : label(key);
          const labelW = page.measure(labelText, lf);
          // The amount shrinks from 1.25 to 0.7 times the size until it fits.
          let factor = 1.25;
          let vf = page.font(32 * factor, { weight: 700 });
          while (factor > 0.7 && page.measure(value, vf) + labelW + 24 > page.inner) {
            factor = Math.max(0.7, factor - 0.05);
            vf = page.font(32 * factor, { weight: 700 });
          }
          page.put(labelText, page.margin + 8, 'left', lf, 'white', page.y + Math.round((h - lf.size) / 2));
          page.put(value, width - page.margin - 8, 'right', vf, 'white', page.y + Math.round((h - vf.size) / 2));
          page.y += h + Math.round(6 * scale);
        } else amountRow(key, value, 32, { weight: 700 });
        return;
      }
      case 'payment':
        for (const row of paymentRows(model, bilingual ? 'fr' : lang)) {
          if (bilingual) page.bilingualRow(row.label, tr(row.key, undefined, 'ar'), row.value, row.bold ? 24 : 22, { weight: row.bold ? 700 : 400 });
          else page.row(row.label, row.value, row.bold ? 24 : 22, { weight: row.bold ? 700 : 400 });
        }
        return;
      case 'savings': {
        const texts = bilingual
          ? [tr('receipt.saved', { amount: `${money(model.saved)} ${cur}` }, 'fr'), tr('receipt.saved', { amount: `${money(model.saved)} دج` }, 'ar')]
          : [tr('receipt.saved', { amount: `${money(model.saved)} ${cur}` })];
        if (o.boxed !== false) {
          const top = page.y;
          page.gap(8);
          texts.forEach((t) => page.centred(t, 25, { weight: 700 }));
          page.gap(8);
          const x0 = page.margin;
          const x1 = width - page.margin;
          for (let x = x0; x + 8 <= x1; x += 12) {
            page.rect(x, top, 8, 2);
            page.rect(x, page.y, 8, 2);
          }
          for (let y = top; y + 8 <= page.y; y += 12) {
            page.rect(x0, y, 2, 8);
            page.rect(x1 - 2, y, 2, 8);
          }
          page.y += 6;
        } else texts.forEach((t) => page.centred(t, 24, { weight: 700 }));
        return;
      }
      case 'closing': {
        if (bilingual) {
          const fr = settingsThanks(settings, 'fr');
          const ar = settingsThanks(settings, 'ar');
          if (fr !== ar) page.centred(fr, 25, { weight: 700 });
          page.centred(ar, 25, { weight: 700 });
        } else page.centred(model.thanks, 25, { weight: 700 });
        if (model.note !== '') page.centred(model.note, 18);
        return;
      }
      case 'qr': {
        const modules = qrModules(model.qrLink);
        if (!modules) return;
        const unit = QR_MODULE[settings.paper][size];
        const n = (modules.length + 4) * unit;
        const data = new Uint8ClampedArray(n * n * 4).fill(255);
        modules.forEach((row, r) =>
          row.forEach((dark, c) => {
            if (!dark) return;
            for (let dy = 0; dy < unit; dy++)
              for (let dx = 0; dx < unit; dx++) {
                const p = (((r + 2) * unit + dy) * n + (c + 2) * unit + dx) * 4;
                data[p] = data[p + 1] = data[p + 2] = 0;
              }
          }),
        );
        page.ops.push({ kind: 'image', x: Math.floor((width - n) / 2), y: page.y, image: { width: n, height: n, data } });
        page.y += n;
        page.centred(model.qrCaption, 18);
        return;
      }
      case 'legal': {
        const keys: Record<string, string> = { NIF: 'nif', RC: 'rc', NIS: 'nis', AI: 'ai' };
        const ids = model.ids.filter((id) => o[keys[id.label]] !== false).map((id) => `${id.label}: ${id.value}`);
        for (let i = 0; i < ids.length; i += 2) {
          if (i + 1 < ids.length) page.row(ids[i], ids[i + 1], 18);
          else page.centred(ids[i], 18);
        }
        return;
      }
      case 'barcode': {
        const bars = barcodeImage(model.receiptCode, width);
        if (!bars) return;
        page.ops.push({ kind: 'image', x: Math.floor((width - bars.width) / 2), y: page.y + 4, image: bars });
        page.y += bars.height + 6;
        page.centred(model.receiptCode, 20, { mono: true });
        return;
      }
      case 'text': {
        const t = (block.text ?? '').trim();
        const sz = o.large === true ? 30 : 22;
        const weight = o.bold === true ? 700 : 400;
        if (o.boxed === true) {
          const top = page.y;
          page.gap(6);
          page.centred(t, sz, { weight });
          page.gap(6);
          page.rect(page.margin, top, page.inner, 2);
          page.rect(page.margin, page.y, page.inner, 2);
          page.rect(page.margin, top, 2, page.y - top);
          page.rect(width - page.margin - 2, top, 2, page.y - top);
          page.y += 6;
        } else page.centred(t, sz, { weight });
        return;
      }
      case 'rule': {
        const style = String(o.style ?? 'dash');
        page.rule(style === 'double' ? 'double' : style === 'solid' ? 'solid' : 'dash');
        return;
      }
      case 'image': {
        const img = pictures.get(block.image ?? '');
        if (img) page.picture(img, width * PICTURE_WIDTH[size], IMAGE_HEIGHT[size]);
        return;
      }
    }
  };

  let previous = null as { group: BlockGroup; kind: string } | null;
  page.gap(8);
  for (const block of blocks) {
    if (!block.on || !hasContent(block, model, settings, pictures)) continue;
    const group: BlockGroup = blockGroup(block.kind, previous?.group);
    if (previous && previous.group !== group && previous.kind !== 'rule') {
      if (bilingual) {
        if (group === 'lines' || previous.group === 'lines' || (previous.group === 'identity' && group === 'info')) page.rule('double');
        else if (group === 'end') page.rule('dash');
        else page.gap(8);
      } else if (group === 'lines' || previous.group === 'lines') page.rule('solid');
      else if (group === 'end') page.rule('dash');
      else page.gap(previous.group === 'identity' ? 12 : 8);
    }
    draw(block);
    previous = { group, kind: block.kind };
  }
  page.gap(8);
  return rasteriser.render({ width, height: Math.max(1, Math.ceil(page.y)), ops: page.ops });
}

function settingsThanks(settings: ReceiptSettings, language: Language): string {
  // The shop's own closing line is French; the Arabic one is always ours.
  if (language === 'fr' && settings.thanks.trim() !== '') return settings.thanks.trim();
  return translate('receipt.thanks', undefined, language);
}
