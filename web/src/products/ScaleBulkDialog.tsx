// "Balance : {count} articles sélectionnés": which ticked articles can go on
// the label scales, with their keys; saved one by one.
import { useMemo, useRef, useState } from 'react';
import { useModalFocus } from '../components/use_modal_focus';
import { Link } from 'react-router-dom';
import type { Product } from '../data/catalog_types';
import { useT } from '../i18n/LanguageProvider';
import { keyRanges, planScaleBulk } from './scale_rules';

interface Props {
  ticked: readonly Product[];
  catalogue: readonly Product[];
  onClose(): void;
  onPut(list: Product[]): void;
  onRemove(list: Product[]): void;
}

export function ScaleBulkDialog({ ticked, catalogue, onClose, onPut, onRemove }: Props) {
  const { t, dir, locale } = useT();
  const focusBox = useRef<HTMLDivElement>(null);
  useModalFocus(focusBox);
  const [byKilo, setByKilo] = useState(false);
  const plan = useMemo(() => planScaleBulk(ticked, catalogue, byKilo, undefined, locale), [ticked, catalogue, byKilo, locale]);
  const pieces = useMemo(() => planScaleBulk(ticked, catalogue, false, undefined, locale).notWeighed.length, [ticked, catalogue, locale]);
  const onScale = ticked.filter((p) => p.scaleEnabled);
  const group = (list: readonly Product[], key: string) =>
    list.length > 0 && (
      <p className="small">
        <strong>{list.length}</strong> {t(key)} <span className="muted">({list.map((p) => p.name).join(', ')})</span>
      </p>
    );
  return (
    <div className="overlay">
      <div
        ref={focusBox}
        aria-modal="true"
        className="dialog"
        role="dialog"
        aria-label={t('products.scale.title', { count: ticked.length })}
        dir={dir}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.stopPropagation();
            onClose();
          }
        }}
      >
        <h3>{t('products.scale.title', { count: ticked.length })}</h3>
        {group(plan.excluded, 'products.scale.excluded')}
        {group(plan.already, 'products.scale.already')}
        {group(plan.notWeighed, 'products.scale.notWeighed')}
        {pieces > 0 && (
          <label className="switch">
            <input type="checkbox" checked={byKilo} onChange={(e) => setByKilo(e.target.checked)} />
            {t('products.scale.byKilo', { count: pieces })}
          </label>
        )}
        {plan.toSave.length > 0 && <p className="small">{t('products.scale.keys', { keys: keyRanges(plan.toSave.map((p) => Number(p.plu))) })}</p>}
        <Link to="/management/scales">{t('products.scale.page')}</Link>
        <div className="dialog-buttons">
          <button type="button" onClick={onClose} data-dialog-close="">
            {t('common.cancel')}
          </button>
          <button type="button" disabled={onScale.length === 0} onClick={() => onRemove(onScale.map((p) => ({ ...p, scaleEnabled: false })))}>
            {t('products.scale.remove', { count: onScale.length })}
          </button>
          <button type="button" className="primary" disabled={plan.toSave.length === 0} onClick={() => onPut(plan.toSave)}>
            {t('products.scale.put', { count: plan.toSave.length })}
          </button>
        </div>
      </div>
    </div>
  );
}
