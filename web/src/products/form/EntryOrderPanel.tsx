// "Ordre de saisie": the person clicks the fields in the order wanted and
// keeps it for themself or, when allowed, for the whole shop.
import { useState } from 'react';
import { failureMessage } from '../../data/refusal';
import { useT } from '../../i18n/LanguageProvider';
import { ENTRY_FIELDS, toggleField, type EntryField } from './entry_order';

export const LABEL_KEYS: Record<EntryField, string> = {
  name: 'productForm.name',
  reference: 'productForm.sku',
  family: 'productForm.family',
  saleMode: 'productForm.saleMode',
  type: 'productForm.type',
  caseCost: 'productForm.caseCost',
  caseUnits: 'productForm.caseUnits',
  cost: 'productForm.cost',
  price: 'productForm.price',
  margin: 'productForm.margin',
  vat: 'productForm.vat',
  maxDiscount: 'productForm.maxDiscount',
  targetMargin: 'productForm.targetMargin',
  quantity: 'productForm.quantity',
  minStock: 'productForm.minStock',
  supplier: 'productForm.supplier',
  barcode: 'productForm.checkCode',
  active: 'productForm.active',
  openPrice: 'productForm.openPrice',
  tracked: 'productForm.tracked',
  warranty: 'productForm.warranty',
  note: 'productForm.note',
  tillLabel: 'productForm.tillLabel',
  brand: 'productForm.brand',
  aisle: 'productForm.aisle',
  tags: 'productForm.tags',
  wholesalePrice: 'productForm.wholesalePrice',
  wholesaleMin: 'productForm.wholesaleMin',
  tare: 'productForm.tare',
};

export function EntryOrderPanel(props: {
  order: EntryField[];
  hasPersonal: boolean;
  canShare: boolean;
  onSaveMine(order: EntryField[]): void;
  onSaveShop(order: EntryField[]): Promise<void>;
  onFollowShop(): void;
  onClose(): void;
}) {
  const { t } = useT();
  const [order, setOrder] = useState<EntryField[]>(props.order);
  const [error, setError] = useState<string | undefined>();

  const saveShop = async () => {
    try {
      await props.onSaveShop(order);
      props.onClose();
    } catch (e) {
      setError(t('productForm.shopOrderFailed', { error: failureMessage(e) }));
    }
  };

  return (
    <div className="pf-pack" role="group" aria-label={t('productForm.entryOrder')}>
      <span className="pf-note">{t('productForm.entryOrderHint')}</span>
      <div className="pf-order">
        {ENTRY_FIELDS.map((f) => {
          const at = order.indexOf(f);
          const name = t(LABEL_KEYS[f]);
          return (
            <button key={f} type="button" aria-pressed={at !== -1} onClick={() => setOrder((o) => toggleField(o, f))}>
              {at !== -1 ? t('productForm.entryChosen', { n: at + 1, name }) : t('productForm.entrySkipped', { name })}
            </button>
          );
        })}
      </div>
      {error && <span className="pf-warn">{error}</span>}
      <div className="pf-row">
        <button
          type="button"
          onClick={() => {
            props.onSaveMine(order);
            props.onClose();
          }}
        >
          {t('productForm.forMe')}
        </button>
        {props.canShare && (
          <button type="button" onClick={() => void saveShop()}>
            {t('productForm.forShop')}
          </button>
        )}
        {props.hasPersonal && (
          <button
            type="button"
            onClick={() => {
              props.onFollowShop();
              props.onClose();
            }}
          >
            {t('productForm.followShop')}
          </button>
        )}
        <button type="button" onClick={props.onClose}>
          {t('common.close')}
        </button>
      </div>
    </div>
  );
}
