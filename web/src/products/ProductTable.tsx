// The article list: a windowed table (rows are 38 px high, only the visible
// ones are drawn), sortable headers, tick boxes, a menu per row and editing
// in place of the name, code, family, stock, cost and price cells.
import { familyLabel } from './family_rules';
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import type { Product } from '../data/catalog_types';
import { unitLabel } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import { isLiveFamily, type ProductFamily } from './family_rules';
import type { LayoutEntry, SortState } from './list_columns';
import { COLUMN_BY_ID } from './product_columns';
import { articleState, isService, marginOf, primaryCode } from './product_rules';
import { QUICK_FIELDS, quickEditable, type QuickField } from './quick_edit';
import { useDismiss } from './use_dismiss';

export const ROW_HEIGHT = 38;
const OVERSCAN = 8;
const MENU_HEIGHT = 240;
const MENU_WIDTH = 210;

export interface RowActions {
  open(p: Product): void;
  duplicate(p: Product): void;
  toggleActive(p: Product): void;
  toggleScale(p: Product): void;
  move(p: Product): void;
  remove(p: Product): void;
  /** Build or take apart a composite (only offered for articles with a recipe). */
  assemble?(p: Product): void;
  isComposite?(p: Product): boolean;
  analyse?(p: Product): void;
}

interface Props {
  rows: readonly Product[];
  layout: readonly LayoutEntry[];
  sort: SortState;
  onSort(column: string): void;
  selected: ReadonlySet<string>;
  onTick(id: string): void;
  onTickAll(): void;
  families: readonly ProductFamily[];
  /** Answers true when the edit is done (saved or unchanged), false to reopen the cell. */
  onQuickCommit(p: Product, field: QuickField, typed: string): Promise<boolean>;
  actions: RowActions;
  onColumnDrop(id: string, before: string): void;
  onColumnStep(id: string, step: -1 | 1): void;
  /** Widens `id` by `delta` pixels (negative narrows it), at the expense of its right neighbour. */
  onColumnResize(id: string, delta: number): void;
}

interface Editing {
  id: string;
  field: QuickField;
  value: string;
}

const isQuick = (id: string): id is QuickField => (QUICK_FIELDS as readonly string[]).includes(id);

export function ProductTable(props: Props) {
  const { t, formats, language } = useT();
  const { rows, layout, sort } = props;
  // The guided tutorial points at the first composite of the list only.
  const firstComposite = useMemo(() => rows.find((p) => props.actions.isComposite?.(p))?.id, [rows, props.actions]);
  const scroller = useRef<HTMLDivElement>(null);
  const [top, setTop] = useState(0);
  const [height, setHeight] = useState(600);
  const [editing, setEditing] = useState<Editing | null>(null);
  const [menu, setMenu] = useState<{ id: string; top: number; left: number } | null>(null);
  const busy = useRef(false);
  const menuBox = useRef<HTMLDivElement>(null);
  useDismiss(menu !== null, useCallback(() => setMenu(null), []), menuBox);

  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const measure = () => setHeight(el.clientHeight || 600);
    measure();
    const ro = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(measure) : undefined;
    ro?.observe(el);
    return () => ro?.disconnect();
  }, []);

  const columns = layout.filter((c) => c.visible);
  const template = columns.map((c) => (c.id === 'name' ? 'minmax(180px, 1fr)' : `${c.width ?? COLUMN_BY_ID.get(c.id)?.width ?? 80}px`)).join(' ');
  const gridTemplate = `36px ${template} 40px`;

  const first = Math.max(0, Math.floor(top / ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(rows.length, Math.ceil((top + height) / ROW_HEIGHT) + OVERSCAN);

  const editableCells = useMemo(() => columns.filter((c) => isQuick(c.id)).map((c) => c.id as QuickField), [columns]);

  const startEdit = (p: Product, field: QuickField) => {
    if (!quickEditable(p, field, false)) return;
    const value =
      field === 'barcode' ? primaryCode(p) : field === 'category' ? (p.familyId ?? '') : field === 'name' ? p.name : String(p[field]);
    setEditing({ id: p.id, field, value });
  };

  /** The editable cell after (or before) the current one, row after row. */
  const neighbour = (p: Product, field: QuickField, step: 1 | -1): { p: Product; field: QuickField } | null => {
    let r = rows.indexOf(p);
    let c = editableCells.indexOf(field);
    for (let guard = 0; guard < editableCells.length * 3 + 3; guard += 1) {
      c += step;
      if (c >= editableCells.length) {
        c = 0;
        r += 1;
      } else if (c < 0) {
        c = editableCells.length - 1;
        r -= 1;
      }
      if (r < 0 || r >= rows.length) return null;
      if (quickEditable(rows[r], editableCells[c], false)) return { p: rows[r], field: editableCells[c] };
    }
    return null;
  };

  const commit = async (p: Product, how: 'enter' | 'blur' | 'next' | 'prev', value?: string) => {
    if (!editing || busy.current) return;
    const current = { ...editing, value: value ?? editing.value };
    busy.current = true;
    setEditing(null);
    let ok = true;
    try {
      ok = await props.onQuickCommit(p, current.field, current.value);
    } finally {
      busy.current = false;
    }
    if (!ok) {
      if (how !== 'blur') setEditing(current);
      return;
    }
    if (how === 'next' || how === 'prev') {
      const n = neighbour(p, current.field, how === 'next' ? 1 : -1);
      if (n) startEdit(n.p, n.field);
    }
  };

  const onEditKey = (e: KeyboardEvent, p: Product) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      void commit(p, 'enter');
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      setEditing(null);
    } else if (e.key === 'Tab') {
      e.preventDefault();
      void commit(p, e.shiftKey ? 'prev' : 'next');
    }
  };

  const display = (p: Product, id: string): ReactNode => {
    const service = isService(p);
    switch (id) {
      case 'state': {
        const st = articleState(p);
        return <span className={`state-dot state-${st}`} title={t(`products.state.${st}`)} aria-label={t(`products.state.${st}`)} />;
      }
      case 'barcode':
        return <span className="mono">{primaryCode(p)}</span>;
      case 'name':
        return (
          <>
            {p.name}
            {props.actions.isComposite?.(p) && (
              <span className="pill" data-tour={p.id === firstComposite ? 'composition.badge' : undefined}>
                {t('products.row.composite')}
              </span>
            )}
            {!p.isActive && <span className="pill inactive-pill">{t('products.row.inactive')}</span>}
          </>
        );
      case 'category':
        return familyLabel(p.category, t);
      case 'stock':
        return service ? '—' : formats.quantity(p.stock);
      case 'cost':
      case 'price':
        return formats.amount(p[id]);
      case 'margin': {
        const m = p.price > 0 ? marginOf(p) : null;
        return m === null ? '' : formats.percentText(m);
      }
      case 'unit':
        return unitLabel(p.unit ?? '', language);
      case 'plu':
        return p.plu;
      case 'buyValue':
        return service ? '' : formats.amount(Math.max(0, p.stock) * p.cost);
      case 'sellValue':
        return service ? '' : formats.amount(Math.max(0, p.stock) * p.price);
      case 'brand':
        return p.brand;
      case 'supplier':
        return p.supplier;
      case 'minStock':
        return p.minStock > 0 ? formats.quantity(p.minStock) : '';
      case 'sku':
        return p.sku ?? '';
      default:
        return '';
    }
  };

  const editor = (p: Product, e: Editing) => {
    if (e.field === 'category') {
      return (
        <select
          autoFocus
          aria-label={t('products.col.category')}
          value={e.value}
          onChange={(ev) => void commit(p, 'enter', ev.target.value)}
          onKeyDown={(ev) => onEditKey(ev, p)}
          onBlur={() => setEditing((cur) => (cur && cur.id === p.id && cur.field === 'category' ? null : cur))}
        >
          {!props.families.some((f) => f.id === e.value) && <option value={e.value}>{familyLabel(p.category, t)}</option>}
          {props.families.filter(isLiveFamily).map((f) => (
            <option key={f.id} value={f.id}>
              {f.parentId ? '  ' : ''}
              {familyLabel(f.name, t)}
            </option>
          ))}
        </select>
      );
    }
    return (
      <input
        autoFocus
        className="cell-input"
        aria-label={t(`products.col.${e.field}`)}
        value={e.value}
        onFocus={(ev) => ev.target.select()}
        onChange={(ev) => setEditing({ ...e, value: ev.target.value })}
        onKeyDown={(ev) => onEditKey(ev, p)}
        onBlur={() => void commit(p, 'blur')}
      />
    );
  };

  const onRowKey = (e: KeyboardEvent<HTMLDivElement>, p: Product, index: number) => {
    if (e.target !== e.currentTarget) return;
    const focusRow = (i: number) => {
      const el = scroller.current;
      if (!el || i < 0 || i >= rows.length) return;
      el.scrollTop = Math.min(Math.max(el.scrollTop, (i + 1) * ROW_HEIGHT - el.clientHeight), i * ROW_HEIGHT);
      requestAnimationFrame(() => el.querySelector<HTMLElement>(`[data-row-index="${i}"]`)?.focus());
    };
    const page = Math.max(1, Math.floor((scroller.current?.clientHeight ?? ROW_HEIGHT) / ROW_HEIGHT) - 1);
    const moves: Record<string, number> = { ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page };
    if (e.key in moves) {
      e.preventDefault();
      focusRow(Math.max(0, Math.min(rows.length - 1, index + moves[e.key])));
    } else if (e.key === 'Home' || e.key === 'End') {
      e.preventDefault();
      focusRow(e.key === 'Home' ? 0 : rows.length - 1);
    } else if (e.key === 'Enter') {
      e.preventDefault();
      props.actions.open(p);
    } else if (e.key === ' ') {
      e.preventDefault();
      props.onTick(p.id);
    } else if (e.key === 'Delete') {
      e.preventDefault();
      props.actions.remove(p);
    }
  };

  const allTicked = rows.length > 0 && rows.every((p) => props.selected.has(p.id));

  return (
    <div className="product-table" role="table" aria-rowcount={rows.length}>
      <div className="product-row product-head" role="row" style={{ gridTemplateColumns: gridTemplate }}>
        <span role="columnheader">
          <input type="checkbox" aria-label={t('products.bulk.tickAll')} checked={allTicked} onChange={props.onTickAll} />
        </span>
        {columns.map((c) => {
          const d = COLUMN_BY_ID.get(c.id)!;
          const sorted = sort.column === c.id;
          return (
            <span
              key={c.id}
              role="columnheader"
              aria-sort={sorted ? (sort.dir === 'asc' ? 'ascending' : 'descending') : 'none'}
              className={d.right ? 'right' : undefined}
              draggable
              onDragStart={(e) => e.dataTransfer.setData('text/x-kr-product-column', c.id)}
              onDragOver={(e) => {
                if (e.dataTransfer.types.includes('text/x-kr-product-column')) e.preventDefault();
              }}
              onDrop={(e) => {
                const id = e.dataTransfer.getData('text/x-kr-product-column');
                if (id && id !== c.id) props.onColumnDrop(id, c.id);
              }}
            >
              <button
                type="button"
                className="head-button"
                data-column={c.id}
                title={c.id === 'state' ? undefined : t(d.labelKey)}
                onClick={() => props.onSort(c.id)}
                onKeyDown={(e) => {
                  // The header is the column's grip: Left/Right move the column.
                  if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
                  e.preventDefault();
                  const ltr = getComputedStyle(e.currentTarget).direction !== 'rtl';
                  props.onColumnStep(c.id, (e.key === 'ArrowRight') === ltr ? 1 : -1);
                }}
              >
                {c.id === 'state' ? '' : t(d.labelKey)}
                {sorted && <span aria-hidden>{sort.dir === 'asc' ? ' ▲' : ' ▼'}</span>}
              </button>
              {c.id !== 'name' && (
                <span
                  role="separator"
                  aria-orientation="vertical"
                  aria-label={t('columns.resize', { name: t(d.labelKey) })}
                  className="col-resize"
                  onPointerDown={(e) => {
                    e.preventDefault();
                    e.stopPropagation();
                    let x = e.clientX;
                    const move = (ev: PointerEvent) => {
                      const delta = ev.clientX - x;
                      if (delta === 0) return;
                      x = ev.clientX;
                      props.onColumnResize(c.id, delta);
                    };
                    const up = () => {
                      window.removeEventListener('pointermove', move);
                      window.removeEventListener('pointerup', up);
                    };
                    window.addEventListener('pointermove', move);
                    window.addEventListener('pointerup', up);
                  }}
                />
              )}
            </span>
          );
        })}
        <span role="columnheader" />
      </div>
      <div className="product-scroll" ref={scroller} onScroll={(e) => setTop(e.currentTarget.scrollTop)}>
        <div style={{ height: rows.length * ROW_HEIGHT, position: 'relative' }}>
          {rows.slice(first, last).map((p, k) => {
            const index = first + k;
            return (
              <div
                key={p.id}
                role="row"
                tabIndex={0}
                data-row-index={index}
                data-product-id={p.id}
                className={`product-row${props.selected.has(p.id) ? ' ticked' : ''}${p.isActive ? '' : ' inactive'}`}
                style={{ gridTemplateColumns: gridTemplate, position: 'absolute', top: index * ROW_HEIGHT, left: 0, right: 0 }}
                onKeyDown={(e) => onRowKey(e, p, index)}
                onDoubleClick={() => props.actions.open(p)}
              >
                <span role="cell">
                  <input
                    type="checkbox"
                    aria-label={t('products.row.tick', { name: p.name })}
                    checked={props.selected.has(p.id)}
                    onChange={() => props.onTick(p.id)}
                  />
                </span>
                {columns.map((c) => {
                  const d = COLUMN_BY_ID.get(c.id)!;
                  const e = editing && editing.id === p.id && editing.field === c.id ? editing : null;
                  const quick = isQuick(c.id) && quickEditable(p, c.id, false);
                  return (
                    <span
                      key={c.id}
                      role="cell"
                      data-col={c.id}
                      className={`${d.right ? 'right' : ''}${quick ? ' quick' : ''}`}
                      onClick={(ev) => {
                        if (!quick || e) return;
                        ev.stopPropagation();
                        startEdit(p, c.id as QuickField);
                      }}
                    >
                      {e ? editor(p, e) : display(p, c.id)}
                    </span>
                  );
                })}
                <span role="cell" className="row-menu-cell">
                  <button
                    type="button"
                    className="quiet row-menu-button"
                    aria-label={t('products.row.menu', { name: p.name })}
                    data-tour={p.id === firstComposite ? 'composition.build' : undefined}
                    aria-haspopup="menu"
                    aria-expanded={menu?.id === p.id}
                    onClick={(ev) => {
                      if (menu?.id === p.id) return setMenu(null);
                      // Fixed to the window, so the list's scrolling box never clips it.
                      const r = ev.currentTarget.getBoundingClientRect();
                      const below = r.bottom + MENU_HEIGHT < window.innerHeight;
                      setMenu({ id: p.id, top: below ? r.bottom : r.top - MENU_HEIGHT, left: Math.max(0, r.right - MENU_WIDTH) });
                    }}
                  >
                    ⋯
                  </button>
                  {menu?.id === p.id && (
                    <div
                      ref={menuBox}
                      role="menu"
                      className="row-menu"
                      style={{ position: 'fixed', top: menu.top, left: menu.left, width: MENU_WIDTH }}
                      onMouseLeave={() => setMenu(null)}
                    >
                      {(
                        [
                          ['products.row.edit', () => props.actions.open(p)],
                          ...(props.actions.analyse ? ([['analysis.open', () => props.actions.analyse?.(p)]] as const) : []),
                          ['products.row.duplicate', () => props.actions.duplicate(p)],
                          [p.isActive ? 'products.row.deactivate' : 'products.row.activate', () => props.actions.toggleActive(p)],
                          [p.scaleEnabled ? 'products.row.scaleOff' : 'products.row.scaleOn', () => props.actions.toggleScale(p)],
                          ['products.row.move', () => props.actions.move(p)],
                          ...(props.actions.isComposite?.(p) ? ([['stock.asm.open', () => props.actions.assemble?.(p)]] as const) : []),
                          ['products.row.delete', () => props.actions.remove(p)],
                        ] as const
                      ).map(([key, run]) => (
                        <button
                          key={key}
                          type="button"
                          role="menuitem"
                          onClick={() => {
                            setMenu(null);
                            run();
                          }}
                        >
                          {t(key)}
                        </button>
                      ))}
                    </div>
                  )}
                </span>
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}
