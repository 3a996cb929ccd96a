// Price ticket lines from the catalogue: one per article, with the code that
// is meant for labels.
import type { Product } from '../data/catalog_types';
import { unitKind } from '../products/product_rules';
import { packIsValid } from '../products/form/product_rules';
import { isValidPackVariant } from '../till/pricing/lines';
import { basketCopies, type TicketLine } from './price_tickets';

/** The primary code among the article's unit codes printed on labels, else the first of them. */
export function labelCode(p: Product): string | null {
  const meta = (p.barcodeMetadata ?? []).filter((b) => b.labelPrint !== false && (b.kind ?? 'unit') === 'unit' && b.code.trim() !== '');
  if (meta.length > 0) return (meta.find((b) => b.primary) ?? meta[0]).code.trim();
  if ((p.barcodeMetadata ?? []).length > 0) return null;
  const plain = (p.barcodes ?? []).find((c) => c.trim() !== '');
  return plain ? plain.trim() : null;
}

/**
 * What one scan of `code` costs at the article's own price, as the till
 * charges it: a pack's code sells the pack at its price, a code that scans
 * several units sells them all, any other code one unit. A label carrying a
 * code says this price, never the unit's when the code sells more.
 */
export function codePrice(p: Pick<Product, 'price' | 'unit' | 'productType' | 'barcodeMetadata' | 'packVariants'>, code: string): number {
  const c = code.trim();
  for (const pack of p.packVariants ?? []) {
    if (!isValidPackVariant(p, pack)) continue;
    if ([pack.barcode, ...(pack.barcodes ?? [])].some((x) => (x ?? '').trim() === c)) return pack.price;
  }
  const several = (p.barcodeMetadata ?? []).find((m) => m.code.trim() === c && m.kind === 'pack' && m.unitsPerScan > 1);
  return several ? p.price * several.unitsPerScan : p.price;
}

export function catalogueTicketLine(p: Product, currency: string): TicketLine {
  const perPiece = unitKind(p.unit) === 'piece';
  return { id: p.id, name: p.name, price: p.price, priceUnit: perPiece ? currency : `${currency}/${p.unit}`, barcode: labelCode(p), copies: 1 };
}

/** The form's article and each of its valid packs: "{id}-pack-{position}", named after the pack or its size. */
export function formTicketLines(p: Product, currency: string): TicketLine[] {
  const lines = [catalogueTicketLine(p, currency)];
  (p.packVariants ?? []).forEach((pack, i) => {
    if (!packIsValid(pack, p.unit)) return;
    const code = (pack.barcodes ?? []).find((c) => c.trim() !== '') ?? pack.barcode ?? null;
    lines.push({
      id: `${p.id}-pack-${i}`,
      name: pack.name.trim() !== '' ? `${p.name} - ${pack.name.trim()}` : `${p.name} ×${pack.size}`,
      price: pack.price,
      priceUnit: currency,
      barcode: code ? code.trim() : null,
      copies: 1,
    });
  });
  return lines;
}

/** What a till line prints, or null for a return: weighed articles one ticket without the scanned code. */
export function basketTicketLine(
  line: { id: string; name: string; quantity: number; price: number; barcode?: string | null; packVariantIndex?: number | null; retailPrice?: number; originalPrice?: number | null },
  product: Product | undefined,
  currency: string,
): TicketLine | null {
  if (line.quantity < 0) return null;
  const weighed = unitKind(product?.unit) === 'weight';
  // The till marks a line that is no pack with the index -1.
  const pack = typeof line.packVariantIndex === 'number' && line.packVariantIndex >= 0;
  const price = pack ? line.price : (product?.price ?? line.retailPrice ?? line.originalPrice ?? line.price);
  const perPiece = !product || unitKind(product.unit) === 'piece' || pack;
  // A unit's ticket never carries a code that scans several units.
  const scanned = line.barcode && !pack && product && codePrice(product, line.barcode) !== product.price ? null : line.barcode;
  return {
    id: line.id,
    name: product && !pack ? product.name : line.name,
    price,
    priceUnit: perPiece ? currency : `${currency}/${product.unit}`,
    barcode: weighed ? null : (scanned ?? (product ? labelCode(product) : null)),
    copies: basketCopies(line.quantity, weighed),
  };
}
