// The optional catalogue pane: one entry field over the whole list, ranked
// for the typed words, with facet filters and sortable columns. "12*" typed
// first sets the quantity of the next pick.
import { familyLabel } from '../../products/family_rules';
import { Icon } from '../../components/Icon';
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useT } from '../../i18n/LanguageProvider';
import { catalogueArrived } from '../../products/use_catalogue';
import { useHeldEnter } from './held_enter';
import { catalogueSearch, type Availability, type CatalogueFilters, type CatalogueRow, type CatalogueSort, type CatalogueSortKey } from './catalogue_search';
import { rowLabel, rowPrice, type LookupPick } from './lookup_pick';
import { CATALOGUE_ENTRY_ATTRIBUTE } from './use_till_keyboard';
import './till_input.css';

export const FILTERS_OPEN_KEY = 'register_catalogue_filters_open';
const ROW_HEIGHT = 30;
/** Rows drawn beyond the visible ones on each side, so a scroll never shows a gap. */
const OVERSCAN = 10;

export interface FacetChoice {
  value: string;
  label: string;
}

export interface CataloguePaneProps {
  rows: readonly CatalogueRow[];
  disabled: boolean;
  /** The choices of each facet filter (families by id, brands, suppliers, tags). */
  facets?: { family?: FacetChoice[]; brand?: FacetChoice[]; supplier?: FacetChoice[]; tag?: FacetChoice[] };
  /** A character typed elsewhere on the till, to start the text with. */
  seed?: { char: string; n: number } | null;
  /** Adds `quantity` (the "12*" prefix, else 1) of the picked row; the code is the text when it was a code. */
  onPick: (pick: LookupPick) => void;
  /** A code typed before the catalogue has come, read as a scan (the core is asked for its article). */
  onCode?: (code: string) => void;
}

/** A typed text read as a code while the catalogue is still coming: five digits or more. */
const CODE_SHAPE = /^\d{5,}$/;

const SORT_KEYS: CatalogueSortKey[] = ['name', 'sku', 'family', 'stock', 'price'];
const COLUMN_KEYS: Record<CatalogueSortKey, string> = {
  name: 'tillInput.colProduct',
  sku: 'tillInput.colSku',
  family: 'tillInput.colFamily',
  stock: 'tillInput.colStock',
  price: 'tillInput.colPrice',
};

/** Room beside a figure's column: its end padding and a little slack. */
const CELL_ROOM = '10px';

/**
 * The widest text of the stock and price columns, in characters, over the
 * whole list (not what the text finds, so the columns do not move while one
 * types): their figures are never cut, and the texts take what is left.
 */
function figureChars(rows: readonly CatalogueRow[], formats: { amount(v: unknown): string; quantity(v: unknown): string }) {
  let high = 0;
  let low = 0;
  let stockHigh = 0;
  let stockLow = 0;
  let fractional = false;
  for (const row of rows) {
    const price = rowPrice(row);
    if (price > high) high = price;
    if (price < low) low = price;
    if (row.product.productType === 'service') continue;
    const stock = row.product.stock;
    if (stock > stockHigh) stockHigh = stock;
    if (stock < stockLow) stockLow = stock;
    if (!Number.isInteger(stock)) fractional = true;
  }
  const longest = (...texts: string[]) => Math.max(...texts.map((x) => x.length));
  return {
    price: longest(formats.amount(high), formats.amount(low)),
    // A fractional stock shows up to three decimals after its sign.
    stock: longest(formats.quantity(Math.trunc(stockHigh)), formats.quantity(Math.trunc(stockLow))) + (fractional ? 4 : 0),
  };
}

export default function CataloguePane(props: CataloguePaneProps) {
  const { t, formats, dir } = useT();
  const [text, setText] = useState('');
  const [filters, setFilters] = useState<CatalogueFilters>({});
  const [sort, setSort] = useState<CatalogueSort | null>(null);
  const [highlight, setHighlight] = useState(0);
  const [filtersOpen, setFiltersOpen] = useState(() => localStorage.getItem(FILTERS_OPEN_KEY) === '1');

  useEffect(() => {
    if (props.seed) setText((s) => s + props.seed!.char);
  }, [props.seed]);
  useEffect(() => setHighlight(0), [text, filters, sort]);

  const figures = useMemo(() => figureChars(props.rows, formats), [props.rows, formats]);
  // A figure's column is as wide as its header (with the sort arrow when sorted by it) or its widest figure.
  const figureWidth = (key: 'stock' | 'price') =>
    `calc(${Math.max(t(COLUMN_KEYS[key]).length + (sort?.key === key ? 2 : 0), figures[key])}ch + ${CELL_ROOM})`;
  const result = useMemo(() => catalogueSearch(props.rows, text, filters, sort), [props.rows, text, filters, sort]);
  const shown = result.rows;
  // Only the rows in view are drawn: the pane lists the whole catalogue.
  const table = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 600 });
  useLayoutEffect(() => {
    const box = table.current;
    if (!box || typeof ResizeObserver === 'undefined') return;
    const watch = new ResizeObserver(() => setView({ top: box.scrollTop, height: box.clientHeight || 600 }));
    watch.observe(box);
    return () => watch.disconnect();
  }, []);
  useEffect(() => {
    const box = table.current;
    if (!box) return;
    const rowTop = highlight * ROW_HEIGHT;
    if (rowTop < box.scrollTop) box.scrollTop = rowTop;
    else if (rowTop + 2 * ROW_HEIGHT > box.scrollTop + box.clientHeight) box.scrollTop = rowTop + 2 * ROW_HEIGHT - box.clientHeight;
  }, [highlight]);
  const first = Math.max(0, Math.floor(view.top / ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(shown.length, Math.ceil((view.top + view.height) / ROW_HEIGHT) + OVERSCAN);

  const pick = (row: CatalogueRow | undefined) => {
    if (!row) return;
    const typed = text.trim();
    const code = row.codes.includes(typed) ? typed : undefined;
    props.onPick({ product: row.product, packVariantIndex: row.packVariantIndex, quantity: result.quantity ?? 1, ...(code ? { code } : {}) });
    setText('');
  };

  // Enter on a name before the catalogue has come: it picks the first row
  // found once the catalogue is there.
  const { held: enterHeld, hold: holdEnter, drop: dropEnter } = useHeldEnter(text, () => pick(shown[0]), props.rows);

  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    const move = (to: number) => {
      e.preventDefault();
      if (shown.length > 0) setHighlight(Math.max(0, Math.min(shown.length - 1, to)));
    };
    if (e.key === 'ArrowDown') move(highlight + 1);
    else if (e.key === 'ArrowUp') move(highlight - 1);
    else if (e.key === 'PageDown') move(highlight + 10);
    else if (e.key === 'PageUp') move(highlight - 10);
    else if (e.key === 'Enter') {
      e.preventDefault();
      const row = shown[highlight];
      if (row || catalogueArrived()) pick(row);
      else if (props.onCode && CODE_SHAPE.test(text.trim())) {
        props.onCode(text.trim());
        setText('');
      } else if (text.trim() !== '') holdEnter();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      setText('');
    }
  };

  const toggleSort = (key: CatalogueSortKey) =>
    setSort((s) => (!s || s.key !== key ? { key, direction: 'asc' } : s.direction === 'asc' ? { key, direction: 'desc' } : null));

  const facet = (name: 'familyId' | 'brand' | 'supplier' | 'tag', choices: FacetChoice[] | undefined) =>
    choices && (
      <select
        value={filters[name] === undefined ? 'all' : filters[name] === null ? '\u0000' : String(filters[name])}
        onChange={(e) => {
          const v = e.target.value;
          setFilters((f) => ({ ...f, [name]: v === 'all' ? undefined : v === '\u0000' ? null : v }));
        }}
      >
        <option value="all">{t('tillInput.filterAll')}</option>
        <option value={'\u0000'}>{t('tillInput.filterNone')}</option>
        {choices.map((c) => (
          <option key={c.value} value={c.value}>
            {c.label}
          </option>
        ))}
      </select>
    );

  return (
    <div className="ti-catalogue" dir={dir}>
      <div className="ti-lookup-bar">
        <input
          {...{ [CATALOGUE_ENTRY_ATTRIBUTE]: '' }}
          value={text}
          disabled={props.disabled}
          placeholder={props.disabled ? t('tillInput.closed') : t('tillInput.catalogueEntry')}
          title={t('tillInput.catalogueQuantityHint')}
          onChange={(e) => {
            setText(e.target.value);
            dropEnter();
          }}
          onKeyDown={onKey}
          data-testid="till-catalogue-entry"
        />
        <button
          type="button"
          aria-pressed={filtersOpen}
          onClick={() => {
            localStorage.setItem(FILTERS_OPEN_KEY, filtersOpen ? '0' : '1');
            setFiltersOpen(!filtersOpen);
          }}
        >
          <Icon name="settings" size={16} />
        </button>
      </div>
      {filtersOpen && (
        <div className="ti-filters">
          {facet('familyId', props.facets?.family)}
          {facet('brand', props.facets?.brand)}
          {facet('supplier', props.facets?.supplier)}
          {facet('tag', props.facets?.tag)}
          <select value={filters.availability ?? 'all'} onChange={(e) => setFilters((f) => ({ ...f, availability: e.target.value as Availability }))}>
            <option value="all">{t('tillInput.filterAll')}</option>
            <option value="in-stock">{t('tillInput.inStock')}</option>
            <option value="low">{t('tillInput.lowStock')}</option>
            <option value="out">{t('tillInput.outOfStock')}</option>
          </select>
        </div>
      )}
      <div className="ti-table" ref={table} onScroll={(e) => setView({ top: e.currentTarget.scrollTop, height: e.currentTarget.clientHeight || 600 })}>
        {/* Laid out to the pane's width: the figures keep their room, the
            name takes what the reference and the family leave, and the
            texts end in "…" on their one line. */}
        <table>
          <colgroup>
            <col />
            <col className="ti-col-text" />
            <col className="ti-col-text" />
            <col style={{ width: figureWidth('stock') }} />
            <col style={{ width: figureWidth('price') }} />
          </colgroup>
          <thead>
            <tr>
              {SORT_KEYS.map((k) => (
                <th key={k} title={t(COLUMN_KEYS[k])} onClick={() => toggleSort(k)} aria-sort={sort?.key === k ? (sort.direction === 'asc' ? 'ascending' : 'descending') : 'none'}>
                  {t(COLUMN_KEYS[k])}
                  {sort?.key === k ? (sort.direction === 'asc' ? ' ▲' : ' ▼') : ''}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {first > 0 && <tr style={{ height: first * ROW_HEIGHT }} aria-hidden="true" />}
            {shown.slice(first, last).map((row, k) => {
              const i = first + k;
              return (
                <tr
                  key={`${row.product.id}:${row.packVariantIndex ?? ''}`}
                  style={{ height: ROW_HEIGHT }}
                  aria-selected={i === highlight}
                  onMouseDown={(e) => e.preventDefault()}
                  onClick={() => pick(row)}
                >
                  {/* Each text is cut at its own end: a Latin name in an Arabic pane keeps its start. */}
                  <td dir="auto" title={rowLabel(row)}>{rowLabel(row)}</td>
                  <td dir="auto" title={row.product.sku ?? undefined}>{row.product.sku ?? ''}</td>
                  <td dir="auto" title={familyLabel(row.product.category, t)}>{familyLabel(row.product.category, t)}</td>
                  <td>{row.product.productType === 'service' ? '' : formats.quantity(row.product.stock)}</td>
                  <td>{formats.amount(rowPrice(row))}</td>
                </tr>
              );
            })}
            {last < shown.length && <tr style={{ height: (shown.length - last) * ROW_HEIGHT }} aria-hidden="true" />}
          </tbody>
        </table>
        {result.rows.length === 0 && (
          <div className="ti-empty">{t(catalogueArrived() ? 'tillInput.noResult' : enterHeld ? 'tillInput.loadingEnter' : 'tillInput.loading')}</div>
        )}
      </div>
    </div>
  );
}
