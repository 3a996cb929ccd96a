// The file a label scale takes: one record per weighed article that has a
// key number (PLU), in the tab-separated layout the scale's loader expects,
// and its fingerprint, which tells whether a scale already holds it.
import type { Product } from '../../data/catalog_types';
import { soldByTheGram } from '../../till/input/scale_label';

/** A configured scale ("scale.devices"). */
export interface ScaleDevice {
  id: string;
  name: string;
  ip: string;
  port: number;
  departmentId: number;
  groupId: number;
  enabled: boolean;
}

/** How the till reads a scale label: prefix, total length and its two digit fields. */
export interface ScaleLabelLayout {
  prefix: string;
  length: number;
  pluDigits: number;
  valueDigits: number;
  valueKind: 'weight' | 'price';
}

export const DEFAULT_LABEL_LAYOUT: ScaleLabelLayout = {
  prefix: '20',
  length: 13,
  pluDigits: 5,
  valueDigits: 5,
  valueKind: 'weight',
};

const positiveInt = (v: unknown): number | undefined =>
  typeof v === 'number' && Number.isInteger(v) && v > 0 ? v : undefined;

/** The label layout of the store profile's weighed-goods settings, over the defaults. */
export function labelLayout(weighedGoods: Record<string, unknown> | undefined): ScaleLabelLayout {
  const prefix = weighedGoods?.scaleBarcodePrefix;
  const raw = weighedGoods?.scaleBarcodeLayout;
  const layout = raw && typeof raw === 'object' && !Array.isArray(raw) ? (raw as Record<string, unknown>) : {};
  return {
    prefix: typeof prefix === 'string' && prefix.trim() !== '' ? prefix.trim() : DEFAULT_LABEL_LAYOUT.prefix,
    length: positiveInt(layout.length) ?? DEFAULT_LABEL_LAYOUT.length,
    pluDigits: positiveInt(layout.pluDigits) ?? DEFAULT_LABEL_LAYOUT.pluDigits,
    valueDigits: positiveInt(layout.valueDigits) ?? DEFAULT_LABEL_LAYOUT.valueDigits,
    valueKind: layout.valueKind === 'price' ? 'price' : 'weight',
  };
}

/** The department a new scale gets: the label prefix when it is one or two digits, else 28. */
export function defaultDepartment(prefix: string): number {
  return /^\d{1,2}$/.test(prefix) ? Number(prefix) : 28;
}

/** Reads the stored device list, keeping only entries that can be sent to. */
export function readDevices(value: unknown): ScaleDevice[] {
  if (!Array.isArray(value)) return [];
  const out: ScaleDevice[] = [];
  for (const d of value) {
    if (!d || typeof d !== 'object') continue;
    const r = d as Record<string, unknown>;
    if (typeof r.id !== 'string' || r.id === '') continue;
    out.push({
      id: r.id,
      name: typeof r.name === 'string' ? r.name : r.id,
      ip: typeof r.ip === 'string' ? r.ip.trim() : '',
      port: typeof r.port === 'number' && Number.isFinite(r.port) ? r.port : 5002,
      departmentId: typeof r.departmentId === 'number' && Number.isFinite(r.departmentId) ? r.departmentId : 28,
      groupId: typeof r.groupId === 'number' && Number.isFinite(r.groupId) ? r.groupId : 1,
      enabled: r.enabled !== false,
    });
  }
  return out;
}

/** Reads "scale.sent": device id → fingerprint of the file last sent to it. */
export function readSentMap(value: unknown): Record<string, string> {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return {};
  const out: Record<string, string> = {};
  for (const [id, hash] of Object.entries(value)) if (typeof hash === 'string' && hash !== '') out[id] = hash;
  return out;
}

/** An article the scale sells: weighed and not switched off. */
export const isScaleArticle = (p: Product): boolean => p.scaleEnabled === true && p.isActive !== false;

/** The article's key number: its PLU when that is all digits and above 0. */
export function scaleKey(p: Product): number | undefined {
  const plu = typeof p.plu === 'string' ? p.plu.trim() : '';
  if (!/^\d+$/.test(plu)) return undefined;
  const n = Number(plu);
  return n > 0 ? n : undefined;
}

export const NAME_MAX = 40;

const PRINTABLE = /^[\x20-\x7e]*$/;
const LIGATURES: Record<string, string> = { 'œ': 'oe', 'Œ': 'OE', 'æ': 'ae', 'Æ': 'AE', 'ß': 'ss' };

/**
 * The article's name as the scale can print it: printable ASCII only, with
 * ligatures spelled out and accents dropped. `dropped` tells whether letters
 * were lost on the way (Arabic, symbols); `full` is the folded name before it
 * is cut to 40 characters.
 */
export function foldScaleName(name: string): { full: string; dropped: boolean } {
  // The checks and every file built fold the same names again and again.
  const known = folded.get(name);
  if (known) return known;
  const result = foldOnce(name);
  if (folded.size >= FOLDED_MAX) folded.clear();
  folded.set(name, result);
  return result;
}

const FOLDED_MAX = 50_000;
const folded = new Map<string, { full: string; dropped: boolean }>();

function foldOnce(name: string): { full: string; dropped: boolean } {
  let kept = name;
  let dropped = false;
  // Most names are plain ASCII already: only the others go through folding.
  if (!PRINTABLE.test(name)) {
    const bare = name
      .replace(/[œŒæÆß]/g, (c) => LIGATURES[c])
      .normalize('NFD')
      .replace(/[\u0300-\u036f]/g, '')
      .replace(/[\t\r\n]/g, ' ');
    dropped = /[^\x20-\x7e\s]/u.test(bare);
    kept = bare.replace(/[^\x20-\x7e]/gu, '');
  }
  return { full: kept.replace(/ {2,}/g, ' ').trim(), dropped };
}

/** The name shown on the scale: the short label trimmed, else the name. */
export function scaleName(p: Product): string {
  const short = typeof p.shortLabel === 'string' ? p.shortLabel.trim() : '';
  return short !== '' ? short : (p.name ?? '');
}

export const PLU_FIELDS = [
  'ID', 'ItemCode', 'DepartmentID', 'GroupID', 'Name1', 'Name2', 'Name3', 'Price', 'UnitID', 'BarcodeType1',
  'BarcodeType2', 'Label1ID', 'Label2ID', 'ProducedDate', 'FreshnessDate', 'ValidDate', 'PackageType',
  'PackageWeight', 'PackagePrice', 'PackageRange', 'PackageDays', 'PackageHours', 'Text1ID', 'Text2ID', 'Text3ID',
  'Text4ID', 'Text5ID', 'Text6ID', 'Text7ID', 'Text8ID', 'DiscountID', 'DiscountRate', 'HalfDiscount',
  'QuarterDiscount', 'TareID', 'TareValue', 'IceID', 'ICEValue', 'OriginID', 'TraceabilityID', 'LimitPrice', 'Tax1',
  'Tax2', 'Tax3', 'Tax4', 'Flag1', 'Flag2', 'Flag3', 'ProducedDateRule', 'FreshnessDateFrom', 'ValidDateFrom',
  'PackageDateFrom', 'SpeedCode', 'Position1', 'SalesCategory', 'DiscountBeginTime', 'DiscountEndTime',
  'DiscountPrice', 'DiscountFlag',
] as const;
type PluField = (typeof PLU_FIELDS)[number];
const EMPTY_FIELDS = new Set<PluField>(['Name2', 'Name3', 'SpeedCode', 'SalesCategory']);

/** One record of the file, field by field. */
export interface PluRecord {
  key: number;
  name: string;
  price: number;
  tareGrams: number;
}

/** The records of the articles that have a key, sorted by key number. */
export function pluRecords(products: readonly Product[]): PluRecord[] {
  const records: PluRecord[] = [];
  for (const p of products) {
    if (!isScaleArticle(p)) continue;
    const key = scaleKey(p);
    if (key === undefined) continue;
    const folded = foldScaleName(scaleName(p)).full.slice(0, NAME_MAX).trim();
    const tare = typeof p.tareWeight === 'number' && p.tareWeight > 0 ? Math.round(p.tareWeight * 1000) : 0;
    records.push({
      key,
      name: folded !== '' ? folded : `ARTICLE ${key}`,
      // The scale prices by the kilogram.
      price: Math.round(Number.isFinite(p.price) ? (soldByTheGram(p.unit) ? p.price * 1000 : p.price) : 0),
      tareGrams: tare,
    });
  }
  return records.sort((a, b) => a.key - b.key);
}

const FIXED: Partial<Record<PluField, string>> = { UnitID: '4', BarcodeType1: '7', TraceabilityID: '1' };
/** Each field's value when the record does not set it. */
const DEFAULTS = PLU_FIELDS.map((f) => FIXED[f] ?? (EMPTY_FIELDS.has(f) ? '' : '0'));
const AT = Object.fromEntries(PLU_FIELDS.map((f, i) => [f, i])) as Record<PluField, number>;

function recordLine(r: PluRecord, device: ScaleDevice): string {
  const values = DEFAULTS.slice();
  values[AT.ID] = String(r.key);
  values[AT.ItemCode] = String(r.key);
  values[AT.DepartmentID] = String(device.departmentId);
  values[AT.GroupID] = String(device.groupId);
  values[AT.Name1] = r.name;
  values[AT.Price] = String(r.price);
  values[AT.TareValue] = String(r.tareGrams);
  return values.join('\t') + '\t\r\n';
}

export interface ScaleKeyAssignment {
  key: number;
  plu: number;
}

/** The file for one device and the key assignments sent with it. */
export function buildPluFile(
  products: readonly Product[],
  device: ScaleDevice,
): { pluFile: string; keys: ScaleKeyAssignment[]; recordCount: number } {
  const records = pluRecords(products);
  const header = PLU_FIELDS.map((f) => `${f}\t`).join('') + '\r\n';
  return {
    pluFile: header + records.map((r) => recordLine(r, device)).join(''),
    keys: records.map((r) => ({ key: r.key, plu: r.key })),
    recordCount: records.length,
  };
}

/** FNV-1a, 32 bits, over the text's UTF-16 code units, as 8 hexadecimal digits. */
export function fileFingerprint(text: string): string {
  let h = 2166136261;
  for (let i = 0; i < text.length; i += 1) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h.toString(16).padStart(8, '0');
}
