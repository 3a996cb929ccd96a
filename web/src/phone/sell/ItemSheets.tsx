// Articles that are not a plain tap: a parent's variants, a free item or a
// surcharge.
import { useState } from 'react';
import { ModalDialog } from '../../components/ModalDialog';
import { useT } from '../../i18n/LanguageProvider';
import type { TillProduct } from '../../till/pricing';
import { useMoney } from '../OutboxList';

export function VariantsSheet({
  parent,
  variants,
  offerParent,
  onPick,
  onClose,
}: {
  parent: TillProduct;
  variants: { product: TillProduct; label: string }[];
  /** "Sans variante" is offered when the parent has stock or is in the cart. */
  offerParent: boolean;
  onPick: (p: TillProduct) => void;
  onClose: () => void;
}) {
  const { t } = useT();
  const money = useMoney();
  return (
    <ModalDialog title={parent.name} className="phone-sheet" onClose={onClose} testId="variants-sheet">
      <ul className="phone-lines">
        {offerParent && (
          <li>
            <button type="button" className="ghost name" onClick={() => onPick(parent)}>
              {t('psell.noVariant')}
              <small>{money(parent.price)}</small>
            </button>
          </li>
        )}
        {variants.map((v) => (
          <li key={v.product.id}>
            <button type="button" className="ghost name" data-product-id={v.product.id} onClick={() => onPick(v.product)}>
              {v.label}
              <small>
                {money(v.product.price)} · {t('phone.sell.stock', { n: v.product.stock })}
              </small>
            </button>
          </li>
        ))}
      </ul>
    </ModalDialog>
  );
}

const readPrice = (text: string): number => Number(text.replace(/\s/g, '').replace(',', '.'));

/** A free item ("Article libre") or a surcharge ("Supplément"), added as a "misc-" line. */
export function FreeItemSheet({ surcharge, onAdd, onClose }: { surcharge: boolean; onAdd: (name: string, price: number) => void; onClose: () => void }) {
  const { t } = useT();
  const [name, setName] = useState('');
  const [price, setPrice] = useState('');
  const [problem, setProblem] = useState<string | undefined>();
  const add = () => {
    const p = readPrice(price);
    if (price.trim() === '' || !Number.isFinite(p) || p <= 0 || p > 1e9) {
      setProblem(t(surcharge ? 'psell.surcharge.badAmount' : 'psell.free.badPrice'));
      return;
    }
    const given = name.trim();
    const base = t('psell.surcharge.title');
    onAdd(surcharge ? (given ? `${base} · ${given}` : base) : given || t('psell.free.default'), Math.round(p * 100) / 100);
  };
  return (
    <ModalDialog title={t(surcharge ? 'psell.surcharge.title' : 'psell.free.title')} className="phone-sheet" onClose={onClose} testId="free-item-sheet">
      <form
        className="ps-sheet-form"
        onSubmit={(e) => {
          e.preventDefault();
          add();
        }}
      >
        <label>
          {t(surcharge ? 'psell.surcharge.amount' : 'psell.free.price')}
          <input inputMode="decimal" autoFocus value={price} onChange={(e) => setPrice(e.target.value)} />
        </label>
        <label>
          {t(surcharge ? 'psell.surcharge.reason' : 'psell.free.name')}
          <input maxLength={surcharge ? 40 : 60} value={name} onChange={(e) => setName(e.target.value)} />
        </label>
        {surcharge && (
          <div className="phone-chips">
            {(['delivery', 'packing', 'service'] as const).map((r) => (
              <button key={r} type="button" onClick={() => setName(t(`psell.surcharge.${r}`))}>
                {t(`psell.surcharge.${r}`)}
              </button>
            ))}
          </div>
        )}
        {problem && (
          <p className="error" role="alert">
            {problem}
          </p>
        )}
        <div className="dialog-buttons">
          <button type="submit" className="primary">
            {t('psell.add')}
          </button>
        </div>
      </form>
    </ModalDialog>
  );
}
