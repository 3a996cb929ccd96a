// Moving articles in and out: the import wizard and the export dialog.
export { ImportWizard } from './ImportWizard';
export type { ImportWizardProps } from './ImportWizard';
export { ExportDialog } from './ExportDialog';
export type { ExportDialogProps } from './ExportDialog';
