// The unit of the selected articles, changed at once.
import { useState } from 'react';
import { ModalDialog } from '../components/ModalDialog';
import { useT } from '../i18n/LanguageProvider';

export const BULK_UNITS = ['pcs', 'kg', 'l'] as const;

export function UnitDialog({ count, onPick, onClose }: { count: number; onPick: (unit: string) => void; onClose: () => void }) {
  const { t } = useT();
  const [unit, setUnit] = useState<string>('pcs');
  return (
    <ModalDialog title={t('products.bulk.unitTitle', { count })} className="unit-dialog" onClose={onClose} testId="unit-dialog">
      <label className="field">
        {t('products.defaults.unit')}
        <select value={unit} onChange={(e) => setUnit(e.target.value)}>
          {BULK_UNITS.map((u) => (
            <option key={u} value={u}>
              {t(`products.defaults.${u}`)}
            </option>
          ))}
        </select>
      </label>
      <div className="dialog-buttons">
        <button type="button" onClick={onClose}>
          {t('common.cancel')}
        </button>
        <button type="button" className="primary" onClick={() => onPick(unit)}>
          {t('products.bulk.unitApply')}
        </button>
      </div>
    </ModalDialog>
  );
}
