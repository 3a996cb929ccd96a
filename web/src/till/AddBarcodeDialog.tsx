// "Ajouter un code-barres" from the line menu: the code (the last unknown
// scan offered first) is checked against the till's codes, then the
// product is saved with the code appended.
import { useState } from 'react';
import type { Product } from '../data/catalog_types';
import { failureMessage } from '../data/refusal';
import { useT } from '../i18n/LanguageProvider';
import { newBarcodeRefusal, withAddedBarcode, type CodeMap } from './input';
import type { TillProduct } from './pricing';
import { TillDialog } from './TillDialog';

export interface AddBarcodeDialogProps {
  product: TillProduct;
  /** The catalogue record that is saved (the till's list carries priced copies). */
  record: Product | undefined;
  codeMap: CodeMap;
  initialCode: string;
  /** Saves the product; answers the stored one. */
  save: (product: Product) => Promise<unknown>;
  onSaved: (code: string) => void;
  onClose: () => void;
}

export function AddBarcodeDialog({ product, record, codeMap, initialCode, save, onSaved, onClose }: AddBarcodeDialogProps) {
  const { t } = useT();
  const [code, setCode] = useState(initialCode);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const submit = async () => {
    const refusal = newBarcodeRefusal(codeMap, product, code);
    if (refusal) {
      setError(t(refusal.title, refusal.values));
      return;
    }
    if (!record) {
      setError(t('till.lineMenu.barcodeFailed'));
      return;
    }
    setBusy(true);
    try {
      await save(withAddedBarcode(record, code));
      onSaved(code.trim());
    } catch (failure) {
      setError(`${t('till.lineMenu.barcodeFailed')} — ${failureMessage(failure)}`);
    } finally {
      setBusy(false);
    }
  };

  return (
    <TillDialog title={t('till.lineMenu.addBarcodeTitle')} onClose={onClose} testId="add-barcode-dialog">
      <p>
        <strong>{product.name}</strong>
      </p>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <label>
          {t('till.lineMenu.barcodeField')}
          <input
            autoFocus
            value={code}
            onChange={(e) => {
              setCode(e.target.value);
              setError(null);
            }}
          />
        </label>
        {error && (
          <p className="destructive" role="alert">
            {error}
          </p>
        )}
        <div className="dialog-buttons">
          <button type="button" onClick={onClose}>
            {t('common.cancel')}
          </button>
          <button type="submit" className="primary" disabled={busy}>
            {t('common.save')}
          </button>
        </div>
      </form>
    </TillDialog>
  );
}
