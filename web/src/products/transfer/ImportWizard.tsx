export interface ImportWizardProps {
  onClose(): void;
  onImported(count: number): void;
}

export function ImportWizard(props: ImportWizardProps) {
  return (
    <div role="dialog" aria-label="Importer des articles">
      <button type="button" onClick={props.onClose}>
        Fermer
      </button>
    </div>
  );
}
