// Putting articles on the label scales: the key (PLU) numbers and the split
// of a ticked selection into what can and cannot be weighed.
import type { Product } from '../data/catalog_types';
import { isService, unitKind } from './product_rules';

const numericKey = (plu: string | null | undefined): number | null => {
  const t = (plu ?? '').trim();
  return /^\d+$/.test(t) ? Number(t) : null;
};

/** The keys held by active scale articles other than `except`. */
export function usedKeys(catalogue: readonly Product[], except: ReadonlySet<string> = new Set()): Set<number> {
  const used = new Set<number>();
  for (const p of catalogue) {
    if (except.has(p.id) || !p.scaleEnabled || !p.isActive) continue;
    const k = numericKey(p.plu);
    if (k !== null) used.add(k);
  }
  return used;
}

/** The smallest integer ≥ 1 not in `used`. */
export function firstFree(used: ReadonlySet<number>): number {
  let k = 1;
  while (used.has(k)) k += 1;
  return k;
}

/** The row menu's toggle: off clears the flag; on keeps the key or gives the first free one. */
export function toggledScale(p: Product, catalogue: readonly Product[]): Product {
  if (p.scaleEnabled) return { ...p, scaleEnabled: false };
  const plu = (p.plu ?? '').trim() !== '' ? p.plu : String(firstFree(usedKeys(catalogue, new Set([p.id]))));
  return { ...p, scaleEnabled: true, plu };
}

export interface ScalePlan {
  excluded: Product[];
  already: Product[];
  notWeighed: Product[];
  /** The articles to save, with their flag, label format and key. */
  toSave: Product[];
}

export function planScaleBulk(
  ticked: readonly Product[],
  catalogue: readonly Product[],
  sellPiecesByKilo: boolean,
  isComposite: (p: Product) => boolean = () => false,
  locale = 'fr',
): ScalePlan {
  const collator = new Intl.Collator(locale, { sensitivity: 'base' });
  const sorted = [...ticked].sort((a, b) => collator.compare(a.name, b.name));
  const plan: ScalePlan = { excluded: [], already: [], notWeighed: [], toSave: [] };
  const rest: Product[] = [];
  for (const p of sorted) {
    if (isService(p) || !p.isActive || isComposite(p)) plan.excluded.push(p);
    else if (p.scaleEnabled && numericKey(p.plu) !== null) plan.already.push(p);
    else if (unitKind(p.unit) !== 'weight') {
      if (sellPiecesByKilo) rest.push({ ...p, unit: 'kg' });
      else plan.notWeighed.push(p);
    } else rest.push(p);
  }
  const used = usedKeys(catalogue, new Set(rest.map((p) => p.id)));
  const needKey: Product[] = [];
  const keyed = new Map<string, number>();
  for (const p of rest) {
    const k = numericKey(p.plu);
    if (k !== null && k >= 1 && !used.has(k)) {
      used.add(k);
      keyed.set(p.id, k);
    } else needKey.push(p);
  }
  let next = 1;
  for (const p of needKey) {
    while (used.has(next)) next += 1;
    used.add(next);
    keyed.set(p.id, next);
  }
  plan.toSave = rest.map((p) => ({ ...p, scaleEnabled: true, labelFormat: 'weighted', plu: String(keyed.get(p.id)) }));
  return plan;
}

/** Consecutive keys as "first–last", groups joined by ", ", at most four groups then ", …". */
export function keyRanges(keys: readonly number[]): string {
  const sorted = [...new Set(keys)].sort((a, b) => a - b);
  const groups: string[] = [];
  for (let i = 0; i < sorted.length; ) {
    let j = i;
    while (j + 1 < sorted.length && sorted[j + 1] === sorted[j] + 1) j += 1;
    groups.push(i === j ? String(sorted[i]) : `${sorted[i]}–${sorted[j]}`);
    i = j + 1;
  }
  return groups.length > 4 ? `${groups.slice(0, 4).join(', ')}, …` : groups.join(', ');
}
