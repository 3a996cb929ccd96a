// The "Clavier" tab: the scale's keys, each with its article, and the ways
// to lay them out — drag and drop, a chosen key, several articles from one
// key onward, everything at once, and clearing or taking several keys off.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type PointerEvent as ReactPointerEvent } from 'react';
import type { Product } from '../data/catalog_types';
import { useT } from '../i18n/LanguageProvider';
import { autoScrollStep, clearKeys, edgeNear, offTheScale, placeAll, placeFrom, sortedToPlace, targetEffect, TO_PLACE_SORTS, type ToPlaceSort } from './keypad_rules';
import { articlesToPlace, placeOnKey } from './scale_network_rules';
import {
  KEYPAD_BOUNDS,
  KEYPAD_MAX_KEYS,
  KEYPAD_PRESETS,
  keypadCells,
  keysBeyond,
  presetOf,
  resizedKeypad,
  weighedOffTheScale,
  type KeypadSize,
} from './scale_screen_rules';

/** Saves the changed articles; answers whether all were saved. */
export type SaveKeys = (changed: Product[], placedToast: boolean) => Promise<boolean>;

type Drag = { ids: string[]; fromKey: number | null; x: number; y: number; active: boolean };

// A press becomes a drag once the pointer has moved this far, so that a
// click stays a click.
const DRAG_START_PX = 5;

/** Where the pointer is over: a key, the list of articles to place, or nothing. */
function dropTargetAt(x: number, y: number): number | 'list' | null {
  const el = document.elementFromPoint(x, y) as HTMLElement | null;
  const cell = el?.closest<HTMLElement>('[data-key]');
  if (cell) return Number(cell.dataset.key);
  return el?.closest('[data-keypad-list]') ? 'list' : null;
}

/** A count with a button for one less and one more, within its bounds. */
function Stepper({ label, value, testId, less, more, min, max, onStep }: { label: string; value: number; testId: string; less: string; more: string; min: number; max: number; onStep: (delta: -1 | 1) => void }) {
  return (
    <span className="keypad-size-group">
      <span>{label}</span>
      <button type="button" className="quiet" aria-label={less} title={less} disabled={value <= min} onClick={() => onStep(-1)}>
        −
      </button>
      <strong data-testid={testId}>{value}</strong>
      <button type="button" className="quiet" aria-label={more} title={more} disabled={value >= max} onClick={() => onStep(1)}>
        +
      </button>
    </span>
  );
}

/** The grid's size: a column or a row more or less, or a preset; saved as it changes. */
function KeypadSizeBar({ size, onResize }: { size: KeypadSize; onResize: (size: KeypadSize) => void }) {
  const { t } = useT();
  const { cols, rows } = KEYPAD_BOUNDS;
  const step = (dc: number, dr: number) => onResize(resizedKeypad(size, dc, dr));
  const preset = presetOf(size);
  return (
    <div className="stock-row keypad-size" data-testid="keypad-size" role="group" aria-label={t('scales.keypad.size')}>
      <Stepper label={t('scales.keypad.cols')} value={size.cols} testId="keypad-cols" less={t('scales.keypad.removeCol')} more={t('scales.keypad.addCol')}
        min={cols.min} max={cols.max} onStep={(d) => step(d, 0)} />
      <Stepper label={t('scales.keypad.rows')} value={size.rows} testId="keypad-rows" less={t('scales.keypad.removeRow')} more={t('scales.keypad.addRow')}
        min={rows.min} max={rows.max} onStep={(d) => step(0, d)} />
      <label className="keypad-size-group">
        <span>{t('scales.keypad.preset')}</span>
        <select
          value={preset}
          onChange={(e) => {
            const chosen = KEYPAD_PRESETS.find((p) => p.id === e.target.value);
            if (chosen) onResize({ cols: chosen.cols, rows: chosen.rows });
          }}
        >
          {KEYPAD_PRESETS.map((p) => (
            <option key={p.id} value={p.id}>
              {t('scales.keypad.presetSize', { name: p.name, cols: p.cols, rows: p.rows })}
            </option>
          ))}
          {preset === 'custom' && <option value="custom">{t('scales.keypad.custom', { cols: size.cols, rows: size.rows })}</option>}
        </select>
      </label>
    </div>
  );
}

export function KeypadTab({
  products,
  size,
  onResize,
  save,
  notify,
}: {
  products: readonly Product[];
  size: KeypadSize;
  onResize: (size: KeypadSize) => void;
  save: SaveKeys;
  notify: (text: string) => void;
}) {
  const { t } = useT();
  const { cols, rows } = size;
  const { cells } = useMemo(() => keypadCells(products, cols, rows), [products, cols, rows]);
  const beyond = useMemo(() => keysBeyond(products, size), [products, size]);
  const offScale = useMemo(() => weighedOffTheScale(products), [products]);
  const lastKey = cols * rows;
  const [sortBy, setSortBy] = useState<ToPlaceSort>('name');
  const toPlace = useMemo(() => articlesToPlace(products), [products]);
  const [query, setQuery] = useState('');
  const [mover, setMover] = useState<string | null>(null);
  const [ticked, setTicked] = useState<Set<string>>(new Set());
  const [selected, setSelected] = useState<Set<number>>(new Set());
  const [drag, setDrag] = useState<Drag | null>(null);
  const [over, setOver] = useState<number | null>(null);

  const nameOf = (id: string) => products.find((p) => p.id === id)?.name ?? '';
  const q = query.trim().toLowerCase();
  const found = q === '' ? toPlace : toPlace.filter((p) => p.name.toLowerCase().includes(q) || (p.category ?? '').toLowerCase().includes(q));
  const listed = useMemo(() => sortedToPlace(found, sortBy), [found, sortBy]);
  const occupied = cells.filter((c) => c.articles.length > 0).map((c) => c.key);

  const reset = () => {
    setMover(null);
    setTicked(new Set());
    setSelected(new Set());
  };

  /** Several articles from `key` onward; says so when the grid's end is reached first. */
  const placeSeveral = async (ids: string[], key: number) => {
    const { changed, left } = placeFrom(products, ids, key, lastKey);
    reset();
    if (left > 0) notify(t('scalesNet.onlyFree', { count: ids.length - left }));
    if (changed.length) await save(changed, true);
  };
  const placeOne = async (id: string, key: number) => {
    reset();
    const changed = placeOnKey(products, id, key);
    if (changed.length) await save(changed, true);
  };

  const onKeyClick = (key: number, articles: Product[]) => {
    if (swallowClick.current) return;
    if (mover) return void placeOne(mover, key);
    if (ticked.size > 0) return void placeSeveral([...ticked], key);
    if (articles.length === 0) return;
    setSelected((s) => {
      const next = new Set(s);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });
  };

  const onGridKeyDown = (e: KeyboardEvent) => {
    if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'a') {
      e.preventDefault();
      setSelected(new Set(occupied));
    } else if (e.key === 'Escape') {
      reset();
    }
  };

  // Pointer drags: from a key or from the list, onto a key or back to the list.
  const dragRef = useRef<Drag | null>(null);
  dragRef.current = drag;
  const swallowClick = useRef(false);
  const dragging = drag !== null;
  const pressed = (e: ReactPointerEvent, ids: string[], fromKey: number | null) => {
    if (e.button !== 0) return;
    setDrag({ ids, fromKey, x: e.clientX, y: e.clientY, active: false });
  };
  const gridRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!dragging) return;
    // Where the pointer is, and since when it rests near an edge of the keys
    // in sight: a grid taller than the window scrolls under a drag held there.
    const pointer = { x: 0, y: 0, edge: 0 as -1 | 0 | 1, since: null as number | null };
    const scroller = () => gridRef.current?.closest<HTMLElement>('.management-frame') ?? document.scrollingElement;
    // The band of keys in sight: the grid within its scrolling frame, less
    // what the frame keeps clear at its bottom for the dock over it.
    const visibleBand = () => {
      const el = scroller();
      const grid = gridRef.current?.getBoundingClientRect();
      const frame = el?.getBoundingClientRect();
      const covered = el ? parseFloat(getComputedStyle(el).scrollPaddingBottom) || 0 : 0;
      const top = Math.max(grid?.top ?? 0, frame && frame.top > 0 ? frame.top : 0, 0);
      const bottom = Math.min(grid?.bottom ?? window.innerHeight, (frame?.bottom ?? window.innerHeight) - covered, window.innerHeight - covered);
      return { top, bottom };
    };
    let frame = 0;
    const tick = () => {
      frame = requestAnimationFrame(tick);
      if (!dragRef.current?.active || pointer.edge === 0) return;
      const step = autoScrollStep(pointer.edge, pointer.since, performance.now());
      if (step === 0) return;
      scroller()?.scrollBy(0, step);
      const target = dropTargetAt(pointer.x, pointer.y);
      setOver(typeof target === 'number' ? target : null);
    };
    frame = requestAnimationFrame(tick);
    const move = (e: PointerEvent) => {
      const d = dragRef.current;
      if (!d) return;
      const active = d.active || Math.hypot(e.clientX - d.x, e.clientY - d.y) >= DRAG_START_PX;
      if (active !== d.active) setDrag({ ...d, active });
      const target = active ? dropTargetAt(e.clientX, e.clientY) : null;
      setOver(typeof target === 'number' ? target : null);
      const band = visibleBand();
      const edge = active ? edgeNear(e.clientY, band.top, band.bottom) : 0;
      if (edge !== pointer.edge) pointer.since = edge === 0 ? null : performance.now();
      Object.assign(pointer, { x: e.clientX, y: e.clientY, edge });
    };
    const up = (e: PointerEvent) => {
      const d = dragRef.current;
      setDrag(null);
      setOver(null);
      if (!d?.active) return;
      swallowClick.current = true;
      setTimeout(() => (swallowClick.current = false), 0);
      const target = dropTargetAt(e.clientX, e.clientY);
      if (typeof target === 'number') {
        if (d.ids.length === 1) void placeOne(d.ids[0], target);
        else void placeSeveral(d.ids, target);
      } else if (target === 'list' && d.fromKey !== null) {
        // A key dragged back to the list is freed.
        void save(clearKeys(products, new Set([d.fromKey])), false);
      }
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [dragging]);

  // What a key would do with the article moved or dragged onto it.
  const hintOn = (key: number): string | null => {
    const active = drag?.active ? drag : null;
    const ids = active?.ids ?? (mover ? [mover] : ticked.size > 0 ? [...ticked] : []);
    if (ids.length === 0 || (active && over !== key)) return null;
    if (ids.length > 1) return t('scalesNet.fromKey', { slot: key });
    const effect = targetEffect(products, ids[0], key);
    if (!effect) return active ? t('scalesNet.placeHere', { name: nameOf(ids[0]) }) : null;
    return effect.kind === 'swap' ? t('scalesNet.swapWith', { name: effect.name }) : t('scalesNet.replaces', { name: effect.name });
  };

  const chosen = [...selected];
  const single = chosen.length === 1 ? cells[chosen[0] - 1]?.articles[0] : undefined;

  return (
    <div className="stock-panel keypad-tab">
      <KeypadSizeBar size={size} onResize={onResize} />
      <div className="stock-row" data-testid="keypad-actions">
        {mover && <span>{t('scalesNet.placeHere', { name: nameOf(mover) })}</span>}
        {ticked.size > 0 && !mover && <span>{t('scalesNet.pickStart', { count: ticked.size })}</span>}
        {single && !mover && (
          <button type="button" onClick={() => setMover(single.id)}>
            {t('scalesNet.pickKey')}
          </button>
        )}
        {chosen.length > 0 && (
          <>
            <button type="button" onClick={() => void save(clearKeys(products, selected), false).then(reset)}>
              {chosen.length === 1 ? t('scalesNet.clearKey') : t('scalesNet.clearKeys', { count: chosen.length })}
            </button>
            <button type="button" onClick={() => void save(offTheScale(products, selected), false).then(reset)}>
              {t('scalesNet.offScale')}
            </button>
          </>
        )}
        {(mover || ticked.size > 0 || chosen.length > 0) && (
          <button type="button" className="quiet" onClick={reset}>
            {t('common.cancel')}
          </button>
        )}
      </div>
      <div className="keypad-layout" style={{ display: 'flex', gap: 12, alignItems: 'flex-start' }}>
        <div style={{ flex: 1, minWidth: 0 }}>
          <div
            ref={gridRef}
            className="scale-keypad"
            data-testid="keypad"
            tabIndex={0}
            onKeyDown={onGridKeyDown}
            style={{ display: 'grid', gridTemplateColumns: `repeat(${cols}, minmax(0, 1fr))`, gap: 4 }}
          >
            {cells.map((c) => {
              const hint = hintOn(c.key);
              const one = c.articles.length === 1 ? c.articles[0] : undefined;
              return (
                <div
                  key={c.key}
                  role="button"
                  tabIndex={-1}
                  aria-pressed={selected.has(c.key)}
                  onPointerDown={one ? (e) => pressed(e, [one.id], c.key) : undefined}
                  title={hint ?? t('scalesNet.pickKey')}
                  onClick={() => onKeyClick(c.key, c.articles)}
                  className={`key-cell${c.articles.length > 1 ? ' error' : ''}${selected.has(c.key) || (one && one.id === mover) ? ' selected' : ''}`}
                  data-key={c.key}
                  style={{ border: '1px solid var(--border)', borderRadius: 6, padding: 4, minHeight: 40, fontSize: '0.8em', overflow: 'hidden', userSelect: 'none', touchAction: 'none', outline: over === c.key ? '2px solid var(--primary)' : undefined }}
                >
                  <strong>{c.key}</strong>{' '}
                  {c.articles.length === 0 ? <span className="muted">{t('scales.key.free')}</span> : one ? one.name : t('scales.key.several', { count: c.articles.length })}
                  {hint && (
                    <span className="small muted" data-testid="key-hint">
                      {' '}
                      {hint}
                    </span>
                  )}
                </div>
              );
            })}
          </div>
          {beyond.enlargeable > 0 && (
            <p className="muted" data-testid="keys-beyond">
              {t('scales.key.beyond', { count: beyond.enlargeable })}
            </p>
          )}
          {beyond.unreachable > 0 && (
            <p className="muted" data-testid="keys-beyond-max">
              {t('scales.key.beyondMax', { count: beyond.unreachable, max: KEYPAD_MAX_KEYS })}
            </p>
          )}
        </div>
        {/* Beside the keys, so that an article is dragged onto any key without scrolling. */}
        <aside data-keypad-list="" data-testid="scale-to-place-zone" style={{ width: 220, flex: 'none', maxHeight: '70vh', overflowY: 'auto' }}>
          <div className="stock-row">
            <h3 className="grow">{t('scalesNet.toPlace')}</h3>
            {toPlace.length > 0 && (
              <button type="button" onClick={() => void save(placeAll(products, toPlace), true).then(reset)}>
                {t('scalesNet.placeAll', { count: toPlace.length })}
              </button>
            )}
          </div>
          {toPlace.length === 0 ? (
            offScale === 0 ? (
              <p className="muted">{t('scalesNet.allPlaced')}</p>
            ) : (
              <>
                <p className="muted">{t('scalesNet.allSentPlaced')}</p>
                <p className="muted small" data-testid="weighed-off-scale">
                  {t('scalesNet.weighedOff', { count: offScale })}
                </p>
              </>
            )
          ) : (
            <>
              <input type="search" aria-label={t('scalesNet.searchPlace')} placeholder={t('scalesNet.searchPlace')} value={query} onChange={(e) => setQuery(e.target.value)} />
              <label className="field inline">
                <span>{t('scalesNet.sortBy')}</span>
                <select value={sortBy} onChange={(e) => setSortBy(e.target.value as ToPlaceSort)}>
                  {TO_PLACE_SORTS.map((k) => (
                    <option key={k} value={k}>
                      {t(`scalesNet.sort.${k}`)}
                    </option>
                  ))}
                </select>
              </label>
              <ul data-testid="scale-to-place" style={{ listStyle: 'none', padding: 0 }}>
                {listed.map((p) => (
                  <li
                    key={p.id}
                    data-testid="to-place"
                  >
                    <label>
                      <input
                        type="checkbox"
                        aria-label={p.name}
                        checked={ticked.has(p.id)}
                        onChange={(e) => {
                          setMover(null);
                          setSelected(new Set());
                          setTicked((s) => {
                            const next = new Set(s);
                            if (e.target.checked) next.add(p.id);
                            else next.delete(p.id);
                            return next;
                          });
                        }}
                      />{' '}
                    </label>
                    <span
                      className="drag-name"
                      data-testid="drag-name"
                      style={{ cursor: 'grab', touchAction: 'none', userSelect: 'none' }}
                      onPointerDown={(e) => pressed(e, ticked.has(p.id) && ticked.size > 1 ? [...ticked] : [p.id], null)}
                    >
                      {p.name}
                    </span>{' '}
                    <button
                      type="button"
                      aria-label={`${p.name} — ${t('scalesNet.pickKey')}`}
                      className={mover === p.id ? 'primary' : 'quiet'}
                      onClick={() => setMover(mover === p.id ? null : p.id)}
                    >
                      {t('scalesNet.pickKey')}
                    </button>
                  </li>
                ))}
              </ul>
            </>
          )}
        </aside>
      </div>
    </div>
  );
}
