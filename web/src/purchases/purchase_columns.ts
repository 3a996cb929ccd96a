// The columns of the purchases list and of the supplier returns list, what
// each sorts by, and the supplier and family filters of the list.
import type { ProductFamily } from '../data/catalog_types';
import type { DeclaredColumn } from '../products/list_columns';
import type { SortValue } from '../products/product_rules';
import { owedOf, type Purchase } from './purchase_rules';

export const RECEIPT_COLUMNS: readonly DeclaredColumn[] = [
  { id: 'ref', labelKey: 'pu.col.ref', visible: true, required: true },
  { id: 'date', labelKey: 'pu.col.date', visible: true },
  { id: 'supplier', labelKey: 'pu.col.supplier', visible: true },
  { id: 'lines', labelKey: 'pu.col.lines', visible: true },
  { id: 'total', labelKey: 'pu.col.total', visible: true },
  { id: 'paid', labelKey: 'pu.col.paid', visible: true },
  { id: 'rest', labelKey: 'pu.col.rest', visible: true },
  { id: 'status', labelKey: 'pu.col.status', visible: true },
  { id: 'due', labelKey: 'pu.col.due', visible: false },
  { id: 'payment', labelKey: 'pu.col.payment', visible: false },
  { id: 'discount', labelKey: 'pu.col.discount', visible: false },
  { id: 'vat', labelKey: 'pu.col.vat', visible: false },
  { id: 'returned', labelKey: 'pu.col.returned', visible: false },
  { id: 'user', labelKey: 'pu.col.user', visible: false },
  { id: 'note', labelKey: 'pu.col.note', visible: false },
  { id: 'products', labelKey: 'pu.col.products', visible: false },
];

export const RETURN_COLUMNS: readonly DeclaredColumn[] = [
  { id: 'ref', labelKey: 'pu.col.ref', visible: true, required: true },
  { id: 'date', labelKey: 'pu.col.date', visible: true },
  { id: 'supplier', labelKey: 'pu.col.supplier', visible: true },
  { id: 'note', labelKey: 'pu.col.note', visible: true },
  { id: 'lines', labelKey: 'pu.col.lines', visible: true },
  { id: 'total', labelKey: 'pu.col.total', visible: true },
  { id: 'refund', labelKey: 'pu.col.refund', visible: false },
  { id: 'credit', labelKey: 'pu.col.credit', visible: false },
  { id: 'refundMethod', labelKey: 'pu.col.refundMethod', visible: false },
  { id: 'user', labelKey: 'pu.col.user', visible: false },
];

export const NUMERIC_COLUMNS = new Set(['lines', 'total', 'paid', 'rest', 'discount', 'vat', 'returned', 'refund', 'credit']);
export const SORTABLE = new Set(['date', 'supplier', 'total', 'paid', 'rest', 'lines', 'due', 'discount', 'returned', 'user']);

export const purchaseDay = (p: Pick<Purchase, 'document_date' | 'created_at'>) => (p.document_date || p.created_at || '').slice(0, 10);

/** What a purchase sorts by in a column; empty values go last. */
export function purchaseSortValue(p: Purchase, column: string): SortValue {
  switch (column) {
    case 'date':
      return purchaseDay(p);
    case 'supplier':
      return p.supplier_name?.trim() || null;
    case 'total':
      return p.total;
    case 'paid':
      return p.amount_paid + (p.allocated_paid ?? 0);
    case 'rest':
      return owedOf(p);
    case 'lines':
      return p.items.length;
    case 'due':
      return p.terms?.due_date || null;
    case 'discount':
      return p.discount;
    case 'returned':
      return p.returned_total ?? 0;
    case 'user':
      return p.user_name?.trim() || null;
    default:
      return null;
  }
}

/** The ids of the articles of a family or of any family under it. */
export function familyArticleIds(
  familyId: string,
  families: readonly Pick<ProductFamily, 'id' | 'parentId'>[],
  products: readonly { id: string; familyId?: string | null }[],
): Set<string> {
  const inside = new Set([familyId]);
  // Families may be listed in any order: walk until no family is added.
  for (let grew = true; grew; ) {
    grew = false;
    for (const f of families)
      if (f.parentId && inside.has(f.parentId) && !inside.has(f.id)) {
        inside.add(f.id);
        grew = true;
      }
  }
  const ids = new Set<string>();
  for (const p of products) if (p.familyId && inside.has(p.familyId)) ids.add(p.id);
  return ids;
}

export interface ListFilters {
  supplierId: string;
  /** Article ids of the chosen family, or null for every family. */
  familyArticles: ReadonlySet<string> | null;
}

/** The supplier and family filters: a purchase of that supplier holding at least one article of that family. */
export function passesFilters(p: Purchase, f: ListFilters): boolean {
  if (f.supplierId && p.supplier_id !== f.supplierId) return false;
  if (f.familyArticles) {
    const ids = f.familyArticles;
    return p.items.some((i) => ids.has(i.product_id));
  }
  return true;
}
