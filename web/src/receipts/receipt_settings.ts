// The receipt settings of the settings document ("receipt"), the A4 document
// templates, the document QR and the receipt printer, each normalised on
// every read so that a hand-edited or older document never breaks printing.

import { readCodeTable, type CodeTable } from './code_table';

export type ReceiptDesign = 'classic' | 'complete' | 'elegant' | 'bilingual';
export type ReceiptPaper = 58 | 80;
export type TextSize = 'small' | 'normal' | 'large';
export type Spacing = 'normal' | 'tight';
export type ReceiptLanguage = 'fr' | 'ar' | 'en' | 'till';
export type PictureSize = 's' | 'm' | 'l';

export const FIXED_BLOCK_KINDS = [
  'logo',
  'header',
  'ticket',
  'people',
  'lines',
  'totals',
  'payment',
  'savings',
  'closing',
  'qr',
  'legal',
  'barcode',
] as const;
export const FREE_BLOCK_KINDS = ['text', 'rule', 'image'] as const;
export type FixedBlockKind = (typeof FIXED_BLOCK_KINDS)[number];
export type FreeBlockKind = (typeof FREE_BLOCK_KINDS)[number];
export type BlockKind = FixedBlockKind | FreeBlockKind;

export type BlockOptions = Record<string, boolean | string>;

/** The parts of a receipt between which the designs draw their separators. */
export type BlockGroup = 'identity' | 'info' | 'lines' | 'totals' | 'payment' | 'savings' | 'end';
const GROUP_OF: Record<FixedBlockKind, BlockGroup> = {
  logo: 'identity',
  header: 'identity',
  ticket: 'info',
  people: 'info',
  lines: 'lines',
  totals: 'totals',
  payment: 'payment',
  savings: 'savings',
  closing: 'end',
  qr: 'end',
  legal: 'end',
  barcode: 'end',
};

/** A block's group; free blocks blend into the group of the block before them. */
export function blockGroup(kind: string, previous: BlockGroup | undefined): BlockGroup {
  return GROUP_OF[kind as FixedBlockKind] ?? previous ?? 'identity';
}

export interface ReceiptBlock {
  id: string;
  kind: BlockKind;
  on: boolean;
  options: BlockOptions;
  /** Text blocks only, at most 200 characters. */
  text?: string;
  /** Image blocks only: a "data:image/" URL or "". */
  image?: string;
}

export interface ReceiptSettings {
  design: ReceiptDesign;
  paper: ReceiptPaper;
  logo: string;
  nameAr: string;
  phone: string;
  thanks: string;
  note: string;
  qrLink: string;
  qrCaption: string;
  textSize: TextSize;
  spacing: Spacing;
  language: ReceiptLanguage;
  feed: number;
  copies: number;
  /** null: the design's default list. */
  blocks: ReceiptBlock[] | null;
}

export const DEFAULT_RECEIPT_SETTINGS: Readonly<ReceiptSettings> = Object.freeze({
  design: 'classic',
  paper: 80,
  logo: '',
  nameAr: '',
  phone: '',
  thanks: '',
  note: '',
  qrLink: '',
  qrCaption: '',
  textSize: 'normal',
  spacing: 'normal',
  language: 'till',
  feed: 0,
  copies: 1,
  blocks: null,
});

// Option keys of each kind: a boolean default, or the allowed choices with
// the default first.
type OptionSpec = Record<string, boolean | readonly string[]>;
const SIZES = ['m', 's', 'l'] as const;
const OPTION_SPECS: Record<BlockKind, OptionSpec> = {
  logo: { size: SIZES },
  header: { big: true, address: true, phone: true, nameAr: true },
  ticket: { band: true, time: true },
  people: { cashier: true, customer: true },
  lines: { unitPrice: true, promotions: true, code: false, serials: true },
  totals: { count: true, box: true },
  payment: {},
  savings: { boxed: true },
  closing: {},
  qr: { size: SIZES },
  legal: { nif: true, rc: true, nis: true, ai: true },
  barcode: {},
  text: { bold: false, boxed: false, large: false },
  rule: { style: ['dash', 'solid', 'double'] },
  image: { size: SIZES },
};

const MAX_BLOCKS_READ = 40;
const MAX_BLOCK_ID = 60;
const MAX_BLOCK_TEXT = 200;

function isFixed(kind: string): kind is FixedBlockKind {
  return (FIXED_BLOCK_KINDS as readonly string[]).includes(kind);
}
function isKnownKind(kind: unknown): kind is BlockKind {
  return typeof kind === 'string' && (isFixed(kind) || (FREE_BLOCK_KINDS as readonly string[]).includes(kind));
}

/** The options of a kind: true/false for a switch, else the allowed choices. */
export function blockOptionSpec(kind: BlockKind): Readonly<Record<string, boolean | readonly string[]>> {
  return OPTION_SPECS[kind];
}

export function defaultBlockOptions(kind: BlockKind): BlockOptions {
  const out: BlockOptions = {};
  for (const [key, spec] of Object.entries(OPTION_SPECS[kind])) out[key] = typeof spec === 'boolean' ? spec : spec[0];
  return out;
}

function cleanOptions(kind: BlockKind, raw: unknown): BlockOptions {
  const out = defaultBlockOptions(kind);
  const given = record(raw);
  for (const [key, spec] of Object.entries(OPTION_SPECS[kind])) {
    const v = given[key];
    if (typeof spec === 'boolean' ? typeof v === 'boolean' : typeof v === 'string' && spec.includes(v)) out[key] = v as boolean | string;
  }
  return out;
}

/** The twelve fixed blocks, all on, except the logo of the "complete" design. */
export function defaultReceiptBlocks(design: ReceiptDesign): ReceiptBlock[] {
  return FIXED_BLOCK_KINDS.map((kind) => ({
    id: kind,
    kind,
    on: !(design === 'complete' && kind === 'logo'),
    options: defaultBlockOptions(kind),
  }));
}

let freeIdCounter = 0;
function newFreeId(kind: FreeBlockKind, now: () => number): string {
  freeIdCounter += 1;
  return `${kind}-${now().toString(36)}${freeIdCounter.toString(36)}`;
}

/**
 * A block list as stored: at most 40 entries read, unknown kinds dropped,
 * each fixed kind kept once (its id is its kind), free blocks keep a short id
 * or get a new one, lines and totals always on, and the fixed kinds missing
 * appended in default order with default options. Anything but a list reads
 * as null (the design's default).
 */
export function normalizeReceiptBlocks(raw: unknown, now: () => number = Date.now): ReceiptBlock[] | null {
  if (!Array.isArray(raw)) return null;
  const out: ReceiptBlock[] = [];
  const seen = new Set<string>();
  for (const entry of raw.slice(0, MAX_BLOCKS_READ)) {
    const r = record(entry);
    const kind = r.kind;
    if (!isKnownKind(kind)) continue;
    let id: string;
    if (isFixed(kind)) {
      if (seen.has(kind)) continue;
      seen.add(kind);
      id = kind;
    } else {
      id = typeof r.id === 'string' && r.id.trim() !== '' && r.id.length <= MAX_BLOCK_ID ? r.id : newFreeId(kind, now);
    }
    const block: ReceiptBlock = {
      id,
      kind,
      on: kind === 'lines' || kind === 'totals' ? true : r.on !== false,
      options: cleanOptions(kind, r.options),
    };
    if (kind === 'text') block.text = cut(r.text, MAX_BLOCK_TEXT);
    if (kind === 'image') block.image = dataImage(r.image);
    out.push(block);
  }
  for (const kind of FIXED_BLOCK_KINDS) {
    if (!seen.has(kind)) out.push({ id: kind, kind, on: true, options: defaultBlockOptions(kind) });
  }
  return out;
}

/** The blocks a receipt prints with: the stored list, else the design's default. */
export function effectiveBlocks(settings: ReceiptSettings): ReceiptBlock[] {
  return settings.blocks ?? defaultReceiptBlocks(settings.design);
}

/** The `receipt` member of the settings document, with every field within its limits. */
export function normalizeReceiptSettings(raw: unknown): ReceiptSettings {
  const r = record(raw);
  const design = oneOf(r.design, ['classic', 'complete', 'elegant', 'bilingual'] as const, 'classic');
  return {
    design,
    paper: r.paper === 58 || r.paper === '58' ? 58 : 80,
    logo: dataImage(r.logo),
    nameAr: cut(r.nameAr, 80),
    phone: cut(r.phone, 40),
    thanks: cut(r.thanks, 120),
    note: cut(r.note, 160),
    qrLink: cut(typeof r.qrLink === 'string' ? r.qrLink.trim() : '', 300),
    qrCaption: cut(r.qrCaption, 80),
    textSize: oneOf(r.textSize, ['small', 'normal', 'large'] as const, 'normal'),
    spacing: oneOf(r.spacing, ['normal', 'tight'] as const, 'normal'),
    language: oneOf(r.language, ['fr', 'ar', 'en', 'till'] as const, 'till'),
    feed: wholeIn(r.feed, 0, 10, 0),
    copies: wholeIn(r.copies, 1, 3, 1),
    blocks: normalizeReceiptBlocks(r.blocks),
  };
}

// ---- A4 document templates ---------------------------------------------------

export type DocumentTemplate = 'classic' | 'compact' | 'modern';
export const DOCUMENT_KINDS = [
  'receipt',
  'invoice',
  'quote',
  'salesOrder',
  'deliveryNote',
  'customerReturn',
  'purchaseOrder',
  'purchaseInvoice',
  'goodsReceipt',
  'supplierReturn',
  'paymentReceipt',
] as const;
export type DocumentKind = (typeof DOCUMENT_KINDS)[number];
export type DocumentTemplates = Record<DocumentKind, DocumentTemplate>;

export const DEFAULT_DOCUMENT_TEMPLATES: Readonly<DocumentTemplates> = Object.freeze({
  receipt: 'classic',
  invoice: 'modern',
  quote: 'modern',
  salesOrder: 'classic',
  deliveryNote: 'classic',
  customerReturn: 'classic',
  purchaseOrder: 'modern',
  purchaseInvoice: 'modern',
  goodsReceipt: 'compact',
  supplierReturn: 'classic',
  paymentReceipt: 'compact',
});

export function normalizeDocumentTemplates(raw: unknown): DocumentTemplates {
  const r = record(raw);
  const out = { ...DEFAULT_DOCUMENT_TEMPLATES };
  for (const kind of DOCUMENT_KINDS) out[kind] = oneOf(r[kind], ['classic', 'compact', 'modern'] as const, out[kind]);
  return out;
}

export interface DocumentQr {
  enabled: boolean;
  prefix: string;
}

export function normalizeDocumentQr(raw: unknown): DocumentQr {
  const r = record(raw);
  return { enabled: r.enabled === true, prefix: typeof r.prefix === 'string' ? r.prefix : 'KR' };
}

// ---- Receipt printer ------------------------------------------------------------

export interface ReceiptPrinterSettings {
  enabled: boolean;
  /** The print destination handed to the print queue; "" when none is set. */
  port: string;
  type: string;
  autoPrintReceipts: boolean;
  /** The character table its text is sent in ("cp858" unless its profile names another). */
  codeTable: CodeTable;
}

export function normalizePrinterSettings(raw: unknown): ReceiptPrinterSettings {
  const r = record(raw);
  return {
    enabled: r.enabled === true,
    port: typeof r.port === 'string' ? r.port.trim() : '',
    type: typeof r.type === 'string' ? r.type : '',
    autoPrintReceipts: r.autoPrintReceipts !== false,
    codeTable: readCodeTable(r.codeTable),
  };
}

/** Everything printing reads from the settings document ("kr-settings"). */
export interface PrintSettings {
  receipt: ReceiptSettings;
  documentTemplates: DocumentTemplates;
  documentQr: DocumentQr;
  printer: ReceiptPrinterSettings;
}

export function readPrintSettings(doc: unknown): PrintSettings {
  const d = record(doc);
  return {
    receipt: normalizeReceiptSettings(d.receipt),
    documentTemplates: normalizeDocumentTemplates(d.documentTemplates),
    documentQr: normalizeDocumentQr(d.documentQr),
    printer: normalizePrinterSettings(record(d.hardware).printer),
  };
}

// ---- helpers ------------------------------------------------------------------

function record(v: unknown): Record<string, unknown> {
  return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
}
function cut(v: unknown, max: number): string {
  return typeof v === 'string' ? Array.from(v).slice(0, max).join('') : '';
}
function oneOf<T extends string>(v: unknown, allowed: readonly T[], fallback: T): T {
  return typeof v === 'string' && (allowed as readonly string[]).includes(v) ? (v as T) : fallback;
}
function wholeIn(v: unknown, min: number, max: number, fallback: number): number {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  if (!Number.isFinite(n)) return fallback;
  return Math.min(max, Math.max(min, Math.trunc(n)));
}
function dataImage(v: unknown): string {
  return typeof v === 'string' && v.startsWith('data:image/') ? v : '';
}
