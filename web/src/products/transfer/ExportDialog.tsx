// "Exporter les produits": the catalogue as a CSV or JSON file.
import { useMemo, useState } from 'react';
import type { Product } from '../../data/catalog_types';
import { saveFile } from '../../data/file_save';
import { failureMessage } from '../../data/refusal';
import { ModalDialog } from '../../components/ModalDialog';
import { useT } from '../../i18n/LanguageProvider';
import { useToast } from '../../shell/Toasts';
import type { Separator } from './csv';
import { PRODUCT_COLUMNS, type ColumnKey } from './product_columns';
import { exportFile, exportedProducts, type ExportFormat } from './product_export';
import { useColumnLabel } from './column_label';
import '../form/product_form.css';

export interface ExportDialogProps {
  products: Product[];
  onClose(): void;
}

export function ExportDialog(props: ExportDialogProps) {
  const { products, onClose } = props;
  const { t } = useT();
  const toast = useToast();
  const labelOf = useColumnLabel();
  const [format, setFormat] = useState<ExportFormat>('csv');
  const [separator, setSeparator] = useState<Separator>(',');
  const [chosen, setChosen] = useState<Set<ColumnKey>>(() => new Set(PRODUCT_COLUMNS.map((c) => c.key)));
  const [includeInactive, setIncludeInactive] = useState(false);
  const [busy, setBusy] = useState(false);

  const columns = PRODUCT_COLUMNS.filter((c) => c.required || chosen.has(c.key));
  const rows = useMemo(() => exportedProducts(products, includeInactive), [products, includeInactive]);

  const toggle = (key: ColumnKey, on: boolean) =>
    setChosen((s) => {
      const next = new Set(s);
      if (on) next.add(key);
      else next.delete(key);
      return next;
    });

  const run = async () => {
    setBusy(true);
    try {
      const file = exportFile(rows, columns, { format, separator, stem: t('productTransfer.fileStem'), today: new Date(), labelOf });
      const result = await saveFile(file.name, file.contents);
      if (result.status !== 'cancelled') onClose();
    } catch (e) {
      toast({ title: t('productTransfer.exportFailed'), description: failureMessage(e), variant: 'destructive' });
    } finally {
      setBusy(false);
    }
  };

  const title = t('productTransfer.exportTitle');
  return (
    <ModalDialog title={title} className="transfer-dialog" onClose={onClose}>
      <fieldset>
        <legend>{t('productTransfer.format')}</legend>
        {(['csv', 'json'] as ExportFormat[]).map((f) => (
          <label key={f}>
            <input type="radio" name="export-format" checked={format === f} onChange={() => setFormat(f)} /> {f.toUpperCase()}
          </label>
        ))}
      </fieldset>
      {format === 'csv' && (
        <fieldset>
          <legend>{t('productTransfer.separator')}</legend>
          {(
            [
              [',', 'productTransfer.sepComma'],
              [';', 'productTransfer.sepSemicolon'],
              ['\t', 'productTransfer.sepTab'],
            ] as [Separator, string][]
          ).map(([s, key]) => (
            <label key={key}>
              <input type="radio" name="export-separator" checked={separator === s} onChange={() => setSeparator(s)} /> {t(key)}
            </label>
          ))}
        </fieldset>
      )}
      <fieldset>
        <legend>{t('productTransfer.columns')}</legend>
        <div className="pf-row">
          <button type="button" onClick={() => setChosen(new Set())}>
            {t('productTransfer.minimal')}
          </button>
          <button type="button" onClick={() => setChosen(new Set(PRODUCT_COLUMNS.map((c) => c.key)))}>
            {t('productTransfer.all')}
          </button>
        </div>
        {PRODUCT_COLUMNS.map((c) => (
          <label key={c.key} style={{ display: 'inline-block', minWidth: 160 }}>
            <input
              type="checkbox"
              checked={c.required || chosen.has(c.key)}
              disabled={c.required}
              onChange={(e) => toggle(c.key, e.target.checked)}
            />{' '}
            {labelOf(c)}
            {c.required ? ' *' : ''}
          </label>
        ))}
      </fieldset>
      <label>
        <input type="checkbox" checked={includeInactive} onChange={(e) => setIncludeInactive(e.target.checked)} />{' '}
        {t('productTransfer.includeInactive')}
      </label>
      <p>{t('productTransfer.summary', { products: rows.length, columns: columns.length })}</p>
      <div className="dialog-buttons">
        <button type="button" onClick={onClose}>
          {t('common.cancel')}
        </button>
        <button type="button" className="primary" disabled={busy} onClick={() => void run()}>
          {t('productTransfer.exportButton')}
        </button>
      </div>
    </ModalDialog>
  );
}
