// A read supplier document turned into draft lines: each line matched to an
// article (codes and remembered choices are sure, names are proposed), its
// quantities and cost read in the article's packing, then merged into the
// draft, which also takes what it lacks from the document.
import type { Product } from '../data/catalog_types';
import type { Contact } from '../contacts/contact_rules';
import { unitKind } from '../products/product_rules';
import { LineMatcher, normaliseName, similarity, type Match, type MatchArticle } from '../purchases/line_matcher';
import type { DraftLine, PurchaseDraft } from '../purchases/purchase_rules';
import type { ScannedDocument, ScannedLine } from './scan_client';

export type LineChoice = { kind: 'article'; articleId: string } | { kind: 'new' } | { kind: 'skip' };

export interface ReviewLine {
  read: ScannedLine;
  match: Match;
  choice: LineChoice;
}

/** The articles as the matcher knows them. */
export function matchArticles(products: readonly Product[]): MatchArticle[] {
  return products.map((p) => ({
    id: p.id,
    name: p.name,
    barcodes: [...(p.barcodes ?? []), ...(p.barcode ? [p.barcode] : [])].filter((c) => c !== ''),
    packCodes: (p.packVariants ?? []).flatMap((v) => [v.barcode, ...(v.barcodes ?? [])].filter((c): c is string => !!c).map((code) => ({ code, size: v.size }))),
    sku: p.sku,
    service: p.productType === 'service',
  }));
}

/** Each read line with its match and the choice it starts with: the sure or best article, else skipped. */
export function reviewLines(doc: ScannedDocument, matcher: LineMatcher, remembered: Readonly<Record<string, string>>): ReviewLine[] {
  return doc.lines.map((read) => {
    const match = matcher.match({ code: read.code, barcode: read.barcode, name: read.name }, remembered);
    const best = match.sure ? match.articleId : match.proposals[0]?.articleId;
    return { read, match, choice: best ? { kind: 'article', articleId: best } : { kind: 'skip' } };
  });
}

const round4 = (n: number) => Math.round(n * 10_000) / 10_000;

/** The draft line of a read line for an article, in the article's packing. */
export function draftLineOf(read: ScannedLine, product: Pick<Product, 'id' | 'name' | 'cost' | 'unit' | 'packSize'>, packSize?: number): DraftLine {
  const off = 1 - read.discountPercent / 100;
  const blank = { expiryDate: null, salePrice: null, wholesalePrice: null };
  if (unitKind(product.unit) === 'weight') {
    const quantity = read.quantity || read.cases;
    return { productId: product.id, name: product.name, quantity, unitCost: round4(read.unitPrice * off), cases: 0, unitsPerCase: 1, looseUnits: quantity, ...blank };
  }
  const upc = read.unitsPerCase > 1 ? read.unitsPerCase : packSize && packSize > 1 ? packSize : product.packSize > 1 ? product.packSize : 1;
  let cases = read.cases;
  let quantity = read.quantity;
  if (quantity === 0 && cases > 0) quantity = cases * upc;
  if (upc > 1 && cases === 0 && quantity > 0) {
    // A quantity below the pack size is a count of cases; a whole multiple is cases too.
    if (quantity < upc) {
      cases = quantity;
      quantity = cases * upc;
    } else if (Number.isInteger(quantity / upc)) cases = quantity / upc;
  }
  if (upc > 1 && cases > 0 && quantity > 0 && cases * upc > quantity) cases = Math.floor(quantity / upc);
  const looseUnits = Math.max(0, quantity - cases * upc);
  const unitCost = read.unitPrice > 0 ? round4(read.unitPrice * off) : read.casePrice > 0 && upc > 0 ? round4((read.casePrice * off) / upc) : product.cost ?? 0;
  return { productId: product.id, name: product.name, quantity, unitCost, cases, unitsPerCase: upc, looseUnits, ...blank };
}

/** Lines added to a draft: onto a line of the same article, packing and cost, else appended. */
export function mergeLines(existing: readonly DraftLine[], added: readonly DraftLine[]): DraftLine[] {
  const out = existing.map((l) => ({ ...l }));
  for (const a of added) {
    const same = out.find((l) => l.productId === a.productId && (l.unitsPerCase || 1) === (a.unitsPerCase || 1) && Math.abs(l.unitCost - a.unitCost) < 0.005);
    if (same) {
      same.cases += a.cases;
      same.looseUnits += a.looseUnits;
      same.quantity += a.quantity;
    } else out.push({ ...a });
  }
  return out;
}

/** The known supplier whose name is closest to the document's, when close enough. */
export function supplierFor(name: string, suppliers: readonly Pick<Contact, 'id' | 'name'>[]): Pick<Contact, 'id' | 'name'> | undefined {
  if (name.trim() === '') return undefined;
  let best: { s: Pick<Contact, 'id' | 'name'>; score: number } | undefined;
  for (const s of suppliers) {
    const score = similarity(name, s.name);
    if (score >= 0.72 && (!best || score > best.score)) best = { s, score };
  }
  return best?.s;
}

/** The draft with the document's lines added and what it lacked taken from the document. */
export function applyDocument(draft: PurchaseDraft, doc: ScannedDocument, lines: readonly DraftLine[], supplier: Pick<Contact, 'id' | 'name'> | undefined, today: string): PurchaseDraft {
  const terms = { ...draft.items.terms };
  if (!terms.invoice_number && doc.documentNumber) terms.invoice_number = doc.documentNumber;
  if (!terms.tax_rate && doc.taxRate > 0 && doc.totalWithTax > doc.totalBeforeTax) terms.tax_rate = doc.taxRate;
  const total = doc.taxRate > 0 ? doc.totalWithTax : doc.totalBeforeTax || doc.totalWithTax;
  if (!terms.invoice_total && total > 0) terms.invoice_total = total;
  const next: PurchaseDraft = { ...draft, items: { ...draft.items, lines: mergeLines(draft.items.lines, lines), terms } };
  if (!draft.supplierId && !draft.supplierName && supplier) {
    next.supplierId = supplier.id;
    next.supplierName = supplier.name;
  }
  if (doc.documentDate && doc.documentDate <= today) next.documentDate = doc.documentDate;
  return next;
}

/** The keys under which a supplier's choice of article is remembered for a line. */
export function choiceKeys(read: Pick<ScannedLine, 'code' | 'name'>): string[] {
  const keys: string[] = [];
  if (read.code.trim() !== '') keys.push(`code:${read.code.trim().toLowerCase()}`);
  keys.push(`name:${normaliseName(read.name)}`);
  return keys;
}

/** The article a "Nouveau" line creates: the read name, code, cost and packing. */
export function articleOfLine(read: ScannedLine, blank: Product, id: string): Product {
  return { ...blank, id, name: read.name, barcodes: read.barcode ? [read.barcode] : [], cost: Math.round(read.unitPrice * 100) / 100, unit: 'pcs', sku: read.code || null, packSize: read.unitsPerCase > 1 ? read.unitsPerCase : 1 };
}

/**
 * The reviewed lines as draft lines, skipped ones left out and new ones
 * created through `create`, with the choices to remember: every line whose
 * article was not the matcher's sure one. A failed creation stops there.
 */
export async function resolveReview(
  lines: readonly ReviewLine[],
  products: readonly Product[],
  create: (read: ScannedLine) => Promise<Product>,
): Promise<{ added: DraftLine[]; remembered: Record<string, string> }> {
  const added: DraftLine[] = [];
  const remembered: Record<string, string> = {};
  for (const l of lines) {
    if (l.choice.kind === 'skip') continue;
    const articleId = l.choice.kind === 'article' ? l.choice.articleId : undefined;
    const product = articleId !== undefined ? products.find((p) => p.id === articleId) : await create(l.read);
    if (!product) continue;
    added.push(draftLineOf(l.read, product, l.match.sure ? l.match.packSize : undefined));
    if (!(l.match.sure && l.choice.kind === 'article' && l.match.articleId === product.id)) for (const key of choiceKeys(l.read)) remembered[key] = product.id;
  }
  return { added, remembered };
}
