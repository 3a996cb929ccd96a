import type { Product } from '../../data/catalog_types';

export interface ProductFormProps {
  /** The article to edit, or null for a new one. */
  productId: string | null;
  /** Values to start from (a copy, a scanned code, a cached record). */
  initial?: Partial<Product>;
  onClose(): void;
  onSaved(p: Product): void;
}

export function ProductForm(props: ProductFormProps) {
  return (
    <div role="dialog" aria-label="Article">
      <button type="button" onClick={props.onClose}>
        Fermer
      </button>
    </div>
  );
}
