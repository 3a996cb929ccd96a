// "Valeurs par défaut des nouveaux articles": the values a new article
// starts with, for the whole shop.
import { familyLabel } from './family_rules';
import { useRef, useState } from 'react';
import { useModalFocus } from '../components/use_modal_focus';
import { callCore } from '../data/commands';
import { subscribeLive } from '../data/live_relay';
import { SharedSettingStore } from '../data/shared_settings';
import { useT } from '../i18n/LanguageProvider';
import { useToast } from '../shell/Toasts';
import { errorText } from './catalogue_writes';
import { isLiveFamily, type ProductFamily } from './family_rules';
import { NEW_DEFAULTS_KEY, ROUNDINGS, normalizeNewDefaults, suggestedSalePrice, type NewDefaults } from './new_defaults';

export const newDefaultsStore = new SharedSettingStore<NewDefaults>(NEW_DEFAULTS_KEY, normalizeNewDefaults, {
  settingsGet: (key) => callCore('settings_get', { key }),
  settingsSave: (key, value) => callCore('settings_save', { key, value: value ?? null }),
});

let following = false;
/** Reads the shop's copy once, then again whenever the shop settings change. */
export function followNewDefaults(): void {
  if (following) return;
  following = true;
  void newDefaultsStore.load();
  subscribeLive(['settings'], () => void newDefaultsStore.load());
}

const num = (text: string) => (text.trim() === '' ? undefined : Number(text.replace(',', '.')));

export function NewDefaultsDialog({ families, onClose }: { families: readonly ProductFamily[]; onClose(): void }) {
  const { t, dir, formats } = useT();
  const focusBox = useRef<HTMLDivElement>(null);
  useModalFocus(focusBox);
  const toast = useToast();
  const [d, setD] = useState<NewDefaults>(() => newDefaultsStore.value);
  const field = (key: 'vatRate' | 'targetMargin' | 'minStock' | 'maxDiscountPercent', label: string) => (
    <label className="field">
      {t(label)}
      <input
        inputMode="decimal"
        value={d[key] ?? ''}
        onChange={(e) => setD({ ...d, [key]: num(e.target.value) })}
      />
    </label>
  );
  const example = suggestedSalePrice(100, d.targetMargin, d.vatRate ?? 0, d.rounding);
  const save = async () => {
    const clean = normalizeNewDefaults(d);
    try {
      await newDefaultsStore.save(clean);
      toast({ title: t('products.defaults.saved') });
    } catch (e) {
      toast({ title: t('products.defaults.localOnly', { error: errorText(e) }), variant: 'destructive' });
    }
    onClose();
  };
  return (
    <div className="overlay">
      <div
        ref={focusBox}
        aria-modal="true"
        className="dialog"
        role="dialog"
        aria-label={t('products.defaults.title')}
        dir={dir}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.stopPropagation();
            onClose();
          }
        }}
      >
        <h3>{t('products.defaults.title')}</h3>
        <div className="defaults-grid">
          <label className="field">
            {t('products.defaults.family')}
            <select value={d.family} onChange={(e) => setD({ ...d, family: e.target.value })}>
              <option value="selected">{t('products.defaults.familySelected')}</option>
              {families.filter(isLiveFamily).map((f) => (
                <option key={f.id} value={f.id}>
                  {familyLabel(f.name, t)}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            {t('products.defaults.unit')}
            <select value={d.unit ?? ''} onChange={(e) => setD({ ...d, unit: e.target.value === '' ? undefined : e.target.value })}>
              <option value="">{t('products.defaults.unitNone')}</option>
              {(['pcs', 'kg', 'l'] as const).map((u) => (
                <option key={u} value={u}>
                  {t(`products.defaults.${u}`)}
                </option>
              ))}
            </select>
          </label>
          {field('vatRate', 'products.defaults.vat')}
          {field('targetMargin', 'products.defaults.margin')}
          {field('minStock', 'products.defaults.minStock')}
          {field('maxDiscountPercent', 'products.defaults.maxDiscount')}
          <label className="field">
            {t('products.defaults.supplier')}
            <input value={d.supplier ?? ''} maxLength={120} onChange={(e) => setD({ ...d, supplier: e.target.value })} />
          </label>
          <label className="field">
            {t('products.defaults.rounding')}
            <select value={d.rounding} onChange={(e) => setD({ ...d, rounding: Number(e.target.value) as NewDefaults['rounding'] })}>
              {ROUNDINGS.map((n) => (
                <option key={n} value={n}>
                  {n === 0 ? t('products.defaults.roundingNone') : t('products.defaults.roundingTo', { n })}
                </option>
              ))}
            </select>
          </label>
        </div>
        <label className="switch">
          <input type="checkbox" checked={d.allowPriceOverride === true} onChange={(e) => setD({ ...d, allowPriceOverride: e.target.checked })} />
          {t('products.defaults.priceOverride')}
        </label>
        <label className="switch">
          <input type="checkbox" checked={d.suggestPrice} onChange={(e) => setD({ ...d, suggestPrice: e.target.checked })} />
          {t('products.defaults.suggest')}
        </label>
        <p className="muted small">
          {example === null
            ? t('products.defaults.noMargin')
            : t('products.defaults.example', { cost: formats.amount(100), price: formats.amount(example) })}
        </p>
        <div className="dialog-buttons">
          <button type="button" onClick={onClose} data-dialog-close="">
            {t('common.cancel')}
          </button>
          <button type="button" className="primary" onClick={() => void save()}>
            {t('common.save')}
          </button>
        </div>
      </div>
    </div>
  );
}
