// What must hold before the catalogue goes to the scales. Errors block the
// sending (by hand and in the background); warnings only inform.
import type { Product } from '../../data/catalog_types';
import {
  NAME_MAX,
  foldScaleName,
  isScaleArticle,
  scaleKey,
  scaleName,
  type ScaleDevice,
  type ScaleLabelLayout,
} from './scale_file';

export type ScaleCheckCode =
  | 'no-device'
  | 'nothing-to-send'
  | 'without-key'
  | 'bad-keys'
  | 'department'
  | 'names-cut'
  | 'names-unprintable'
  | 'zero-price'
  | 'same-address';

export interface ScaleCheck {
  code: ScaleCheckCode;
  severity: 'error' | 'warning';
  /** The lines listed under the check (articles, keys, devices). */
  items: string[];
}

export function scaleChecks(
  devices: readonly ScaleDevice[],
  products: readonly Product[],
  layout: ScaleLabelLayout,
): ScaleCheck[] {
  const checks: ScaleCheck[] = [];
  const add = (code: ScaleCheckCode, severity: ScaleCheck['severity'], items: string[] = []) =>
    checks.push({ code, severity, items });
  const enabled = devices.filter((d) => d.enabled);
  const articles = products.filter(isScaleArticle);
  const keyed = articles.filter((p) => scaleKey(p) !== undefined);

  if (enabled.length === 0) add('no-device', 'error');
  if (keyed.length === 0) add('nothing-to-send', 'error');

  const withoutKey = articles.filter((p) => scaleKey(p) === undefined);
  if (withoutKey.length > 0) add('without-key', 'warning', withoutKey.map((p) => p.name));

  const byKey = new Map<number, string[]>();
  const maxKey = 10 ** layout.pluDigits - 1;
  const tooLong: string[] = [];
  for (const p of keyed) {
    const key = scaleKey(p)!;
    const names = byKey.get(key);
    if (names) names.push(p.name);
    else byKey.set(key, [p.name]);
    if (key > maxKey) tooLong.push(`${p.name} ${key} > ${maxKey}`);
  }
  const badKeys = [...[...byKey].filter(([, names]) => names.length > 1).map(([key, names]) => `${key}: ${names.join(', ')}`), ...tooLong];
  if (badKeys.length > 0) add('bad-keys', 'error', badKeys);

  const prefixNumber = /^\d+$/.test(layout.prefix) ? Number(layout.prefix) : undefined;
  const offDepartment = enabled.filter((d) => d.departmentId !== prefixNumber);
  if (offDepartment.length > 0) add('department', 'error', offDepartment.map((d) => d.name));

  const folded = keyed.map((p) => ({ p, ...foldScaleName(scaleName(p)) }));
  const cut = folded.filter((f) => f.full.length > NAME_MAX);
  if (cut.length > 0) add('names-cut', 'warning', cut.map((f) => f.p.name));
  const unprintable = folded.filter((f) => f.dropped);
  if (unprintable.length > 0) add('names-unprintable', 'warning', unprintable.map((f) => f.p.name));

  const free = keyed.filter((p) => !(p.price > 0));
  if (free.length > 0) add('zero-price', 'warning', free.map((p) => p.name));

  const seen = new Map<string, string>();
  const twins: string[] = [];
  for (const d of enabled) {
    const address = `${d.ip}:${d.port}`;
    const first = seen.get(address);
    if (first !== undefined) twins.push(`${first}, ${d.name} (${address})`);
    else seen.set(address, d.name);
  }
  if (twins.length > 0) add('same-address', 'error', twins);

  return checks;
}

export const blocksSending = (checks: readonly ScaleCheck[]): boolean => checks.some((c) => c.severity === 'error');
