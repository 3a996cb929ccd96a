import type { Product } from '../../data/catalog_types';

export interface ExportDialogProps {
  products: Product[];
  onClose(): void;
}

export function ExportDialog(props: ExportDialogProps) {
  return (
    <div role="dialog" aria-label="Exporter les articles">
      <button type="button" onClick={props.onClose}>
        Fermer
      </button>
    </div>
  );
}
