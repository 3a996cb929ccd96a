// The families beside the article list: selecting one filters the list to it
// and its sub-families; families are dragged to reorder or nest them, and
// ticked articles are dragged (or sent) onto a family.
import { familyLabel } from './family_rules';
import { useMemo, useState } from 'react';
import type { Product } from '../data/catalog_types';
import { useT } from '../i18n/LanguageProvider';
import { branchOf, isLiveFamily, type ProductFamily } from './family_rules';
import { catalogueStats } from './product_rules';
import { useFamilyDrag } from './use_family_drag';

export const PRODUCTS_DRAG_TYPE = 'application/x-kr-products';

interface Props {
  order: readonly ProductFamily[];
  products: readonly Product[];
  selectedFamily: string | null;
  onSelect(id: string | null): void;
  ticked: readonly Product[];
  onMoveTicked(familyId: string): void;
  onManage(): void;
}

export function FamiliesPanel(props: Props) {
  const { t, formats } = useT();
  const { order, products } = props;
  const [productsOver, setProductsOver] = useState<string | null>(null);
  const [destination, setDestination] = useState('');
  const familyDrag = useFamilyDrag(order);
  const { drag } = familyDrag;

  const counts = useMemo(() => {
    const m = new Map<string, number>();
    for (const p of products) if (p.familyId) m.set(p.familyId, (m.get(p.familyId) ?? 0) + 1);
    return m;
  }, [products]);
  const selectedStats = useMemo(() => {
    if (!props.selectedFamily) return null;
    const branch = branchOf(order, props.selectedFamily);
    return catalogueStats(products.filter((p) => p.familyId !== null && branch.has(p.familyId)));
  }, [props.selectedFamily, order, products]);

  const nameOf = (id: string | undefined) => order.find((f) => f.id === id)?.name ?? '';
  const live =
    familyDrag.live ?? (productsOver ? t('families.release.products', { count: props.ticked.length, target: nameOf(productsOver) }) : null);

  return (
    <aside className="families-panel" data-tour="products-families">
      <button type="button" className={`family-row${props.selectedFamily === null ? ' selected' : ''}`} onClick={() => props.onSelect(null)}>
        {t('families.all')} <span className="muted">{products.length}</span>
      </button>
      <div className="family-list" role="list">
        {order.filter(isLiveFamily).map((f) => (
          <div
            key={f.id}
            role="listitem"
            data-family-drop={f.id}
            data-family-id={f.id}
            className={`family-row${f.parentId ? ' sub' : ''}${props.selectedFamily === f.id ? ' selected' : ''}${familyDrag.rowClass(f.id)}${
              productsOver === f.id ? ' drop-inside' : ''
            }`}
            style={{ borderInlineStartColor: f.color ?? undefined }}
            onPointerDown={(e) => familyDrag.start(f.id, e)}
            onClick={() => !familyDrag.wasDragging() && props.onSelect(f.id)}
            onDragOver={(e) => {
              if (!e.dataTransfer.types.includes(PRODUCTS_DRAG_TYPE)) return;
              e.preventDefault();
              setProductsOver(f.id);
            }}
            onDragLeave={() => setProductsOver((cur) => (cur === f.id ? null : cur))}
            onDrop={(e) => {
              setProductsOver(null);
              if (!e.dataTransfer.types.includes(PRODUCTS_DRAG_TYPE)) return;
              e.preventDefault();
              props.onMoveTicked(f.id);
            }}
          >
            <span className="family-name">{familyLabel(f.name, t)}</span>
            <span className="muted">{counts.get(f.id) ?? 0}</span>
          </div>
        ))}
      </div>
      {drag?.active && <div className="muted small">{t('families.guide')}</div>}
      {live && (
        <div className="family-live" role="status">
          {live}
        </div>
      )}
      {selectedStats && (
        <div className="family-stats muted small">
          <div>{t('families.references', { count: selectedStats.count })}</div>
          <div>{t('families.outOfStock', { count: selectedStats.out })}</div>
          <div>{t('families.buyValue', { amount: formats.amount(selectedStats.buyValue) })}</div>
        </div>
      )}
      {props.ticked.length > 0 && (
        <div
          className="selection-block"
          draggable
          onDragStart={(e) => e.dataTransfer.setData(PRODUCTS_DRAG_TYPE, JSON.stringify(props.ticked.map((p) => p.id)))}
        >
          <strong>{t('families.selection', { count: props.ticked.length })}</strong>
          <div className="muted small">{t('families.selectionHint')}</div>
          <select aria-label={t('families.destination')} value={destination} onChange={(e) => setDestination(e.target.value)}>
            <option value="">{t('families.destination')}</option>
            {order.filter(isLiveFamily).map((f) => (
              <option key={f.id} value={f.id}>
                {f.parentId ? '— ' : ''}
                {familyLabel(f.name, t)}
              </option>
            ))}
          </select>
          <button type="button" disabled={!destination} onClick={() => props.onMoveTicked(destination)}>
            {t('families.moveSelection')}
          </button>
        </div>
      )}
      <button type="button" className="quiet" onClick={props.onManage}>
        {t('families.manage')}
      </button>
    </aside>
  );
}
