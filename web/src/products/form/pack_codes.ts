// The codes of an article's packs checked against its own codes, the packs
// before them and the other articles of the catalogue.
import type { PackVariant, Product } from '../../data/catalog_types';
import { translate } from '../../i18n/translate';
import { currentLanguage } from '../../i18n/current_language';
import { unitKind } from './product_rules';

export interface PackCodeProblem {
  pack: number;
  code: string;
  /** The refusal text, or none when the code is free. */
  problem?: string;
}

const tr = (key: string, values?: Record<string, unknown>) => translate(key, values, currentLanguage());

/** One entry per non-blank pack code, in order. */
export function packCodeProblems(
  packs: readonly PackVariant[],
  unit: string,
  articleCodes: readonly { code: string }[],
  catalogue: readonly Product[],
  selfId: string,
): PackCodeProblem[] {
  const own = new Set(articleCodes.map((c) => c.code.trim()).filter((c) => c !== ''));
  const seen = new Map<string, string>();
  const out: PackCodeProblem[] = [];
  packs.forEach((pack, i) => {
    const packName = pack.name.trim() || tr(unitKind(unit) === 'piece' ? 'productForm.packRowPiece' : 'productForm.packRowWeight', { n: i + 1 });
    for (const raw of pack.barcodes ?? []) {
      const code = raw.trim();
      if (!code) continue;
      let problem: string | undefined;
      if (own.has(code)) problem = tr('productForm.packCodeOwn');
      else if (seen.has(code)) problem = tr('productForm.packCodeElsewhere', { name: seen.get(code) });
      else {
        const other = catalogue.find((p) => p.id !== selfId && [...(p.barcodes ?? []), p.barcode ?? ''].some((x) => x.trim() === code));
        if (other) {
          const ref = (other.sku ?? '').trim() || other.category;
          problem = tr('productForm.codeElsewhere', { name: other.name, reference: ref ? ` · ${ref}` : '' });
        }
      }
      if (!seen.has(code)) seen.set(code, packName);
      out.push({ pack: i, code, problem });
    }
  });
  return out;
}
