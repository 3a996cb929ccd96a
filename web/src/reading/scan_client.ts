// Reading a supplier's delivery note or invoice through the outside
// reading service. The page builds each request and reads each answer; the
// core carries it to the service and adds the shop's key, which the page
// never holds (see scan_transport.ts). Nothing is stored by a reading: the
// answer goes to the screen, where the user checks it.
import { AUTO_MODEL, AUTO_TRIES, FREE_ROUTER, PREFERRED_FREE, isFreeModel } from './scan_models';

export type ScanErrorKind = 'no-key' | 'offline' | 'unauthorized' | 'no-credit' | 'busy' | 'too-large' | 'unreadable' | 'free-limit' | 'free-policy' | 'failed';

export class DocumentScanError extends Error {
  readonly kind: ScanErrorKind;
  constructor(kind: ScanErrorKind, message?: string) {
    super(message ?? kind);
    this.name = 'DocumentScanError';
    this.kind = kind;
  }
}

/** What a window may know of the shop's reading settings: whether a key is set, and the model. */
export interface DocumentScanSettings {
  configured: boolean;
  model: string;
}

export interface DocumentPage {
  name: string;
  mime: string;
  dataUrl: string;
}

export interface ScannedLine {
  code: string;
  barcode: string;
  name: string;
  cases: number;
  unitsPerCase: number;
  quantity: number;
  unitPrice: number;
  casePrice: number;
  lineTotal: number;
  discountPercent: number;
}

export type DocumentIssue =
  | { kind: 'quantity'; line: number }
  | { kind: 'cartons'; line: number }
  | { kind: 'line'; line: number; expected: number; printed: number }
  | { kind: 'total'; lines: number; printed: number }
  | { kind: 'warnings'; count: number };

export interface ScannedDocument {
  kind: 'delivery' | 'invoice' | 'other';
  supplierName: string;
  documentNumber: string;
  documentDate: string;
  lines: ScannedLine[];
  taxRate: number;
  totalBeforeTax: number;
  totalWithTax: number;
  warnings: string[];
  issues: DocumentIssue[];
  readBy: string;
  rereadAfter?: string;
}

export type ScanTarget = 'chat' | 'test' | 'models';
export interface ScanReply {
  status: number;
  body?: string;
  truncated?: boolean;
  cancelled?: boolean;
}

/** The service could not be reached (no internet, a refused certificate): the transport's text. */
export class ScanUnreached extends Error {}

/** The way requests reach the service: through the core, which adds the key. */
export interface ScanTransport {
  send(request: { requestId: string; target: ScanTarget; body: string; apiKey?: string }): Promise<ScanReply>;
  cancel(requestId: string): Promise<unknown>;
}

/** The core takes no larger request; a larger one is refused here, unsent. */
export const SEND_CAP = 24 * 1024 * 1024;
const LIST_TTL_MS = 3_600_000;

// ---- Numbers, texts and dates of an answer ----------------------------------------

const own = (o: unknown, key: string): unknown => (o && typeof o === 'object' && !Array.isArray(o) && Object.prototype.hasOwnProperty.call(o, key) ? (o as Record<string, unknown>)[key] : undefined);

/** A figure of an answer: a finite number above 0, else 0; texts in any usual number form. */
export function readFigure(v: unknown): number {
  if (typeof v === 'number') return Number.isFinite(v) && v > 0 ? v : 0;
  if (typeof v !== 'string') return 0;
  let t = v.replace(/\s+/g, '').replace(/[^0-9.,-]/g, '');
  if (t === '') return 0;
  const comma = t.lastIndexOf(',');
  const dot = t.lastIndexOf('.');
  if (comma >= 0 && (dot < 0 || comma > dot)) t = t.replace(/\./g, '').replace(',', '.');
  else if (comma >= 0 && dot > comma) t = t.replace(/,/g, '');
  else if (comma < 0 && /^\d{1,3}(\.\d{3})+$/.test(t)) t = t.replace(/\./g, '');
  const n = Number(t);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

/** The longest text kept from an answer. */
export const TEXT_CAP = 200;

export function readText(v: unknown): string {
  if (typeof v === 'string') return v.trim().slice(0, TEXT_CAP).trim();
  if (typeof v === 'number' && Number.isFinite(v)) return String(v);
  return '';
}

/** "YYYY-MM-DD": kept from a text that starts with it, or read from day/month/year. */
export function readDocumentDate(v: unknown): string {
  const t = readText(v);
  if (/^\d{4}-\d{2}-\d{2}/.test(t)) return t.slice(0, 10);
  const m = /^(\d{1,2})[/.-](\d{1,2})[/.-](\d{2,4})$/.exec(t);
  if (!m) return '';
  const year = m[3].length === 2 ? `20${m[3]}` : m[3].padStart(4, '0');
  return `${year}-${m[2].padStart(2, '0')}-${m[1].padStart(2, '0')}`;
}

const round = (n: number, places: number) => {
  const f = 10 ** places;
  return Math.round((n + Number.EPSILON) * f) / f;
};

function readLine(raw: unknown): ScannedLine | null {
  const name = readText(own(raw, 'name'));
  const code = readText(own(raw, 'code'));
  const barcodeText = readText(own(raw, 'barcode')).replace(/\s+/g, '');
  if (name === '' && code === '' && barcodeText === '') return null;
  let cases = Math.round(readFigure(own(raw, 'cases')));
  let unitsPerCase = Math.round(readFigure(own(raw, 'unitsPerCase')));
  let quantity = readFigure(own(raw, 'quantity'));
  let unitPrice = readFigure(own(raw, 'unitPrice'));
  let casePrice = readFigure(own(raw, 'casePrice'));
  const lineTotal = readFigure(own(raw, 'lineTotal'));
  const discount = Math.min(100, readFigure(own(raw, 'discountPercent')));
  if (quantity === 0 && cases > 0 && unitsPerCase > 0) quantity = cases * unitsPerCase;
  if (unitsPerCase === 0 && cases > 0 && quantity > 0) {
    const per = quantity / cases;
    if (Number.isInteger(per) && per > 1) unitsPerCase = per;
  }
  if (unitPrice === 0) {
    if (casePrice > 0 && unitsPerCase > 1) unitPrice = casePrice / unitsPerCase;
    else if (lineTotal > 0 && quantity > 0) unitPrice = discount >= 100 ? 0 : lineTotal / quantity / (1 - discount / 100);
  }
  if (casePrice === 0 && unitPrice > 0 && unitsPerCase > 1) casePrice = unitPrice * unitsPerCase;
  cases = Math.round(cases);
  return {
    code,
    barcode: /^\d{8,14}$/.test(barcodeText) ? barcodeText : '',
    name: name || code || barcodeText,
    cases,
    unitsPerCase,
    quantity: round(quantity, 3),
    unitPrice: round(unitPrice, 4),
    casePrice: round(casePrice, 2),
    lineTotal: round(lineTotal, 2),
    discountPercent: round(discount, 2),
  };
}

/** The document of an answer's JSON, normalised; its issues are added by `checkDocument`. */
export function normalizeDocument(raw: unknown): Omit<ScannedDocument, 'issues' | 'readBy'> {
  const kind = own(raw, 'kind');
  const linesRaw = own(raw, 'lines');
  const warningsRaw = own(raw, 'warnings');
  const tax = readFigure(own(raw, 'taxRate'));
  return {
    kind: kind === 'delivery' || kind === 'invoice' ? kind : 'other',
    supplierName: readText(own(raw, 'supplierName')),
    documentNumber: readText(own(raw, 'documentNumber')),
    documentDate: readDocumentDate(own(raw, 'documentDate')),
    lines: Array.isArray(linesRaw) ? linesRaw.map(readLine).filter((l): l is ScannedLine => l !== null) : [],
    taxRate: tax > 0 && tax < 100 ? tax : 0,
    totalBeforeTax: readFigure(own(raw, 'totalBeforeTax')),
    totalWithTax: readFigure(own(raw, 'totalWithTax')),
    warnings: Array.isArray(warningsRaw) ? warningsRaw.map(readText).filter((w) => w !== '') : [],
  };
}

const differs = (a: number, b: number) => Math.abs(a - b) > Math.max(1, Math.abs(b) * 0.005);
const computed = (l: ScannedLine) => l.quantity * l.unitPrice * (1 - l.discountPercent / 100);
const cent = (n: number) => round(n, 2);

/** The checks of a read document, in order. */
export function checkDocument(doc: Omit<ScannedDocument, 'issues' | 'readBy'>): DocumentIssue[] {
  const issues: DocumentIssue[] = [];
  doc.lines.forEach((l, i) => {
    const line = i + 1;
    if (l.quantity === 0 && l.cases === 0) issues.push({ kind: 'quantity', line });
    if (l.cases > 0 && l.unitsPerCase > 1 && l.quantity > 0 && l.quantity < l.cases * l.unitsPerCase) issues.push({ kind: 'cartons', line });
    if (l.lineTotal > 0 && l.quantity > 0 && l.unitPrice > 0 && differs(computed(l), l.lineTotal)) issues.push({ kind: 'line', line, expected: cent(computed(l)), printed: l.lineTotal });
  });
  const everyAmount = doc.lines.every((l) => l.lineTotal > 0 || (l.quantity > 0 && l.unitPrice > 0));
  if (everyAmount && doc.lines.length > 0) {
    const sum = cent(doc.lines.reduce((s, l) => s + (l.lineTotal > 0 ? l.lineTotal : computed(l)), 0));
    if (doc.totalBeforeTax > 0) {
      if (differs(sum, doc.totalBeforeTax)) issues.push({ kind: 'total', lines: sum, printed: doc.totalBeforeTax });
    } else if (doc.totalWithTax > 0) {
      const withTax = cent(sum * (1 + doc.taxRate / 100));
      if (differs(withTax, doc.totalWithTax)) issues.push({ kind: 'total', lines: withTax, printed: doc.totalWithTax });
    }
  }
  if (doc.warnings.length > 0) issues.push({ kind: 'warnings', count: doc.warnings.length });
  return issues;
}

// ---- The request ---------------------------------------------------------------------

export const READING_INSTRUCTIONS = [
  'You read supplier documents for a shop in Algeria: delivery notes ("bons de livraison (BL)"), invoices ("factures") and purchase orders ("bons de commande"), sometimes handwritten, in French and/or Arabic.',
  'Return only the JSON object described by the schema.',
  'Give one entry in "lines" per article line, in page order; skip subtotals, totals, deposit ("consigne") lines that are not goods, and headers repeated on later pages.',
  '"name" is the article\'s designation exactly as printed, keeping brand, size and flavour; do not translate it.',
  '"code" is the supplier\'s reference column ("Réf", "Code", "Article"); "barcode" is an EAN or UPC printed on the line; leave both blank when absent.',
  'Quantities: "cases" is the number of cartons (cartons, colis, fardeaux, packs); "unitsPerCase" the units per carton ("PCB", "Cond.", "Colisage", "U/C", or written as "×12"); "quantity" the TOTAL units (pieces, or kilograms or litres for goods sold by weight). When only cartons and units per carton are printed, quantity = cases × unitsPerCase; when only a quantity is printed, cases = 0 and unitsPerCase = 0.',
  'Prices are before tax (HT): "unitPrice" is the price of ONE unit, "casePrice" the price of one carton when the page prices by carton; convert a page showing only prices with tax (TTC) to HT with the page\'s VAT rate; "lineTotal" is the line amount HT; "discountPercent" the line discount ("Remise %").',
  'Numbers are plain JSON numbers with "." as decimal separator ("1 250,00" is 1250); write 0 for anything not printed or unreadable; never guess a figure.',
  '"documentDate" is written YYYY-MM-DD; "taxRate" is the single VAT rate in percent (19 or 9) when one rate applies to all lines, else 0.',
  '"warnings" are short notes about lines or figures not read with confidence (for example "ligne 4 : quantité illisible").',
  '"kind" is "delivery" for a delivery note, "invoice" for an invoice, "other" otherwise.',
].join('\n');

const text = { type: 'string' };
const number = { type: 'number' };
const LINE_SCHEMA = {
  type: 'object',
  additionalProperties: false,
  required: ['code', 'barcode', 'name', 'cases', 'unitsPerCase', 'quantity', 'unitPrice', 'casePrice', 'lineTotal', 'discountPercent'],
  properties: { code: text, barcode: text, name: text, cases: number, unitsPerCase: number, quantity: number, unitPrice: number, casePrice: number, lineTotal: number, discountPercent: number },
};
export const ANSWER_SCHEMA = {
  type: 'object',
  additionalProperties: false,
  required: ['kind', 'supplierName', 'documentNumber', 'documentDate', 'lines', 'taxRate', 'totalBeforeTax', 'totalWithTax', 'warnings'],
  properties: {
    kind: { type: 'string', enum: ['delivery', 'invoice', 'other'] },
    supplierName: text,
    documentNumber: text,
    documentDate: text,
    lines: { type: 'array', items: LINE_SCHEMA },
    taxRate: number,
    totalBeforeTax: number,
    totalWithTax: number,
    warnings: { type: 'array', items: text },
  },
};

/** The text that opens the user's message. */
export function introduction(pages: number, supplierHint?: string): string {
  const count = `${pages} page(s) follow.`;
  const hint = supplierHint?.trim();
  return hint ? `The supplier is probably "${hint}". ${count}` : count;
}

export function requestBody(model: string, pages: readonly DocumentPage[], supplierHint?: string): string {
  const parts: unknown[] = [{ type: 'text', text: introduction(pages.length, supplierHint) }];
  for (const p of pages) {
    if (p.mime === 'application/pdf') parts.push({ type: 'file', file: { filename: p.name || 'document.pdf', file_data: p.dataUrl } });
    else parts.push({ type: 'image_url', image_url: { url: p.dataUrl } });
  }
  const body: Record<string, unknown> = {
    model,
    temperature: 0,
    max_tokens: 16000,
    messages: [
      { role: 'system', content: READING_INSTRUCTIONS },
      { role: 'user', content: parts },
    ],
    response_format: { type: 'json_schema', json_schema: { name: 'supplier_document', strict: true, schema: ANSWER_SCHEMA } },
  };
  if (isFreeModel(model) && pages.some((p) => p.mime === 'application/pdf')) body.plugins = [{ id: 'file-parser', pdf: { engine: 'cloudflare-ai' } }];
  return JSON.stringify(body);
}

// ---- The answers ------------------------------------------------------------------------

const abortError = () => new DOMException('The reading was cancelled', 'AbortError');

/** The error a status other than success stands for. */
export function statusError(model: string, status: number, body: string): DocumentScanError {
  if (status === 401 || status === 403) return new DocumentScanError('unauthorized', body);
  if (status === 402) return new DocumentScanError('no-credit', body);
  if (status === 429 && isFreeModel(model) && /per[- ]?day/i.test(body)) return new DocumentScanError('free-limit', body);
  if (status === 429 || status === 502 || status === 503) return new DocumentScanError('busy', body);
  if (status === 413) return new DocumentScanError('too-large', body);
  if (status === 404 && /data policy/i.test(body)) return new DocumentScanError('free-policy', body);
  return new DocumentScanError('failed', `${model}: ${status} ${body}`.trim());
}

/** Answers larger, longer or deeper than this are not read. */
export const ANSWER_CAP = 4 * 1024 * 1024;
export const LINES_CAP = 1000;
export const DEPTH_CAP = 64;

/** Whether a parsed value nests deeper than `limit` levels. */
function deeper(v: unknown, limit: number): boolean {
  if (v === null || typeof v !== 'object') return false;
  if (limit === 0) return true;
  for (const child of Array.isArray(v) ? v : Object.values(v as object)) if (deeper(child, limit - 1)) return true;
  return false;
}

/** The JSON object inside an answer text (fenced or not). */
export function extractJson(textIn: string): unknown {
  const fence = /```(?:json)?\s*([\s\S]*?)```/.exec(textIn);
  const t = (fence ? fence[1] : textIn).trim();
  const first = t.indexOf('{');
  const last = t.lastIndexOf('}');
  if (first < 0 || last <= first) throw new DocumentScanError('unreadable');
  let parsed: unknown;
  try {
    parsed = JSON.parse(t.slice(first, last + 1));
  } catch {
    throw new DocumentScanError('unreadable');
  }
  if (deeper(parsed, DEPTH_CAP)) throw new DocumentScanError('unreadable');
  const lines = own(parsed, 'lines');
  if (Array.isArray(lines) && lines.length > LINES_CAP) throw new DocumentScanError('unreadable');
  return parsed;
}

/** The answer text of a successful reply body. */
export function answerText(body: unknown): string {
  const choices = own(body, 'choices');
  const content = own(own(Array.isArray(choices) ? choices[0] : undefined, 'message'), 'content');
  if (typeof content === 'string') return content;
  if (Array.isArray(content)) return content.map((p) => (typeof own(p, 'text') === 'string' ? (own(p, 'text') as string) : '')).join('');
  return '';
}

/** The core's refusal when no key is stored. */
const NOT_CONFIGURED = /^La lecture de documents n.est pas configurée/;

/** One call through the transport: the reply, or the right error (a cancellation passed on unchanged). */
async function call(transport: ScanTransport, request: { target: ScanTarget; body: string; apiKey?: string }, signal?: AbortSignal): Promise<ScanReply> {
  if (signal?.aborted) throw abortError();
  if (request.body.length > SEND_CAP) throw new DocumentScanError('too-large');
  const requestId = `scan-${Date.now()}-${Math.random().toString(36).slice(2, 10)}`;
  const onAbort = () => void transport.cancel(requestId).catch(() => undefined);
  signal?.addEventListener('abort', onAbort, { once: true });
  try {
    const reply = await transport.send({ requestId, ...request });
    if (signal?.aborted || reply.cancelled) throw abortError();
    return reply;
  } catch (failure) {
    if (signal?.aborted) throw abortError();
    if (failure instanceof DocumentScanError || (failure instanceof DOMException && failure.name === 'AbortError')) throw failure;
    const message = failure instanceof Error ? failure.message : String(failure);
    if (failure instanceof ScanUnreached) throw new DocumentScanError('offline', message);
    if (NOT_CONFIGURED.test(message)) throw new DocumentScanError('no-key', message);
    throw new DocumentScanError('failed', message);
  } finally {
    signal?.removeEventListener('abort', onAbort);
  }
}

/** One reading by one model. */
async function readOnce(transport: ScanTransport, model: string, pages: readonly DocumentPage[], supplierHint: string | undefined, signal: AbortSignal | undefined): Promise<ScannedDocument> {
  const reply = await call(transport, { target: 'chat', body: requestBody(model, pages, supplierHint) }, signal);
  if (reply.truncated || (reply.body?.length ?? 0) > ANSWER_CAP) throw new DocumentScanError('unreadable');
  const body = reply.body ?? '';
  if (reply.status < 200 || reply.status >= 300) throw statusError(model, reply.status, body);
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    parsed = undefined;
  }
  const error = own(parsed, 'error');
  if (error !== undefined) {
    const message = readText(own(error, 'message'));
    throw new DocumentScanError(own(error, 'code') === 402 ? 'no-credit' : 'failed', message || 'failed');
  }
  const doc = normalizeDocument(extractJson(answerText(parsed)));
  if (doc.lines.length === 0) throw new DocumentScanError('unreadable');
  return { ...doc, issues: checkDocument(doc), readBy: model };
}

// ---- The free models --------------------------------------------------------------------

let listCache: { at: number; models: string[] } | undefined;

/** Forgets the cached model list (tests). */
export const clearModelCache = () => {
  listCache = undefined;
};

const fallbackCandidates = () => [...PREFERRED_FREE, FREE_ROUTER];

/** The free models of the automatic mode, best first, the service's free router last. */
export async function freeModelCandidates(transport: ScanTransport, cacheable: boolean, now: () => number = Date.now, apiKey?: string): Promise<string[]> {
  if (cacheable && listCache && now() - listCache.at < LIST_TTL_MS) return listCache.models;
  let data: unknown;
  try {
    // A key typed but not saved yet lets the core ask for the list (the list
    // itself is public: the key does not go with it).
    const reply = await transport.send({ requestId: `models-${now()}`, target: 'models', body: '{}', ...(apiKey ? { apiKey } : {}) });
    if (reply.status < 200 || reply.status >= 300 || reply.body === undefined) return fallbackCandidates();
    data = own(JSON.parse(reply.body), 'data');
  } catch (failure) {
    // A shop without a key is told so now, not after a reading tried anyway.
    const message = failure instanceof Error ? failure.message : String(failure);
    if (NOT_CONFIGURED.test(message)) throw new DocumentScanError('no-key', message);
    return fallbackCandidates();
  }
  if (!Array.isArray(data)) return fallbackCandidates();
  const eligible: string[] = [];
  for (const m of data) {
    const id = own(m, 'id');
    if (typeof id !== 'string' || !id.endsWith(':free') || /safety|guard/.test(id)) continue;
    const pricing = own(m, 'pricing');
    if (own(pricing, 'prompt') !== '0' || own(pricing, 'completion') !== '0') continue;
    const arch = own(m, 'architecture');
    const input = own(arch, 'input_modalities');
    const outputRaw = own(arch, 'output_modalities');
    const output = outputRaw === undefined ? ['text'] : outputRaw;
    if (!Array.isArray(input) || !input.includes('image') || !Array.isArray(output) || !output.includes('text')) continue;
    eligible.push(id);
  }
  const rank = (id: string) => {
    const i = (PREFERRED_FREE as readonly string[]).indexOf(id);
    return i < 0 ? PREFERRED_FREE.length : i;
  };
  const ordered = eligible.map((id, i) => ({ id, i })).sort((a, b) => rank(a.id) - rank(b.id) || a.i - b.i).map((x) => x.id);
  const models = [...ordered, FREE_ROUTER];
  if (cacheable) listCache = { at: now(), models };
  return models;
}

const RETRIED: ReadonlySet<ScanErrorKind> = new Set(['unreadable', 'failed', 'busy', 'free-policy']);

export interface ReadOptions {
  settings: DocumentScanSettings;
  supplierHint?: string;
  signal?: AbortSignal;
  transport: ScanTransport;
  /** Whether the model list may be cached (the page's own transport). */
  cacheModels?: boolean;
}

/** Reads the pages with the shop's model, or the automatic mode's free models in turn. */
export async function readSupplierDocument(pages: readonly DocumentPage[], options: ReadOptions): Promise<ScannedDocument> {
  if (!options.settings.configured) throw new DocumentScanError('no-key');
  if (pages.length === 0) throw new DocumentScanError('unreadable');
  const model = options.settings.model.trim() || AUTO_MODEL;
  if (model !== AUTO_MODEL) return readOnce(options.transport, model, pages, options.supplierHint, options.signal);
  const candidates = (await freeModelCandidates(options.transport, options.cacheModels ?? false)).slice(0, AUTO_TRIES);
  let kept: ScannedDocument | undefined;
  const failures: DocumentScanError[] = [];
  for (const candidate of candidates) {
    let doc: ScannedDocument;
    try {
      doc = await readOnce(options.transport, candidate, pages, options.supplierHint, options.signal);
    } catch (failure) {
      if (!(failure instanceof DocumentScanError)) throw failure;
      if (RETRIED.has(failure.kind)) {
        failures.push(failure);
        continue;
      }
      if (kept) break;
      throw failure;
    }
    if (!kept || doc.issues.length < kept.issues.length) kept = doc;
    if (kept.issues.length === 0) break;
  }
  if (kept) return kept.readBy === candidates[0] ? kept : { ...kept, rereadAfter: candidates[0] };
  throw failures.find((f) => f.kind === 'free-policy') ?? failures[failures.length - 1] ?? new DocumentScanError('failed');
}

/** Tests a key (typed in the form, else the stored one) and a model with a five-token question. */
export async function testDocumentScanKey(form: { apiKey: string; model: string; configured: boolean }, transport: ScanTransport): Promise<void> {
  const apiKey = form.apiKey.trim();
  if (apiKey === '' && !form.configured) throw new DocumentScanError('no-key');
  const model = form.model.trim() || AUTO_MODEL;
  const once = async (m: string) => {
    const reply = await call(transport, { target: 'test', body: JSON.stringify({ model: m, max_tokens: 5, messages: [{ role: 'user', content: 'OK' }] }), ...(apiKey ? { apiKey } : {}) });
    if (reply.status < 200 || reply.status >= 300) throw statusError(m, reply.status, reply.body ?? '');
  };
  if (model !== AUTO_MODEL) return once(model);
  const failures: DocumentScanError[] = [];
  for (const candidate of (await freeModelCandidates(transport, false, Date.now, apiKey || undefined)).slice(0, AUTO_TRIES)) {
    try {
      await once(candidate);
      return;
    } catch (failure) {
      if (!(failure instanceof DocumentScanError) || !RETRIED.has(failure.kind)) throw failure;
      failures.push(failure);
    }
  }
  throw failures.find((f) => f.kind === 'free-policy') ?? failures[failures.length - 1] ?? new DocumentScanError('failed');
}

// ---- Pages -------------------------------------------------------------------------------

/** The size a photo is sent at: never enlarged, its longer side at most 2,200 pixels. */
export function sentSize(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(1, 2200 / Math.max(width, height));
  return { width: Math.round(width * scale), height: Math.round(height * scale) };
}

const fileType = (file: { name: string; type: string }) => file.type || (/\.pdf$/i.test(file.name) ? 'application/pdf' : 'image/jpeg');

function dataUrlOf(file: Blob, mime: string): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result);
      resolve(url.replace(/^data:[^;,]*/, `data:${mime}`));
    };
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

/** A picked file as a page: a photo re-encoded as JPEG 0.85 at most 2,200 pixels long, a PDF as it is. */
export async function prepareDocumentPage(file: File): Promise<DocumentPage> {
  const mime = fileType(file);
  const unchanged = async () => ({ name: file.name, mime, dataUrl: await dataUrlOf(file, mime) });
  if (mime === 'application/pdf' || typeof createImageBitmap !== 'function' || typeof document === 'undefined') return unchanged();
  try {
    const bitmap = await createImageBitmap(file);
    const size = sentSize(bitmap.width, bitmap.height);
    const canvas = document.createElement('canvas');
    canvas.width = size.width;
    canvas.height = size.height;
    const g = canvas.getContext('2d');
    if (!g) return unchanged();
    g.drawImage(bitmap, 0, 0, size.width, size.height);
    bitmap.close?.();
    return { name: file.name, mime: 'image/jpeg', dataUrl: canvas.toDataURL('image/jpeg', 0.85) };
  } catch {
    return unchanged();
  }
}
