// Price ticket lines from the catalogue: one per article, with the code that
// is meant for labels.
import type { Product } from '../data/catalog_types';
import { unitKind } from '../products/product_rules';
import type { TicketLine } from './price_tickets';

/** The primary code among the article's unit codes printed on labels, else the first of them. */
export function labelCode(p: Product): string | null {
  const meta = (p.barcodeMetadata ?? []).filter((b) => b.labelPrint !== false && (b.kind ?? 'unit') === 'unit' && b.code.trim() !== '');
  if (meta.length > 0) return (meta.find((b) => b.primary) ?? meta[0]).code.trim();
  if ((p.barcodeMetadata ?? []).length > 0) return null;
  const plain = (p.barcodes ?? []).find((c) => c.trim() !== '');
  return plain ? plain.trim() : null;
}

export function catalogueTicketLine(p: Product, currency: string): TicketLine {
  const perPiece = unitKind(p.unit) === 'piece';
  return { id: p.id, name: p.name, price: p.price, priceUnit: perPiece ? currency : `${currency}/${p.unit}`, barcode: labelCode(p), copies: 1 };
}
