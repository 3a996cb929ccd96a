// What a scanned code means, for every till (the PC's, the console's, the
// phone's): a receipt, an article (or a pack of it), a scale label, a serial
// number of a numbered unit, or nothing known. Each till only says what it
// does with the answer, so a code reads the same on all of them.
//
// The rule itself decides nothing on its own state: the code map, the scale
// rule and the core's answers (a sale by receipt, the units by serial, an
// article by code while the catalogue is still on its way) are its inputs.
import type { Sale } from '../../data/sales_types';
import type { TillProduct } from '../pricing/types';
import type { ProductUnit } from '../services/serials';
import { normalizeSerial, resolveCode, type CodeEntry, type CodeMap, type UnknownCode } from './code_map';
import type { ScaleLabelRule } from './scale_label';

export type ScanMeaning =
  | { kind: 'receipt'; code: string; sale: Sale }
  | CodeEntry
  | { kind: 'scale'; code: string; product: TillProduct; quantity: number }
  /** A numbered unit still to sell: its article with this serial. */
  | { kind: 'serial'; code: string; serial: string; product: TillProduct; unit: ProductUnit }
  /** A numbered unit already sold: nothing is added. */
  | { kind: 'serial-sold'; code: string; serial: string; unit: ProductUnit }
  /** A numbered unit already on this sale: nothing is added. */
  | { kind: 'serial-on-sale'; code: string; serial: string }
  | UnknownCode;

export interface ScanInputs {
  codeMap: CodeMap;
  scaleRule: ScaleLabelRule | null;
  /** The till's articles by id, for the article of a found unit. */
  productsById: ReadonlyMap<string, TillProduct>;
  /** Whether a receipt's code is looked up as a sale (else it is read as an article's code). */
  receipts: boolean;
  /** The serials already on the sale, normalised. */
  serialsOnSale?: ReadonlySet<string>;
  findSale: (receipt: string) => Promise<Sale | null>;
  findUnits: (serial: string) => Promise<readonly ProductUnit[]>;
  /** While the till does not hold its whole catalogue: the core's entry for a code. */
  lookupCode?: (code: string) => Promise<CodeEntry | null>;
}

const quiet = async <T>(p: Promise<T>, fallback: T): Promise<T> => {
  try {
    return await p;
  } catch {
    return fallback;
  }
};

/** The meaning of `raw` for a till holding `inputs`. Lookups that fail count as finding nothing. */
export async function readScan(raw: string, inputs: ScanInputs): Promise<ScanMeaning> {
  let r = resolveCode(inputs.codeMap, raw, inputs.scaleRule);
  if (r.kind === 'receipt') {
    const sale = inputs.receipts ? await quiet(inputs.findSale(r.code), null) : null;
    if (sale) return { kind: 'receipt', code: r.code, sale };
    r = r.otherwise;
  }
  if (r.kind === 'serial') {
    const serial = normalizeSerial(r.code);
    const units = await quiet(inputs.findUnits(r.code), []);
    const unit = (Array.isArray(units) ? units : []).find((u) => normalizeSerial(u.serial) === serial);
    if (unit && unit.status === 'sold') return { kind: 'serial-sold', code: r.code, serial, unit };
    if (unit && inputs.serialsOnSale?.has(serial)) return { kind: 'serial-on-sale', code: r.code, serial };
    const product = unit && inputs.productsById.get(unit.productId);
    if (unit && product) return { kind: 'serial', code: r.code, serial, product, unit };
    r = r.otherwise;
  }
  // An article's own code comes before a scale label's reading: while the
  // till holds only part of its catalogue (or none of it), a code of a label's
  // shape may be an article's, and reading it as a label would sell another
  // article's weight, or nothing.
  if ((r.kind === 'unknown' || r.kind === 'unknown-scale' || r.kind === 'scale') && inputs.lookupCode) {
    const entry = await quiet(inputs.lookupCode(r.code), null);
    if (entry) return entry;
  }
  if (r.kind === 'scale') return { kind: 'scale', code: r.code, product: r.product, quantity: r.quantity };
  // A receipt's fallback is never another receipt; typed as one only.
  if (r.kind === 'receipt') return { kind: 'unknown', code: r.code };
  return r;
}
