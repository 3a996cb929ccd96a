// The settings document ("kr-settings") of this PC: its defaults, how a
// stored copy is read (a missing field takes its default, nested objects are
// merged with theirs field by field), the effective hot-key map and the
// canonical text used to tell two copies apart.
import { DEFAULT_QUICK_PAGES, readQuickKeys, type QuickKey, type QuickKeyPage } from '../till/input/quick_keys';
import { TILL_ACTIONS, UNBOUND_DEFAULTS } from '../till/actions';
import { DEFAULT_LABEL_LAYOUT } from '../labels/label_defaults';
import {
  DEFAULT_RECEIPT_SETTINGS,
  normalizeDocumentQr,
  normalizeDocumentTemplates,
  normalizeReceiptSettings,
  type DocumentQr,
  type DocumentTemplates,
  type ReceiptSettings,
} from '../receipts/receipt_settings';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const rec = (v: unknown): Obj => (isObj(v) ? v : {});
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

export type Device = 'printer' | 'scanner' | 'labelPrinter';

export interface PrinterHardware {
  enabled: boolean;
  port: string;
  type: 'thermal' | 'dotmatrix' | string;
  autoPrintReceipts: boolean;
}
export interface ScannerHardware {
  enabled: boolean;
  port: string;
  type: 'usb' | 'bluetooth' | 'serial' | string;
}
export interface LabelPrinterHardware {
  port: string;
  language: 'tspl' | 'escpos' | string;
  finish: string;
  cutterMm: number;
}
export interface Hardware {
  printer: PrinterHardware;
  scanner: ScannerHardware;
  labelPrinter: LabelPrinterHardware;
  [extra: string]: unknown;
}

export interface Settings {
  language: string;
  theme: string;
  uiStyle: string;
  layout: string;
  lockRegisterPanels: boolean;
  registerSounds: boolean;
  customHotkeys: Record<string, string>;
  hiddenActions: string[];
  hiddenCartColumns: string[];
  cartColumnOrder: string[];
  appearance: Obj;
  quickKeys: QuickKey[];
  quickKeyPages: QuickKeyPage[];
  activeQuickKeyPageId: string;
  documentTemplates: DocumentTemplates;
  documentQr: DocumentQr;
  receipt: ReceiptSettings;
  hardware: Hardware;
  labelLayout: Obj;
  priceTickets: Obj;
  [extra: string]: unknown;
}

export const DEFAULT_HARDWARE: Readonly<Hardware> = Object.freeze({
  printer: { enabled: false, port: '', type: 'thermal', autoPrintReceipts: true },
  scanner: { enabled: false, port: '', type: 'usb' },
  labelPrinter: { port: '', language: 'tspl', finish: 'cut', cutterMm: 0 },
});


export const DEFAULT_APPEARANCE: Readonly<Obj> = Object.freeze({ contrast: 'normal', elements: {}, layout: {} });

export function defaultSettings(): Settings {
  return {
    language: 'fr',
    theme: 'light',
    uiStyle: 'standard',
    layout: 'desktop',
    lockRegisterPanels: false,
    registerSounds: true,
    customHotkeys: {},
    hiddenActions: [],
    hiddenCartColumns: [],
    cartColumnOrder: [],
    appearance: structuredClone(DEFAULT_APPEARANCE) as Obj,
    quickKeys: [],
    quickKeyPages: [...DEFAULT_QUICK_PAGES].map((p) => ({ ...p })),
    activeQuickKeyPageId: 'main',
    documentTemplates: normalizeDocumentTemplates(undefined),
    documentQr: normalizeDocumentQr(undefined),
    receipt: structuredClone(DEFAULT_RECEIPT_SETTINGS) as ReceiptSettings,
    hardware: structuredClone(DEFAULT_HARDWARE) as Hardware,
    labelLayout: { ...DEFAULT_LABEL_LAYOUT },
    priceTickets: { content: 'price', emptyCart: false, size: null },
  };
}

/**
 * The quick-key pages: pages without id or name are dropped (none left: the
 * default page); a key without page belongs to "main"; an active page that
 * does not exist becomes the first page.
 */
export function readQuickKeySetup(raw: Obj): { quickKeys: QuickKey[]; quickKeyPages: QuickKeyPage[]; activeQuickKeyPageId: string } {
  const seen = new Set<string>();
  const pages: QuickKeyPage[] = [];
  for (const p of Array.isArray(raw.quickKeyPages) ? raw.quickKeyPages : []) {
    if (!isObj(p) || typeof p.id !== 'string' || p.id.trim() === '' || typeof p.name !== 'string' || p.name.trim() === '') continue;
    if (seen.has(p.id)) continue;
    seen.add(p.id);
    pages.push({ id: p.id, name: p.name });
  }
  const quickKeyPages = pages.length > 0 ? pages : DEFAULT_QUICK_PAGES.map((p) => ({ ...p }));
  const keys = (Array.isArray(raw.quickKeys) ? raw.quickKeys : []).map((k) =>
    isObj(k) && (typeof k.pageId !== 'string' || k.pageId === '') ? { ...k, pageId: 'main' } : k,
  );
  const active = typeof raw.activeQuickKeyPageId === 'string' ? raw.activeQuickKeyPageId : 'main';
  return {
    quickKeys: readQuickKeys(keys),
    quickKeyPages,
    activeQuickKeyPageId: quickKeyPages.some((p) => p.id === active) ? active : quickKeyPages[0].id,
  };
}

function mergeFlat<T extends Obj>(defaults: T, raw: unknown): T {
  const r = rec(raw);
  const out: Obj = { ...defaults };
  for (const [k, v] of Object.entries(r)) {
    // A field of the wrong kind keeps its default.
    const d = defaults[k];
    if (d === undefined || d === null || v === null || typeof v === typeof d) out[k] = v;
  }
  return out as T;
}

function readHardware(raw: unknown): Hardware {
  const r = rec(raw);
  const out: Hardware = { ...r } as Hardware;
  out.printer = mergeFlat(DEFAULT_HARDWARE.printer as unknown as Obj, r.printer) as unknown as PrinterHardware;
  out.scanner = mergeFlat(DEFAULT_HARDWARE.scanner as unknown as Obj, r.scanner) as unknown as ScannerHardware;
  out.labelPrinter = mergeFlat(DEFAULT_HARDWARE.labelPrinter as unknown as Obj, r.labelPrinter) as unknown as LabelPrinterHardware;
  return out;
}

function readHotkeys(raw: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [k, v] of Object.entries(rec(raw))) if (typeof v === 'string') out[k] = v;
  return out;
}

const choice = (v: unknown, allowed: readonly string[], fallback: string) =>
  typeof v === 'string' && allowed.includes(v) ? v : fallback;

/** The document as the front end reads it: every field present, each of its kind. */
export function readSettings(stored: unknown): Settings {
  const raw = rec(stored);
  const d = defaultSettings();
  return {
    ...raw,
    language: choice(raw.language, ['fr', 'ar', 'en'], d.language),
    theme: choice(raw.theme, ['light', 'dark'], d.theme),
    uiStyle: choice(raw.uiStyle, ['standard', 'console'], d.uiStyle),
    layout: choice(raw.layout, ['desktop', 'tactile'], d.layout),
    lockRegisterPanels: typeof raw.lockRegisterPanels === 'boolean' ? raw.lockRegisterPanels : d.lockRegisterPanels,
    registerSounds: typeof raw.registerSounds === 'boolean' ? raw.registerSounds : d.registerSounds,
    customHotkeys: readHotkeys(raw.customHotkeys),
    hiddenActions: texts(raw.hiddenActions),
    hiddenCartColumns: texts(raw.hiddenCartColumns),
    cartColumnOrder: texts(raw.cartColumnOrder),
    appearance: { ...d.appearance, ...rec(raw.appearance) },
    ...readQuickKeySetup(raw),
    documentTemplates: normalizeDocumentTemplates(raw.documentTemplates),
    documentQr: normalizeDocumentQr(raw.documentQr),
    receipt: normalizeReceiptSettings(raw.receipt),
    hardware: readHardware(raw.hardware),
    labelLayout: mergeFlat(d.labelLayout, raw.labelLayout),
    priceTickets: mergeFlat(d.priceTickets, raw.priceTickets),
  };
}

/** Changes of one device's fields, the others kept. */
export function withHardware(raw: Obj, device: Device, patch: Obj): Obj {
  const hw = rec(raw.hardware);
  return { ...raw, hardware: { ...hw, [device]: { ...rec(hw[device]), ...patch } } };
}

/** True when no field of the stored hardware differs from its default. */
export function hardwareIsDefault(raw: unknown): boolean {
  return canonicalJson(readHardware(raw)) === canonicalJson(readHardware(undefined));
}

// ---- Hot keys --------------------------------------------------------------------

/** The default combination of every till action, including those the till keeps unbound. */
export const DEFAULT_HOTKEYS: Readonly<Record<string, string>> = Object.freeze({
  ...Object.fromEntries(TILL_ACTIONS.filter((a) => a.hotKey).map((a) => [a.key, a.hotKey as string])),
  ...UNBOUND_DEFAULTS,
});

/** The defaults overlaid by the custom combinations; "" means the action has none. */
export function effectiveHotkeys(custom: Readonly<Record<string, unknown>> | undefined): Record<string, string> {
  const out: Record<string, string> = { ...DEFAULT_HOTKEYS };
  for (const [k, v] of Object.entries(custom ?? {})) {
    if (typeof v !== 'string') continue;
    if (v === '') delete out[k];
    else out[k] = v;
  }
  return out;
}

// ---- Canonical text and the page's own saves ----------------------------------------

/** JSON with object members in ascending order of their names. */
export function canonicalJson(value: unknown): string {
  const sort = (v: unknown): unknown => {
    if (Array.isArray(v)) return v.map(sort);
    if (isObj(v)) {
      const out: Obj = {};
      for (const k of Object.keys(v).sort()) if (v[k] !== undefined) out[k] = sort(v[k]);
      return out;
    }
    return v;
  };
  return JSON.stringify(sort(value ?? null));
}

export const OWN_SAVES_KEPT = 8;

/** The canonical texts of the last documents this page saved, newest last. */
export class OwnSaves {
  private list: string[] = [];
  remember(text: string): void {
    this.list = [...this.list.filter((t) => t !== text), text].slice(-OWN_SAVES_KEPT);
  }
  has(text: string): boolean {
    return this.list.includes(text);
  }
}
