// The families beside the article list: selecting one filters the list to it
// and its sub-families; families are dragged to reorder or nest them, and
// ticked articles are dragged (or sent) onto a family.
import { useEffect, useMemo, useRef, useState } from 'react';
import type { Product } from '../data/catalog_types';
import { useT } from '../i18n/LanguageProvider';
import { useToast } from '../shell/Toasts';
import { applyFamilyDrop } from './family_actions';
import { branchOf, dropPositionAt, isLiveFamily, type DropPosition, type ProductFamily } from './family_rules';
import { catalogueStats } from './product_rules';

export const PRODUCTS_DRAG_TYPE = 'application/x-kr-products';
const DRAG_START_PX = 5;

interface Props {
  order: readonly ProductFamily[];
  products: readonly Product[];
  selectedFamily: string | null;
  onSelect(id: string | null): void;
  ticked: readonly Product[];
  onMoveTicked(familyId: string): void;
  onManage(): void;
}

interface Drag {
  id: string;
  x: number;
  y: number;
  active: boolean;
  target?: string;
  position?: DropPosition;
}

export function FamiliesPanel(props: Props) {
  const { t, formats } = useT();
  const toast = useToast();
  const { order, products } = props;
  const [drag, setDrag] = useState<Drag | null>(null);
  const [productsOver, setProductsOver] = useState<string | null>(null);
  const [destination, setDestination] = useState('');
  const dragRef = useRef<Drag | null>(null);
  dragRef.current = drag;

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

  useEffect(() => {
    if (!drag) return;
    const move = (e: PointerEvent) => {
      const d = dragRef.current;
      if (!d) return;
      const active = d.active || Math.hypot(e.clientX - d.x, e.clientY - d.y) >= DRAG_START_PX;
      let target: string | undefined;
      let position: DropPosition | undefined;
      const el = (document.elementFromPoint(e.clientX, e.clientY) as HTMLElement | null)?.closest<HTMLElement>('[data-family-drop]');
      if (active && el) {
        const r = el.getBoundingClientRect();
        target = el.dataset.familyDrop;
        position = dropPositionAt(r.height > 0 ? (e.clientY - r.top) / r.height : 0.5);
      }
      setDrag({ ...d, active, target, position });
    };
    const up = () => {
      const d = dragRef.current;
      setDrag(null);
      if (d?.active && d.target && d.position) void applyFamilyDrop(order, d.id, d.target, d.position, t, toast);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    return () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
  }, [drag !== null, order, t, toast]); // eslint-disable-line react-hooks/exhaustive-deps

  const nameOf = (id: string | undefined) => order.find((f) => f.id === id)?.name ?? '';
  const live = drag?.active
    ? drag.target && drag.position
      ? t(`families.release.${drag.position}`, { name: nameOf(drag.id), target: nameOf(drag.target) })
      : t('families.guideHover')
    : productsOver
      ? t('families.release.products', { count: props.ticked.length, target: nameOf(productsOver) })
      : null;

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
            className={`family-row${f.parentId ? ' sub' : ''}${props.selectedFamily === f.id ? ' selected' : ''}${
              drag?.active && drag.target === f.id ? ` drop-${drag.position}` : ''
            }${productsOver === f.id ? ' drop-inside' : ''}`}
            style={{ borderInlineStartColor: f.color ?? undefined }}
            onPointerDown={(e) => {
              if (e.button !== 0) return;
              setDrag({ id: f.id, x: e.clientX, y: e.clientY, active: false });
            }}
            onClick={() => !dragRef.current?.active && props.onSelect(f.id)}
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
            <span className="family-name">{f.name}</span>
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
                {f.name}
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
