// The block engine of the designed receipts, laid out in characters: 32
// columns on 58 mm paper, 48 on 80 mm, a wide character taking 2. The same
// rows are sent as ESC/POS text or drawn as a raster picture.
import { translate } from '../i18n/translate';
import { receiptMoney, receiptQuantity } from './money_text';
import { paymentRows, type ReceiptModel } from './receipt_model';
import { blockGroup, type BlockGroup, type PictureSize, type ReceiptBlock, type ReceiptSettings } from './receipt_settings';

export type CharRow =
  | { kind: 'text'; text: string; align: 'left' | 'center'; bold: boolean; tall: boolean; wide: boolean }
  | { kind: 'picture'; picture: 'logo' | 'image'; url: string; size: PictureSize }
  | { kind: 'picture'; picture: 'qr'; text: string; caption: string; size: PictureSize }
  | { kind: 'picture'; picture: 'barcode'; code: string };

export interface CharLayout {
  columns: number;
  rows: CharRow[];
}

const len = (s: string) => Array.from(s).length;
const STICKY = /^[!?:;»]+$/;

/** Words wrapped to `width` columns; punctuation-only words stay with the word before; long words are cut. */
export function wrapColumns(text: string, width: number): string[] {
  const words: string[] = [];
  for (const w of text.split(/\s+/).filter((x) => x !== '')) {
    if (STICKY.test(w) && words.length > 0) words[words.length - 1] += ' ' + w;
    else words.push(w);
  }
  const out: string[] = [];
  let current = '';
  const flush = () => {
    if (current !== '') out.push(current);
    current = '';
  };
  for (let word of words) {
    while (len(word) > width) {
      flush();
      const c = Array.from(word);
      out.push(c.slice(0, width).join(''));
      word = c.slice(width).join('');
    }
    if (word === '') continue;
    if (current === '') current = word;
    else if (len(current) + 1 + len(word) <= width) current += ' ' + word;
    else {
      flush();
      current = word;
    }
  }
  flush();
  return out.length > 0 ? out : [''];
}

/** Left and right on one padded line when both fit with a space, else the left wrapped and the right on its own line. */
export function twoSided(left: string, right: string, width: number): string[] {
  if (len(left) + 1 + len(right) <= width) return [left + ' '.repeat(width - len(left) - len(right)) + right];
  const lines = wrapColumns(left, width);
  const r = len(right) >= width ? right : ' '.repeat(width - len(right)) + right;
  return [...lines, r];
}

interface Ctx {
  model: ReceiptModel;
  settings: ReceiptSettings;
  width: number;
  rows: CharRow[];
}

function text(ctx: Ctx, t: string, align: 'left' | 'center' = 'left', style: Partial<{ bold: boolean; tall: boolean; wide: boolean }> = {}) {
  ctx.rows.push({ kind: 'text', text: t, align, bold: !!style.bold, tall: !!style.tall, wide: !!style.wide });
}
function centred(ctx: Ctx, t: string, style: Partial<{ bold: boolean; tall: boolean; wide: boolean }> = {}) {
  const room = style.wide ? Math.floor(ctx.width / 2) : ctx.width;
  for (const line of wrapColumns(t, room)) text(ctx, line, 'center', style);
}
function sides(ctx: Ctx, left: string, right: string, style: Partial<{ bold: boolean }> = {}) {
  for (const line of twoSided(left, right, ctx.width)) text(ctx, line, 'left', style);
}

/** Whether a block has something to show (blocks with nothing are skipped, separators included). */
function hasContent(block: ReceiptBlock, model: ReceiptModel, settings: ReceiptSettings): boolean {
  const o = block.options;
  switch (block.kind) {
    case 'logo':
      return settings.logo !== '';
    case 'people':
      return (o.cashier !== false && model.cashier !== '') || (o.customer !== false && model.customer !== '');
    case 'payment':
      return paymentRows(model).length > 0;
    case 'savings':
      return model.saved > 0.004;
    case 'qr':
      return model.qrLink !== '';
    case 'legal':
      return legalIds(block, model).length > 0;
    case 'text':
      return (block.text ?? '').trim() !== '';
    case 'image':
      return (block.image ?? '') !== '';
    default:
      return true;
  }
}

function legalIds(block: ReceiptBlock, model: ReceiptModel) {
  const key: Record<string, string> = { NIF: 'nif', RC: 'rc', NIS: 'nis', AI: 'ai' };
  return model.ids.filter((id) => block.options[key[id.label]] !== false);
}

function renderBlock(ctx: Ctx, block: ReceiptBlock, opensGroup: boolean) {
  const { model, settings, width } = ctx;
  const o = block.options;
  const tr = (key: string, values?: Record<string, unknown>) => translate(key, values, model.language);
  const money = (v: number) => receiptMoney(v, model.language);
  const size = (typeof o.size === 'string' ? o.size : 'm') as PictureSize;
  switch (block.kind) {
    case 'logo':
      ctx.rows.push({ kind: 'picture', picture: 'logo', url: settings.logo, size });
      return;
    case 'header': {
      const name = model.name.toUpperCase();
      const big = o.big !== false && len(name) <= Math.floor(width / 2);
      centred(ctx, name, big ? { bold: true, wide: true, tall: true } : { bold: true });
      if (o.nameAr !== false && model.nameAr !== '') centred(ctx, model.nameAr, { bold: true });
      if (model.legalName !== '') centred(ctx, model.legalName);
      if (o.address !== false && model.address !== '') centred(ctx, model.address);
      if (o.phone !== false && model.phone !== '') centred(ctx, tr('receipt.phone', { phone: model.phone }));
      return;
    }
    case 'ticket':
      sides(ctx, tr('receipt.ticketNo', { number: model.ticketNumber }), o.time === false ? model.day : model.date);
      if (model.refund) centred(ctx, tr('receipt.refund'), { bold: true, tall: true });
      return;
    case 'people': {
      if (o.cashier !== false && model.cashier !== '') {
        const t = tr('receipt.cashier', { name: model.cashier });
        for (const line of wrapColumns(t, width)) text(ctx, ' '.repeat(Math.max(0, width - len(line))) + line);
      }
      if (o.customer !== false && model.customer !== '') for (const line of wrapColumns(tr('receipt.customer', { name: model.customer }), width)) text(ctx, line);
      return;
    }
    case 'lines': {
      const large = settings.textSize === 'large';
      for (const line of model.lines) {
        const amount = money(line.amount);
        const nameLines = wrapColumns(line.name, Math.max(1, width - len(amount) - 1));
        nameLines.forEach((n, i) => {
          const t = i === 0 ? n + ' '.repeat(Math.max(1, width - len(n) - len(amount))) + amount : n;
          text(ctx, t, 'left', { bold: true, tall: large });
        });
        const indent = (t: string) => {
          for (const l of wrapColumns(t, width - 3)) text(ctx, '   ' + l);
        };
        if (o.code === true && line.code !== '') indent(line.code);
        if (o.unitPrice !== false && line.detail) indent(`${line.quantityText} x ${line.unitPriceText}`);
        if (line.promo) {
          for (const l of twoSided(`* ${line.promo.label}`, `-${money(line.promo.amount)}`, width - 3)) text(ctx, '   ' + l);
        }
        if (o.serials !== false) line.serials.forEach(indent);
        if (line.warranty !== '') indent(line.warranty);
      }
      return;
    }
    case 'totals': {
      if (o.count !== false) sides(ctx, tr('receipt.count'), receiptCountText(model.count, model));
      if (model.promotions > 0.004 || model.discount > 0.004) {
        sides(ctx, tr('receipt.subtotal'), money(model.subtotal));
        if (model.promotions > 0.004) sides(ctx, tr('receipt.promotions'), '-' + money(model.promotions));
        if (model.discount > 0.004) {
          const label = tr('receipt.ticketDiscount') + (model.discountPercent !== null ? ` (${model.discountPercent} %)` : '');
          sides(ctx, label, '-' + money(model.discount));
        }
      }
      if (model.stamp > 0.004) sides(ctx, tr('receipt.stamp'), money(model.stamp));
      const label = tr(model.refund ? 'receipt.refunded' : 'receipt.total');
      const value = `${money(model.total)} ${model.currency}`;
      const half = Math.floor(width / 2);
      if (len(label) + 1 + len(value) <= half) {
        text(ctx, label + ' '.repeat(half - len(label) - len(value)) + value, 'left', { bold: true, wide: true, tall: true });
      } else sides(ctx, label, value, { bold: true });
      return;
    }
    case 'payment':
      for (const row of paymentRows(model)) sides(ctx, row.label, row.value, { bold: row.bold });
      return;
    case 'savings': {
      const t = tr('receipt.saved', { amount: `${money(model.saved)} ${model.currency}` });
      centred(ctx, len(t) + 8 <= width ? `*** ${t} ***` : t, { bold: true });
      return;
    }
    case 'closing':
      centred(ctx, model.thanks, { bold: true });
      if (model.note !== '') centred(ctx, model.note);
      return;
    case 'qr':
      ctx.rows.push({ kind: 'picture', picture: 'qr', text: model.qrLink, caption: model.qrCaption, size });
      return;
    case 'legal': {
      const ids = legalIds(block, model).map((id) => `${id.label}: ${id.value}`);
      if (!opensGroup && settings.spacing !== 'tight') text(ctx, '');
      if (width >= 48) {
        for (let i = 0; i < ids.length; i += 2) {
          if (i + 1 < ids.length) sides(ctx, ids[i], ids[i + 1]);
          else centred(ctx, ids[i]);
        }
      } else ids.forEach((id) => centred(ctx, id));
      return;
    }
    case 'barcode':
      ctx.rows.push({ kind: 'picture', picture: 'barcode', code: model.receiptCode });
      return;
    case 'text': {
      const t = (block.text ?? '').trim();
      const large = o.large === true;
      const style = { bold: o.bold === true, tall: large, wide: large };
      const room = large ? Math.floor(width / 2) : width;
      if (o.boxed === true) {
        const inner = room - 4;
        text(ctx, '+' + '-'.repeat(room - 2) + '+', 'center', style);
        for (const l of wrapColumns(t, Math.max(1, inner))) {
          const pad = inner - len(l);
          const left = Math.floor(pad / 2);
          text(ctx, '| ' + ' '.repeat(left) + l + ' '.repeat(pad - left) + ' |', 'center', style);
        }
        text(ctx, '+' + '-'.repeat(room - 2) + '+', 'center', style);
      } else centred(ctx, t, style);
      return;
    }
    case 'rule':
      text(ctx, ruleText(String(o.style ?? 'dash'), width));
      return;
    case 'image':
      ctx.rows.push({ kind: 'picture', picture: 'image', url: block.image ?? '', size });
      return;
  }
}

function receiptCountText(count: number, model: ReceiptModel): string {
  return receiptQuantity(Math.round(count * 1000) / 1000, model.language);
}

export function ruleText(style: string, width: number): string {
  if (style === 'double') return '='.repeat(width);
  if (style === 'solid') return '-'.repeat(width);
  return '- '.repeat(Math.ceil(width / 2)).slice(0, width).trimEnd();
}

/** The shown blocks in order, the separators between groups, and their rows. */
export function charLayout(model: ReceiptModel, blocks: ReceiptBlock[], settings: ReceiptSettings): CharLayout {
  const width = settings.paper === 58 ? 32 : 48;
  const ctx: Ctx = { model, settings, width, rows: [] };
  let previous = null as { group: BlockGroup; kind: string } | null;
  const seenGroups = new Set<BlockGroup>();
  for (const block of blocks) {
    if (!block.on || !hasContent(block, model, settings)) continue;
    const group: BlockGroup = blockGroup(block.kind, previous?.group);
    if (previous && previous.group !== group && previous.kind !== 'rule') {
      const tight = settings.spacing === 'tight';
      if (!tight || previous.group === 'lines' || group === 'lines') {
        const strong = previous.group === 'identity' || group === 'info' || group === 'savings' || group === 'end';
        text(ctx, (strong ? '=' : '-').repeat(width));
      }
    }
    const opensGroup = !seenGroups.has(group) && (previous === null || previous.group !== group);
    renderBlock(ctx, block, opensGroup);
    seenGroups.add(group);
    previous = { group, kind: block.kind };
  }
  return { columns: width, rows: ctx.rows };
}
