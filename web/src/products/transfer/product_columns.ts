// The article columns that import and export offer, and how a file's
// header finds its column.

export type ColumnKey =
  | 'name'
  | 'barcodes'
  | 'sku'
  | 'category'
  | 'brand'
  | 'price'
  | 'cost'
  | 'unit'
  | 'plu'
  | 'vatRate'
  | 'supplier'
  | 'isActive'
  | 'stock'
  | 'minStock'
  | 'wholesaleEnabled'
  | 'wholesalePrice'
  | 'wholesaleMinQty'
  | 'packSize'
  | 'scaleEnabled'
  | 'tareWeight';

export interface ProductColumn {
  key: ColumnKey;
  /** The French label, used when no translation exists. */
  label: string;
  required: boolean;
  kind: 'text' | 'number' | 'boolean' | 'codes';
}

const col = (key: ColumnKey, label: string, kind: ProductColumn['kind'], required = false): ProductColumn => ({
  key,
  label,
  required,
  kind,
});

export const PRODUCT_COLUMNS: readonly ProductColumn[] = [
  col('name', 'Nom', 'text', true),
  col('barcodes', 'Code-barres', 'codes'),
  col('sku', 'Référence', 'text'),
  col('category', 'Catégorie', 'text'),
  col('brand', 'Marque', 'text'),
  col('price', 'Prix de vente', 'number', true),
  col('cost', "Prix d'achat", 'number'),
  col('unit', 'Unité', 'text'),
  col('plu', 'PLU', 'text'),
  col('vatRate', 'TVA (%)', 'number'),
  col('supplier', 'Fournisseur', 'text'),
  col('isActive', 'Actif', 'boolean'),
  col('stock', 'Stock', 'number'),
  col('minStock', 'Stock minimum', 'number'),
  col('wholesaleEnabled', 'Vente en gros', 'boolean'),
  col('wholesalePrice', 'Prix gros', 'number'),
  col('wholesaleMinQty', 'Qté min gros', 'number'),
  col('packSize', 'Taille colis', 'number'),
  col('scaleEnabled', 'Balance', 'boolean'),
  col('tareWeight', 'Tare', 'number'),
];

const ALIASES: Record<string, readonly string[]> = {
  name: ['nom', 'name', 'produit', 'désignation', 'designation', 'article', 'libellé', 'libelle'],
  barcodes: ['code barre', 'code barres', 'barcode', 'ean', 'codebarre', 'ean13'],
  category: ['catégorie', 'categorie', 'category', 'famille', 'rayon'],
  brand: ['marque', 'brand'],
  price: ['prix', 'prix de vente', 'prix vente', 'price', 'pv'],
  cost: ["prix d'achat", 'prix achat', 'coût', 'cout', 'cost', 'pa'],
  stock: ['stock', 'quantité', 'quantite', 'qty', 'qté'],
  minStock: ['stock minimum', 'stock min', 'seuil alerte'],
  unit: ['unité', 'unite', 'unit'],
  plu: ['plu'],
  sku: [
    'référence',
    'reference',
    'ref',
    'réf',
    'sku',
    'code interne',
    'référence interne',
    'reference interne',
    'code article',
  ],
  scaleEnabled: ['balance', 'pesé', 'pese'],
  wholesaleEnabled: ['gros', 'vente en gros'],
  wholesalePrice: ['prix gros'],
  wholesaleMinQty: ['qté min gros'],
  vatRate: ['tva', 'tva %', 'vat'],
  supplier: ['fournisseur', 'supplier'],
  isActive: ['actif', 'active'],
};

/** A header as looked up: lower case, trimmed, "_", "." and "-" read as blanks. */
export function normalizeHeader(header: string): string {
  return header.toLowerCase().trim().replace(/[_.-]/g, ' ');
}

/**
 * The alias table for the offered columns: the fixed aliases plus each
 * column's label and translated label. A header maps only to an offered column.
 */
export function aliasTable(columns: readonly ProductColumn[], labelOf: (c: ProductColumn) => string): Map<string, ColumnKey> {
  const table = new Map<string, ColumnKey>();
  for (const c of columns) {
    for (const alias of [...(ALIASES[c.key] ?? []), c.label, labelOf(c)]) {
      const key = normalizeHeader(alias);
      if (key && !table.has(key)) table.set(key, c.key);
    }
  }
  return table;
}

/** The preset mapping of a file's headers: the first header of a field takes it, others are ignored (null). */
export function presetMapping(headers: readonly string[], table: Map<string, ColumnKey>): (ColumnKey | null)[] {
  const taken = new Set<ColumnKey>();
  return headers.map((h) => {
    const key = table.get(normalizeHeader(h)) ?? null;
    if (!key || taken.has(key)) return null;
    taken.add(key);
    return key;
  });
}

/** Cell values read as true (compared lower-cased). */
export function isTruthy(cell: string): boolean {
  return ['oui', 'true', '1', 'yes', 'نعم'].includes(cell.trim().toLowerCase());
}
