// A till shown before its catalogue has arrived still sells: a scanned code
// that the page's map does not hold yet is asked of the core, which reads
// the one product holding it through its index of codes. The answer is
// priced by the offers in force and resolved by the same rules as the map
// (pack barcodes add their units), so a scan reads the same either way.
import { callCore } from '../../data/commands';
import { normalizeProduct } from '../../products/catalogue_cache';
import { tillProducts, type RulesInForce } from '../pricing';
import { buildCodeMap, resolveCode, type CodeEntry } from './code_map';

export type CoreCodeLookup = (code: string) => Promise<unknown>;

const askCore: CoreCodeLookup = (code) => callCore<unknown>('product_by_code', { code });

/** The product entry of `code` as the core holds it, or null when no product holds it (or the core cannot say). */
export async function lookUpCodeInCore(code: string, inForce: RulesInForce, ask: CoreCodeLookup = askCore): Promise<CodeEntry | null> {
  const trimmed = code.trim();
  if (trimmed === '') return null;
  const raw = await ask(trimmed).catch(() => null);
  if (!raw || typeof raw !== 'object') return null;
  const r = resolveCode(buildCodeMap(tillProducts([normalizeProduct(raw)], inForce)), trimmed, null);
  return r.kind === 'product' ? r : null;
}
