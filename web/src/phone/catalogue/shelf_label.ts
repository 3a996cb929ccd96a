// Shelf labels printed on this phone's receipt printer: the layout of one
// label on the paper's width (shop name, name on two lines at most, the
// barcode squeezed down to the narrowest module that fits, its digits and the
// price), its printer bytes, and the copies cut into jobs small enough for a
// receipt printer's buffer.
import { barsOf } from '../../labels/label_layout';
import { rasterImageBytes, ByteWriter, INIT, align, LF, CUT } from '../../receipts/escpos';
import { SANS_FAMILY, startsArabic, type FontSpec, type Rasteriser, type SceneOp } from '../../receipts/scene';
import type { LabelPrefs, LabelSize } from '../kit/prefs';

export interface SizeSpec {
  name: number;
  price: number;
  digits: number;
  barHeight: number;
  module: number;
}

export const LABEL_SIZES: Record<LabelSize, SizeSpec> = {
  small: { name: 20, price: 28, digits: 16, barHeight: 44, module: 2 },
  medium: { name: 24, price: 36, digits: 18, barHeight: 64, module: 2 },
  large: { name: 30, price: 48, digits: 22, barHeight: 88, module: 3 },
};

export const MARGIN = 12;
export const MAX_LABELS = 99;
export const MAX_JOB_BYTES = 120_000;
const BAR_GAP = 4;

export const paperDots = (paper: 58 | 80) => (paper === 80 ? 576 : 384);

export interface LabelContent {
  shopName: string;
  name: string;
  code: string | null;
  price: string;
}

/** The module width of the bars: the nominal one, down to 1, until they fit; undefined when even 1 is too wide. */
export function fittingModule(moduleCount: number, nominal: number, width: number): number | undefined {
  for (let m = nominal; m >= 1; m -= 1) if (moduleCount * m <= width) return m;
  return undefined;
}

/** The name on at most two lines: words while they fit, the rest on a second line shortened with "…". */
export function nameLines(text: string, width: number, measure: (s: string) => number): string[] {
  const words = text.trim().split(/\s+/).filter((w) => w !== '');
  if (words.length === 0) return [];
  const shorten = (s: string) => {
    if (measure(s) <= width) return s;
    let cut = s;
    while (cut.length > 1 && measure(`${cut}…`) > width) cut = cut.slice(0, -1);
    return `${cut.trimEnd()}…`;
  };
  let taken = 1;
  while (taken < words.length && measure(words.slice(0, taken + 1).join(' ')) <= width) taken += 1;
  const lines = [shorten(words.slice(0, taken).join(' '))];
  if (taken < words.length) lines.push(shorten(words.slice(taken).join(' ')));
  return lines;
}

export interface LabelScene {
  width: number;
  height: number;
  ops: SceneOp[];
  /** The module the barcode was drawn with, or undefined when it was left out. */
  module?: number;
}

const font = (size: number, bold: boolean): FontSpec => ({ family: SANS_FAMILY, size, weight: bold ? 700 : 400 });

/** The drawing of one label: what the settings ask for, centred, one element under the other. */
export function layoutLabel(content: LabelContent, prefs: LabelPrefs, paper: 58 | 80, r: Pick<Rasteriser, 'measure'>): LabelScene {
  const width = paperDots(paper);
  const inner = width - 2 * MARGIN;
  const size = LABEL_SIZES[prefs.size];
  const ops: SceneOp[] = [];
  const centre = width / 2;
  let y = MARGIN;
  let module: number | undefined;
  const text = (t: string, f: FontSpec) => {
    ops.push({ kind: 'text', text: t, x: centre, y, font: f, align: 'center', rtl: startsArabic(t) });
    y += Math.round(f.size * 1.3);
  };
  if (prefs.shopName && content.shopName.trim() !== '') {
    const f = font(Math.round(size.name * 0.75), false);
    const [line] = nameLines(content.shopName, inner, (s) => r.measure(s, f)).slice(0, 1);
    if (line) text(line, f);
  }
  if (prefs.name) {
    const f = font(size.name, true);
    for (const line of nameLines(content.name, inner, (s) => r.measure(s, f))) text(line, f);
  }
  if (prefs.barcode && content.code) {
    const bars = barsOf(content.code, 'AUTO');
    module = bars ? fittingModule(bars.modules.length, size.module, inner) : undefined;
    if (bars && module) {
      y += BAR_GAP;
      const total = bars.modules.length * module;
      const x0 = Math.floor((width - total) / 2);
      bars.modules.forEach((on, i) => {
        if (on) ops.push({ kind: 'rect', x: x0 + i * module!, y, w: module!, h: size.barHeight, ink: 'black' });
      });
      y += size.barHeight + BAR_GAP;
      text(content.code, font(size.digits, false));
    }
  }
  if (prefs.price) text(content.price, font(size.price, true));
  return { width, height: y + MARGIN, ops, module };
}

/** One label's bytes: reset, centred, the picture, three line feeds and the cut. */
export function labelBytes(raster: Uint8Array): Uint8Array {
  return new ByteWriter()
    .push(...INIT)
    .push(...align(1))
    .bytes(raster)
    .push(LF, LF, LF)
    .push(...CUT)
    .toBytes();
}

/** The copies (1 to 99) of one label cut into jobs of at most 120,000 bytes (one label at least each). */
export function labelJobs(one: Uint8Array, copies: number): Uint8Array[] {
  const count = Math.max(1, Math.min(MAX_LABELS, Math.trunc(copies) || 1));
  const perJob = Math.max(1, Math.floor(MAX_JOB_BYTES / one.length));
  const jobs: Uint8Array[] = [];
  for (let done = 0; done < count; done += perJob) {
    const n = Math.min(perJob, count - done);
    const job = new Uint8Array(one.length * n);
    for (let i = 0; i < n; i += 1) job.set(one, i * one.length);
    jobs.push(job);
  }
  return jobs;
}

/** The whole print: the label drawn, turned into bytes, copied into jobs. */
export function printLabels(content: LabelContent, prefs: LabelPrefs, paper: 58 | 80, copies: number, r: Rasteriser): { jobs: Uint8Array[]; module?: number } {
  const scene = layoutLabel(content, prefs, paper, r);
  const image = r.render(scene);
  return { jobs: labelJobs(labelBytes(rasterImageBytes(image)), copies), module: scene.module };
}
