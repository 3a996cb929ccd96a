// The form's right-hand rail: readiness, the scale settings of weighed
// articles, the photo and a preview of the price label.
import { FilePicker } from '../../components/FilePicker';
import { NumberField } from '../../components/NumberField';
import type { Product } from '../../data/catalog_types';
import { useT } from '../../i18n/LanguageProvider';
import { unitLabel } from '../../i18n/formats';
import { familyLabel } from '../family_rules';
import { Field } from './form_field';
import { PriceHistory } from './PriceHistory';
import { unitKind } from './product_rules';

export interface ReadinessCheck {
  key: string;
  met: boolean;
}

export function FormRail(props: {
  draft: Product;
  checks: ReadinessCheck[];
  currency: string;
  imageError: string | undefined;
  /** The stored article whose price changes are shown (none for a new one). */
  historyFor: string | null;
  onPatch(patch: Partial<Product>): void;
  onPickImage(file: File | undefined): void;
}) {
  const { draft, checks, currency, imageError, historyFor, onPatch, onPickImage } = props;
  const { t, formats, language } = useT();
  const service = draft.productType === 'service';
  const kind = unitKind(draft.unit);
  const ready = checks.every((c) => c.met);
  return (
        <aside aria-label={t('productForm.preview')}>
          <h3>{ready ? t('productForm.ready') : t('productForm.incomplete')}</h3>
          <ul className="pf-checks">
            {checks.map((c) => (
              <li key={c.key} data-met={c.met}>
                {t(`productForm.${c.key}`)}
              </li>
            ))}
          </ul>
          {!service && kind === 'weight' && (
            <>
              <label>
                <input type="checkbox" checked={draft.scaleEnabled === true} onChange={(e) => onPatch({ scaleEnabled: e.target.checked })} />{' '}
                {t('productForm.toScale')}
              </label>
              <Field id="pf-tare" label={t('productForm.tare')}>
                <NumberField id="pf-tare" value={draft.tareWeight ?? 0} min={0} step={0.005} unit="kg" placeholder="0.02" onValueChange={(v) => onPatch({ tareWeight: v ?? 0 })} />
              </Field>
              <Field id="pf-plu" label={t('productForm.plu')} note={<span className="pf-note">{t('productForm.pluHint')}</span>}>
                <input id="pf-plu" readOnly value={draft.plu} />
              </Field>
            </>
          )}
          <h3>{t('productForm.photo')}</h3>
          <div className="pf-photo">
            {draft.image && <img src={draft.image} alt="" />}
            <FilePicker
              label={t('productForm.choosePhoto')}
              inputLabel={t('productForm.photo')}
              accept="image/png,image/jpeg,image/webp"
              onFile={onPickImage}
            />
            {imageError && (
              <span className="pf-warn" role="alert">
                {imageError}
              </span>
            )}
            {draft.image && (
              <button type="button" onClick={() => onPatch({ image: '' })}>
                {t('productForm.removePhoto')}
              </button>
            )}
          </div>
          <div className="pf-preview" data-testid="product-preview">
            <strong>{draft.name || '—'}</strong>
            <div className="pf-note">
              {familyLabel(draft.category, t) || '—'} · {unitLabel(draft.unit ?? '', language)}
            </div>
            <div>
              {formats.amount(draft.price)} {currency}
              {kind !== 'piece' ? ` / ${unitLabel(draft.unit ?? '', language)}` : ''}
            </div>
          </div>
          {historyFor && <PriceHistory productId={historyFor} />}
    </aside>
  );
}
