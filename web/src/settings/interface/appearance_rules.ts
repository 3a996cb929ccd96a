// The appearance document of the till (and of an account): contrast,
// changes per element, the till's layout; and the shop's shared presets.

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);

export const COLOR_TOKENS = ['foreground', 'card', 'primary', 'accent', 'success', 'warning', 'destructive'] as const;
export const PRESETS_KEY = 'kr-appearance-presets';
export const MAX_PRESETS = 50;
export const PRESET_NAME_MAX = 40;
export const OWN_APPEARANCE_PREFIX = 'kr-appearance:';

export type ElementProperty = 'size' | 'color' | 'background' | 'bold' | 'hidden';

export interface ElementStyle {
  size?: number;
  color?: string;
  background?: string;
  bold?: true;
  hidden?: true;
}

export interface Appearance {
  contrast: 'normal' | 'high';
  elements: Record<string, ElementStyle>;
  layout: Obj;
}

/** A size in percent: 60 to 300 in steps of 10; 100 (unchanged) is not stored. */
export function elementSize(v: unknown): number | undefined {
  if (typeof v !== 'number' || !Number.isFinite(v)) return undefined;
  const n = Math.min(300, Math.max(60, Math.round(v / 10) * 10));
  return n === 100 ? undefined : n;
}

/** A colour: one of the theme's tokens, or "#" and six lower-case hexadecimal digits. */
export function elementColor(v: unknown): string | undefined {
  if (typeof v !== 'string') return undefined;
  if ((COLOR_TOKENS as readonly string[]).includes(v)) return v;
  const hex = v.trim().toLowerCase();
  return /^#[0-9a-f]{6}$/.test(hex) ? hex : undefined;
}

/** Only the properties the element allows, each with a valid value. */
export function elementStyle(raw: unknown, allows: readonly ElementProperty[] = ['size', 'color', 'background', 'bold', 'hidden']): ElementStyle {
  const r = isObj(raw) ? raw : {};
  const out: ElementStyle = {};
  if (allows.includes('size')) {
    const size = elementSize(r.size);
    if (size !== undefined) out.size = size;
  }
  for (const p of ['color', 'background'] as const) {
    if (!allows.includes(p)) continue;
    const c = elementColor(r[p]);
    if (c !== undefined) out[p] = c;
  }
  if (allows.includes('bold') && r.bold === true) out.bold = true;
  if (allows.includes('hidden') && r.hidden === true) out.hidden = true;
  return out;
}

export function readAppearance(raw: unknown): Appearance {
  const r = isObj(raw) ? raw : {};
  const elements: Record<string, ElementStyle> = {};
  for (const [id, style] of Object.entries(isObj(r.elements) ? r.elements : {})) {
    const s = elementStyle(style);
    if (Object.keys(s).length > 0) elements[id] = s;
  }
  return { contrast: r.contrast === 'high' ? 'high' : 'normal', elements, layout: isObj(r.layout) ? { ...r.layout } : {} };
}

/** The element's changes after one property is set (undefined clears it); an element left unchanged is dropped. */
export function withElement(appearance: Appearance, id: string, property: ElementProperty, value: unknown): Appearance {
  const merged = { ...(appearance.elements[id] ?? {}), [property]: value };
  const style = elementStyle(merged);
  const elements = { ...appearance.elements };
  if (Object.keys(style).length > 0) elements[id] = style;
  else delete elements[id];
  return { ...appearance, elements };
}

/** The ready-made preset "Grande lisibilité": high contrast, larger and darker prices and counters. */
export const LARGE_READING: Appearance = {
  contrast: 'high',
  elements: {
    'cart.total': { size: 150, color: 'foreground', bold: true },
    'cart.unitPrice': { size: 120, bold: true },
    'cart.lineTotal': { size: 120, bold: true },
    'summary.count': { size: 130, color: 'foreground', bold: true },
    'payment.change': { size: 150, bold: true },
  },
  layout: {},
};

export interface Preset {
  id: string;
  name: string;
  authorId: string;
  authorName: string;
  createdAt: string;
  appearance: Appearance;
}

export function readPresets(raw: unknown): Preset[] {
  const out: Preset[] = [];
  for (const p of Array.isArray(raw) ? raw : []) {
    if (!isObj(p) || typeof p.id !== 'string' || typeof p.name !== 'string') continue;
    out.push({
      id: p.id,
      name: p.name.trim().slice(0, PRESET_NAME_MAX),
      authorId: typeof p.authorId === 'string' ? p.authorId : '',
      authorName: typeof p.authorName === 'string' ? p.authorName : '',
      createdAt: typeof p.createdAt === 'string' ? p.createdAt : '',
      appearance: readAppearance(p.appearance),
    });
  }
  return out.slice(-MAX_PRESETS);
}

/** Appends a preset; past 50 the oldest go. A blank name adds nothing. */
export function addPreset(list: readonly Preset[], preset: Preset): Preset[] {
  const name = preset.name.trim().slice(0, PRESET_NAME_MAX);
  if (name === '') return [...list];
  return [...list, { ...preset, name }].slice(-MAX_PRESETS);
}
