// Quick keys: a page of 20 product buttons, with the page tabs. Pressing a
// key adds its product; in edit mode keys are assigned, cleared and swapped
// by dragging, and pages are added, renamed and deleted.
import { useState } from 'react';
import { useT } from '../../i18n/LanguageProvider';
import type { TillProduct } from '../pricing/types';
import { KEYS_PER_PAGE, keyAt, quickPageName, type QuickKey, type QuickKeyPage } from './quick_keys';
import './till_input.css';

export interface ProductButtonsProps {
  pages: readonly QuickKeyPage[];
  activePageId: string;
  keys: readonly QuickKey[];
  /** The till's list by id; a key whose product is missing shows as such. */
  products: ReadonlyMap<string, TillProduct>;
  /** The layout's quick-key columns (default 4). */
  columns?: number;
  showPictures?: boolean;
  /** Edit mode: clicks assign, drags swap, pages can be managed. */
  editing?: boolean;
  disabled?: boolean;
  /** A key pressed (its product may be missing: the till then plays the error sound). */
  onPress: (key: QuickKey) => void;
  onPageChange: (pageId: string) => void;
  onAssign?: (slot: number) => void;
  onClear?: (slot: number) => void;
  onSwap?: (from: number, to: number) => void;
  onAddPage?: () => void;
  onRenamePage?: (pageId: string, name: string) => void;
  /** The caller asks "Supprimer la page « {name} » et ses raccourcis ?" first. */
  onDeletePage?: (pageId: string) => void;
}

export default function ProductButtons(props: ProductButtonsProps) {
  const { t, formats, dir } = useT();
  const [dragFrom, setDragFrom] = useState<number | null>(null);
  const columns = Math.max(1, props.columns ?? 4);
  const slots = Array.from({ length: KEYS_PER_PAGE }, (_, slot) => slot);
  const page = props.pages.find((p) => p.id === props.activePageId) ?? props.pages[0];
  const pageName = page ? quickPageName(page, t) : '';

  return (
    <div dir={dir}>
      {(props.pages.length > 1 || props.editing) && (
        <div className="ti-pages" role="tablist">
          {props.pages.map((p) => (
            <button key={p.id} type="button" role="tab" aria-pressed={p.id === page?.id} onClick={() => props.onPageChange(p.id)}>
              {quickPageName(p, t)}
            </button>
          ))}
          {props.editing && props.onAddPage && (
            <button type="button" onClick={props.onAddPage}>
              +
            </button>
          )}
          {props.editing && page && props.onRenamePage && (
            <input
              key={page.id}
              defaultValue={pageName}
              aria-label={pageName}
              onBlur={(e) => {
                // Left as shown, the page keeps the name it was made with.
                if (e.target.value !== pageName) props.onRenamePage?.(page.id, e.target.value);
              }}
            />
          )}
          {props.editing && page && props.onDeletePage && props.pages.length > 1 && (
            <button type="button" onClick={() => props.onDeletePage?.(page.id)} aria-label={t('tillInput.deletePage', { name: pageName })}>
              ×
            </button>
          )}
        </div>
      )}
      <div className="ti-keys" style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}>
        {slots.map((slot) => {
          const key = page ? keyAt(props.keys, page.id, slot) : undefined;
          const product = key ? props.products.get(key.productId) : undefined;
          const label = product ? product.shortLabel || product.name : key ? key.productId : t('tillInput.emptyKey');
          return (
            <button
              key={slot}
              type="button"
              className={`ti-key ${key ? '' : 'ti-key-empty'}`}
              disabled={props.disabled || (!key && !props.editing)}
              style={product?.buttonColor ? { borderColor: product.buttonColor } : undefined}
              draggable={!!props.editing && !!key}
              onDragStart={() => setDragFrom(slot)}
              onDragOver={(e) => props.editing && e.preventDefault()}
              onDrop={() => {
                if (dragFrom !== null && dragFrom !== slot) props.onSwap?.(dragFrom, slot);
                setDragFrom(null);
              }}
              onClick={() => {
                if (props.editing) props.onAssign?.(slot);
                else if (key) props.onPress(key);
              }}
              onContextMenu={(e) => {
                if (props.editing && key && props.onClear) {
                  e.preventDefault();
                  props.onClear(slot);
                }
              }}
              title={props.editing && key ? t('tillInput.clearKey') : undefined}
              data-slot={slot}
            >
              {props.showPictures && product?.image ? <img src={product.image} alt="" /> : null}
              <span>{label}</span>
              {product && (
                <small>
                  {key && key.quantity !== 1 ? `${formats.quantity(key.quantity)} × ` : ''}
                  {formats.amount(product.promotionPrice ?? product.price)}
                </small>
              )}
              {slot < 10 && <small className="ti-row-sub">Alt+{(slot + 1) % 10}</small>}
            </button>
          );
        })}
      </div>
    </div>
  );
}
