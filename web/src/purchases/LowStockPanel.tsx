// "Liste des articles en stock faible" in the purchase editor: the whole
// shop's low stock, filtered by family, usual supplier and ruptures; a click
// adds the article to the draft.
import { useMemo, useState } from 'react';
import type { Product, ProductFamily } from '../data/catalog_types';
import { useT } from '../i18n/LanguageProvider';
import { familyLabel, isLiveFamily } from '../products/family_rules';
import { NO_SUPPLIER, lowStockView } from './low_stock';
import { familyArticleIds } from './purchase_columns';

export function LowStockPanel({
  products,
  families,
  supplierName,
  onAdd,
}: {
  products: readonly Product[];
  families: readonly ProductFamily[];
  supplierName: string | null;
  onAdd: (p: Product) => void;
}) {
  const { t, formats } = useT();
  const [family, setFamily] = useState('');
  // The draft's supplier is the starting filter when it is someone's usual supplier.
  const usual = useMemo(() => [...new Set(products.map((p) => (p.supplier ?? '').trim()).filter((s) => s !== ''))].sort(), [products]);
  const [supplier, setSupplier] = useState(() => usual.find((s) => s.toLowerCase() === (supplierName ?? '').trim().toLowerCase()) ?? '');
  const [outOnly, setOutOnly] = useState(false);
  const familyArticles = useMemo(() => (family ? familyArticleIds(family, families, products) : null), [family, families, products]);
  const rows = useMemo(() => lowStockView(products, { familyArticles, supplier, outOnly }), [products, familyArticles, supplier, outOnly]);
  return (
    <div className="low-stock" data-testid="low-stock">
      <p className="muted small">{t('pu.low.help')}</p>
      <div className="row-buttons">
        <select aria-label={t('pu.filter.family')} value={family} onChange={(e) => setFamily(e.target.value)}>
          <option value="">{t('pu.filter.allFamilies')}</option>
          {families.filter(isLiveFamily).map((f) => (
            <option key={f.id} value={f.id}>
              {familyLabel(f.name, t)}
            </option>
          ))}
        </select>
        <select aria-label={t('pu.low.supplier')} value={supplier} onChange={(e) => setSupplier(e.target.value)}>
          <option value="">{t('pu.low.allSuppliers')}</option>
          <option value={NO_SUPPLIER}>{t('pu.low.noSupplier')}</option>
          {usual.map((s) => (
            <option key={s} value={s}>
              {s}
            </option>
          ))}
        </select>
        <select aria-label={t('pu.low.stock')} value={outOnly ? 'out' : 'low'} onChange={(e) => setOutOnly(e.target.value === 'out')}>
          <option value="low">{t('pu.low.all')}</option>
          <option value="out">{t('pu.low.outOnly')}</option>
        </select>
      </div>
      {rows.length === 0 ? (
        <p className="muted small">{t('pu.low.none')}</p>
      ) : (
        <ul className="picker-list static" role="listbox" aria-label={t('pu.low.title')}>
          {rows.map((p) => (
            <li key={p.id}>
              <button type="button" role="option" aria-selected={false} onClick={() => onAdd(p)}>
                {p.name}{' '}
                <span className={p.stock <= 0 ? 'error small' : 'muted small'}>
                  · {t('pu.low.stockOf', { stock: formats.quantity(p.stock), min: formats.quantity(p.minStock) })}
                </span>
                {p.supplier ? <span className="muted small"> · {p.supplier}</span> : null}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
