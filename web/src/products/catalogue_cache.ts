// The catalogue as this window knows it, shared by the article list, the
// product form, export and the till. Loaded whole once (cursor, then the
// list), then kept current with the change journal: removed ids dropped,
// changed articles replaced in place, new ones appended.
//
// An article written from this window is remembered until the journal
// reports it: a refresh that leaves one out means the journal cannot be
// trusted for this window, so the catalogue is read whole again.
import type { CatalogueChanges, Product, ProductBarcode } from '../data/catalog_types';
import { callCore } from '../data/commands';
import { logEntry } from '../data/log';
import { PAGE_EVENTS, onPageEvent, sendPageEvent } from '../data/page_events';
import { listen } from '../lib/ipc';

export type { CatalogueChanges };

export interface CatalogueCacheDeps {
  getProducts(): Promise<unknown>;
  cursor(): Promise<unknown>;
  changedSince(after: number): Promise<unknown>;
  log(message: string): void;
  setTimer(fn: () => void, ms: number): unknown;
}

export type CatalogueStatus = 'idle' | 'loading' | 'ready' | 'error';

export const REFRESH_GATHER_MS = 150;
export const LEFT_OUT_MESSAGE = '[catalogue] the journal of changes left out articles written here; reading the catalogue whole';

// ---- Normalising a record ---------------------------------------------------------

const text = (v: unknown) => (typeof v === 'string' ? v : '');
const num = (v: unknown, d = 0) => (typeof v === 'number' && Number.isFinite(v) ? v : d);

/** Rebuilds the code entries from the codes and the existing metadata: one per distinct code, exactly one primary. */
export function rebuildBarcodeMetadata(p: Partial<Product>): ProductBarcode[] {
  const old = new Map<string, Partial<ProductBarcode>>();
  for (const m of Array.isArray(p.barcodeMetadata) ? p.barcodeMetadata : []) {
    const code = text(m?.code).trim();
    if (code !== '' && !old.has(code)) old.set(code, m);
  }
  const codes: string[] = [];
  const add = (c: unknown) => {
    const t = text(c).trim();
    if (t !== '' && !codes.includes(t)) codes.push(t);
  };
  (Array.isArray(p.barcodes) ? p.barcodes : []).forEach(add);
  add(p.barcode);
  old.forEach((_m, code) => add(code));
  const out = codes.map((code): ProductBarcode => {
    const m = old.get(code) ?? {};
    const kind = typeof m.kind === 'string' && m.kind !== '' ? m.kind : 'unit';
    return {
      code,
      kind,
      unitsPerScan: kind === 'pack' ? Math.max(2, num(m.unitsPerScan, 2)) : 1,
      primary: m.primary === true,
      labelPrint: m.labelPrint !== false,
      valueKind: kind === 'weighted' ? (m.valueKind === 'price' ? 'price' : 'weight') : null,
    };
  });
  const first = out.findIndex((m) => m.primary);
  out.forEach((m, i) => (m.primary = i === (first === -1 ? 0 : first)));
  return out;
}

const optText = (v: unknown) => (typeof v === 'string' ? v : null);
const optNum = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const optBool = (v: unknown) => (typeof v === 'boolean' ? v : null);

/**
 * The article as the lists use it, with the reader's defaults. Built as one
 * literal with every field in a fixed order, so that all articles share one
 * object layout (a catalogue of 100,000 is walked on every keystroke);
 * fields this version does not know are copied after.
 */
export function normalizeProduct(raw: unknown): Product {
  const r = (raw && typeof raw === 'object' ? raw : {}) as Partial<Product> & Record<string, unknown>;
  const out: Product = {
    id: text(r.id),
    productType: typeof r.productType === 'string' && r.productType !== '' ? r.productType : 'stock',
    barcodes: Array.isArray(r.barcodes) ? r.barcodes.filter((c): c is string => typeof c === 'string') : [],
    barcodeMetadata: rebuildBarcodeMetadata(r),
    name: text(r.name),
    familyId: typeof r.familyId === 'string' && r.familyId !== '' ? r.familyId : null,
    category: text(r.category),
    brand: text(r.brand),
    price: num(r.price),
    cost: num(r.cost),
    stock: num(r.stock),
    minStock: num(r.minStock),
    unit: typeof r.unit === 'string' && r.unit.trim() !== '' ? r.unit : 'pcs',
    plu: text(r.plu),
    scaleEnabled: optBool(r.scaleEnabled),
    tareWeight: optNum(r.tareWeight),
    labelFormat: optText(r.labelFormat),
    wholesaleEnabled: r.wholesaleEnabled === true,
    wholesalePrice: num(r.wholesalePrice),
    wholesaleMinQty: num(r.wholesaleMinQty),
    vatRate: num(r.vatRate),
    supplier: text(r.supplier),
    image: text(r.image),
    shortLabel: text(r.shortLabel),
    buttonColor: text(r.buttonColor),
    allowPriceOverride: r.allowPriceOverride === true,
    isActive: r.isActive !== false,
    barcode: optText(r.barcode),
    packSize: num(r.packSize, 1) || 1,
    shelf: optText(r.shelf),
    status: optText(r.status),
    maxDiscountPercent: num(r.maxDiscountPercent, 100),
    targetMargin: optNum(r.targetMargin),
    note: optText(r.note),
    sku: optText(r.sku),
    packVariants: Array.isArray(r.packVariants) ? r.packVariants : null,
    tags: Array.isArray(r.tags) ? r.tags.filter((t): t is string => typeof t === 'string') : null,
  };
  for (const k of Object.keys(r)) if (!(k in out)) (out as unknown as Record<string, unknown>)[k] = r[k];
  return out;
}

/** A journal answer, or null when it is not usable. */
export function readChanges(raw: unknown): CatalogueChanges | null {
  if (!raw || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  if (!Array.isArray(r.changed) || !Array.isArray(r.removed) || typeof r.rev !== 'number') return null;
  return {
    changed: r.changed.map(normalizeProduct),
    removed: r.removed.filter((x): x is string => typeof x === 'string'),
    rev: r.rev,
  };
}

// ---- Merging ----------------------------------------------------------------------------

export interface IndexedList {
  list: Product[];
  /** id → position in `list`. */
  index: Map<string, number>;
}

export function indexList(list: Product[]): IndexedList {
  const index = new Map<string, number>();
  list.forEach((p, i) => index.set(p.id, i));
  return { list, index };
}

/**
 * Merges a journal answer into a new list. The index is updated in place
 * (it belongs to the cache); a removal compacts the list and rebuilds it.
 */
export function mergeChanges(current: IndexedList, changed: readonly Product[], removed: readonly string[]): IndexedList {
  let base = current.list;
  let index = current.index;
  if (removed.length > 0) {
    const gone = new Set(removed.filter((id) => index.has(id)));
    if (gone.size > 0) {
      base = base.filter((p) => !gone.has(p.id));
      index = indexList(base).index;
    }
  }
  // One allocation of the final size: the new articles are known first.
  const appended: Product[] = [];
  const later = new Map<string, number>();
  for (const p of changed) {
    if (index.has(p.id)) continue;
    const k = later.get(p.id);
    if (k === undefined) {
      later.set(p.id, appended.length);
      appended.push(p);
    } else appended[k] = p;
  }
  const list = base === current.list || appended.length > 0 ? base.concat(appended) : base;
  for (const [id, k] of later) index.set(id, base.length + k);
  for (const p of changed) {
    const at = index.get(p.id)!;
    list[at] = p;
  }
  return { list, index };
}

// ---- The cache ---------------------------------------------------------------------------

export class CatalogueCache {
  private data: IndexedList = indexList([]);
  private rev: number | null = null;
  private state: CatalogueStatus = 'idle';
  private running: Promise<void> | undefined;
  private timer = false;
  private again = false;
  /** A whole read was asked while another read ran: the pass after it reads whole. */
  private againWhole = false;
  private readonly written = new Set<string>();
  private readonly listeners = new Set<() => void>();

  constructor(private readonly deps: CatalogueCacheDeps) {}

  get products(): readonly Product[] {
    return this.data.list;
  }

  get status(): CatalogueStatus {
    return this.state;
  }

  byId(id: string): Product | undefined {
    const at = this.data.index.get(id);
    return at === undefined ? undefined : this.data.list[at];
  }

  subscribe(cb: () => void): () => void {
    this.listeners.add(cb);
    return () => this.listeners.delete(cb);
  }

  private emit(): void {
    for (const cb of [...this.listeners]) cb();
  }

  /** The catalogue, loading it the first time. */
  async ensureLoaded(): Promise<readonly Product[]> {
    if (this.state === 'idle' || this.state === 'error') await this.run(() => this.loadWhole());
    else if (this.running) await this.running;
    return this.data.list;
  }

  /** Remembers ids written from this window until the journal reports them, and asks for a refresh. */
  noteWritten(ids: readonly string[]): void {
    for (const id of ids) if (id) this.written.add(id);
    this.requestRefresh();
  }

  /** Refresh requests within 150 ms are gathered into one. */
  requestRefresh(): void {
    if (this.timer) return;
    this.timer = true;
    this.deps.setTimer(() => {
      this.timer = false;
      void this.refresh();
    }, REFRESH_GATHER_MS);
  }

  /** One refresh now (or after the one running). */
  refresh(): Promise<void> {
    if (this.state === 'idle' || this.state === 'error') return this.run(() => this.loadWhole());
    return this.run(() => this.loadChanges());
  }

  /**
   * Reads everything again. Asked while a read runs, it still reads whole
   * after it: the database behind the window may have been replaced (a
   * phone's new copy of its shop), and the journal the running read follows
   * then no longer tells what changed.
   */
  reload(): Promise<void> {
    return this.run(() => this.loadWhole(), true);
  }

  private run(job: () => Promise<void>, whole = false): Promise<void> {
    if (this.running) {
      this.again = true;
      this.againWhole = this.againWhole || whole;
      return this.running;
    }
    this.running = (async () => {
      try {
        await job();
        while (this.again) {
          const readWhole = this.againWhole;
          this.again = false;
          this.againWhole = false;
          await (readWhole ? this.loadWhole() : this.loadChanges());
        }
      } finally {
        this.running = undefined;
      }
    })();
    return this.running;
  }

  private async loadWhole(): Promise<void> {
    if (this.state !== 'ready') {
      this.state = 'loading';
      this.emit();
    }
    let rev: number | null = null;
    try {
      const c = await this.deps.cursor();
      rev = typeof c === 'number' && Number.isFinite(c) ? c : null;
    } catch {
      rev = null; // any failure counts as no cursor
    }
    try {
      const raw = await this.deps.getProducts();
      const list = Array.isArray(raw) ? raw.map(normalizeProduct) : [];
      this.data = indexList(list);
      this.rev = rev;
      this.written.clear();
      this.state = 'ready';
    } catch (e) {
      if (this.state !== 'ready') this.state = 'error';
      this.emit();
      throw e;
    }
    this.emit();
  }

  private async loadChanges(): Promise<void> {
    if (this.state !== 'ready') return this.loadWhole();
    if (this.rev === null) return this.loadWhole();
    // Only ids written before this question can be expected in its answer.
    const expected = [...this.written];
    let changes: CatalogueChanges | null = null;
    try {
      changes = readChanges(await this.deps.changedSince(this.rev));
    } catch {
      changes = null;
    }
    if (!changes) return this.loadWhole();
    for (const p of changes.changed) this.written.delete(p.id);
    for (const id of changes.removed) this.written.delete(id);
    if (expected.some((id) => this.written.has(id))) {
      this.deps.log(LEFT_OUT_MESSAGE);
      return this.loadWhole();
    }
    this.rev = changes.rev;
    if (changes.changed.length === 0 && changes.removed.length === 0) return;
    this.data = mergeChanges(this.data, changes.changed, changes.removed);
    this.emit();
  }
}

// ---- The window's one cache --------------------------------------------------------------

let shared: CatalogueCache | undefined;

/**
 * The window's catalogue. Created on first use; it follows "inventory-update"
 * and the page's catalogue-changed announcement.
 */
export function catalogueCache(): CatalogueCache {
  if (shared) return shared;
  const cache = new CatalogueCache({
    getProducts: () => callCore('get_products'),
    cursor: () => callCore('catalogue_cursor'),
    changedSince: (after) => callCore('products_changed_since', { after }),
    log: (m) => {
      console.warn(m);
      logEntry('warn', m);
    },
    setTimer: (fn, ms) => setTimeout(fn, ms),
  });
  shared = cache;
  if (typeof window !== 'undefined') {
    onPageEvent(PAGE_EVENTS.productsUpdated, () => cache.requestRefresh());
    try {
      listen('inventory-update', () => cache.requestRefresh());
    } catch {
      // without an event channel the page refreshes after its own writes only
    }
  }
  return cache;
}

/** Tells this window's screens that the catalogue changed here (after a local write). */
export function announceCatalogueChange(ids: readonly string[] = []): void {
  catalogueCache().noteWritten(ids);
  sendPageEvent(PAGE_EVENTS.productsUpdated);
}
