// "Déplacer vers…" from a row's menu: one article into another family.
import { familyLabel } from './family_rules';
import { useRef, useState } from 'react';
import { useModalFocus } from '../components/use_modal_focus';
import type { Product } from '../data/catalog_types';
import { useT } from '../i18n/LanguageProvider';
import { isLiveFamily, type ProductFamily } from './family_rules';

interface Props {
  product: Product;
  families: readonly ProductFamily[];
  onClose(): void;
  onMove(familyId: string): void;
}

export function MoveDialog({ product, families, onClose, onMove }: Props) {
  const { t, dir } = useT();
  const focusBox = useRef<HTMLDivElement>(null);
  useModalFocus(focusBox);
  const [target, setTarget] = useState('');
  return (
    <div className="overlay">
      <div
        ref={focusBox}
        aria-modal="true"
        className="dialog"
        role="dialog"
        aria-label={t('products.row.move')}
        dir={dir}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.stopPropagation();
            onClose();
          }
        }}
      >
        <h3>
          {t('products.row.move')} <span className="muted">{product.name}</span>
        </h3>
        <select aria-label={t('families.destination')} value={target} onChange={(e) => setTarget(e.target.value)}>
          <option value="">{t('families.destination')}</option>
          {families.filter((f) => isLiveFamily(f) && f.id !== product.familyId).map((f) => (
            <option key={f.id} value={f.id}>
              {f.parentId ? '— ' : ''}
              {familyLabel(f.name, t)}
            </option>
          ))}
        </select>
        <div className="dialog-buttons">
          <button type="button" onClick={onClose} data-dialog-close="">
            {t('common.cancel')}
          </button>
          <button type="button" className="primary" disabled={!target} onClick={() => onMove(target)}>
            {t('products.move.action')}
          </button>
        </div>
      </div>
    </div>
  );
}
