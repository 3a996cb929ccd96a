// The till's search strip: by name or by code (Tab switches), a short list
// of the first matches or pages of cards, Enter picking the highlighted row.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useT } from '../../i18n/LanguageProvider';
import { catalogueArrived } from '../../products/use_catalogue';
import { useHeldEnter } from './held_enter';
import { codeEntry, type CodeMap } from './code_map';
import { pickOfRow, rowLabel, rowPrice, type LookupPick } from './lookup_pick';
import { CARD, cardPage, searchAll, searchList, type LookupRow, type SearchIndex, type SearchMode } from './search';
import './till_input.css';

export interface ProductLookupProps {
  index: SearchIndex;
  /** Resolves pack barcodes of rows picked in code mode. */
  codeMap: CodeMap | null;
  /** The layout's `searchResults`: "list" (first 8 matches) or "cards" (pages of every match). */
  view: 'list' | 'cards';
  /** While the day or session is not open the field is disabled. */
  disabled: boolean;
  /** The first letter that opened the search. */
  initialText?: string;
  initialMode?: SearchMode;
  autoFocus?: boolean;
  onPick: (pick: LookupPick) => void;
  /**
   * Enter on a typed code, in either mode: the code is resolved as a scan
   * (known codes, scale labels, the unknown-code notice).
   */
  onCode?: (code: string) => void;
  /** Escape on an empty field. */
  onClose?: () => void;
}

/** A typed text read as a code when it matches no article: five digits or more. */
const CODE_SHAPE = /^\d{5,}$/;

export default function ProductLookup(props: ProductLookupProps) {
  const { t, formats, dir } = useT();
  const [text, setText] = useState(props.initialText ?? '');
  const [mode, setMode] = useState<SearchMode>(props.initialMode ?? 'name');
  const [highlight, setHighlight] = useState(0);
  const [page, setPage] = useState(0);
  const [space, setSpace] = useState({ width: 640, height: 360 });
  const field = useRef<HTMLInputElement>(null);
  const cardsBox = useRef<HTMLDivElement>(null);

  const rows = useMemo<LookupRow[]>(
    () => (props.view === 'list' ? searchList(props.index, text, mode) : searchAll(props.index, text, mode)),
    [props.index, props.view, text, mode],
  );
  const grid = cardPage(space.width, space.height);
  const pages = Math.max(1, Math.ceil(rows.length / grid.perPage));
  const shown = props.view === 'list' ? rows : rows.slice(page * grid.perPage, (page + 1) * grid.perPage);

  useEffect(() => {
    setHighlight(0);
    setPage(0);
  }, [text, mode, props.index]);

  useEffect(() => {
    if (props.autoFocus !== false && !props.disabled) field.current?.focus();
  }, [props.autoFocus, props.disabled]);

  useLayoutEffect(() => {
    const box = cardsBox.current;
    if (props.view !== 'cards' || !box || typeof ResizeObserver === 'undefined') return;
    const watch = new ResizeObserver(([entry]) => {
      const r = entry.contentRect;
      if (r.width > 0 && r.height > 0) setSpace({ width: r.width, height: r.height });
    });
    watch.observe(box);
    return () => watch.disconnect();
  }, [props.view]);

  const pick = (row: LookupRow | undefined) => {
    if (row) props.onPick(pickOfRow(row, props.codeMap));
  };
  // Enter on a text that finds nothing before the catalogue has come: it
  // picks the first article found once the catalogue is there.
  const { held: enterHeld, hold: holdEnter, drop: dropEnter } = useHeldEnter(text, () => pick(shown[0]), props.index);

  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    const step = (delta: number) => {
      e.preventDefault();
      if (shown.length > 0) setHighlight((h) => (h + delta + shown.length) % shown.length);
    };
    switch (e.key) {
      case 'Tab':
        e.preventDefault();
        setMode((m) => (m === 'name' ? 'code' : 'name'));
        break;
      case 'ArrowDown':
        step(props.view === 'cards' ? grid.columns : 1);
        break;
      case 'ArrowUp':
        step(props.view === 'cards' ? -grid.columns : -1);
        break;
      case 'ArrowRight':
        if (props.view === 'cards') step(dir === 'rtl' ? -1 : 1);
        break;
      case 'ArrowLeft':
        if (props.view === 'cards') step(dir === 'rtl' ? 1 : -1);
        break;
      case 'PageDown':
        e.preventDefault();
        setPage((p) => Math.min(pages - 1, p + 1));
        break;
      case 'PageUp':
        e.preventDefault();
        setPage((p) => Math.max(0, p - 1));
        break;
      case 'Enter': {
        e.preventDefault();
        const typed = text.trim();
        // A code typed by hand adds its article like a scan, whatever the mode;
        // digits that match no row are read as a code too (a scale label, an unknown code).
        const isCode = props.codeMap !== null && codeEntry(props.codeMap, typed) !== undefined;
        if (props.onCode && (isCode || (shown.length === 0 && CODE_SHAPE.test(typed)))) props.onCode(typed);
        else if (!shown[highlight] && typed !== '' && !catalogueArrived()) holdEnter();
        else pick(shown[highlight]);
        break;
      }
      case 'Escape':
        e.preventDefault();
        if (text !== '') setText('');
        else props.onClose?.();
        break;
    }
  };

  const showEmpty = rows.length === 0 && (text.trim() !== '' || props.view === 'cards');
  const emptyText = catalogueArrived() ? 'tillInput.noResult' : enterHeld ? 'tillInput.loadingEnter' : 'tillInput.loading';
  return (
    <div className="ti-lookup" dir={dir}>
      <div className="ti-lookup-bar">
        <input
          ref={field}
          value={text}
          disabled={props.disabled}
          placeholder={props.disabled ? t('tillInput.closed') : t(mode === 'name' ? 'tillInput.searchByName' : 'tillInput.searchByCode')}
          onChange={(e) => {
            setText(e.target.value);
            dropEnter();
          }}
          onKeyDown={onKey}
          aria-label={t(mode === 'name' ? 'tillInput.searchByName' : 'tillInput.searchByCode')}
          data-testid="till-search"
        />
        <button
          type="button"
          disabled={props.disabled}
          onClick={() => setMode((m) => (m === 'name' ? 'code' : 'name'))}
          aria-pressed={mode === 'code'}
          title={t(mode === 'name' ? 'tillInput.modeToCode' : 'tillInput.modeToName')}
          data-testid="till-search-mode"
        >
          {t(mode === 'name' ? 'tillInput.modeName' : 'tillInput.modeCode')}
        </button>
      </div>
      {props.view === 'list' ? (
        (shown.length > 0 || showEmpty) && (
          <ul className="ti-rows" role="listbox">
            {shown.map((row, i) => (
              <li
                key={`${row.product.id}:${row.packVariantIndex ?? ''}`}
                className={`ti-row ${row.packVariantIndex !== null ? 'ti-pack' : ''}`}
                role="option"
                aria-selected={i === highlight}
                onMouseEnter={() => setHighlight(i)}
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => pick(row)}
              >
                <span>
                  {rowLabel(row)}
                  {row.code && <span className="ti-row-sub"> · {row.code}</span>}
                </span>
                <span>{formats.amountWithCode(rowPrice(row))}</span>
              </li>
            ))}
            {showEmpty && <li className="ti-empty">{t(emptyText)}</li>}
          </ul>
        )
      ) : (
        <>
          <div ref={cardsBox} style={{ flex: 1, minHeight: CARD.height * 2 }}>
            {showEmpty ? (
              <div className="ti-empty">{t(emptyText)}</div>
            ) : (
              <div className="ti-cards" role="listbox" style={{ gridTemplateColumns: `repeat(${grid.columns}, ${CARD.width}px)` }}>
                {shown.map((row, i) => (
                  <button
                    type="button"
                    key={`${row.product.id}:${row.packVariantIndex ?? ''}`}
                    className="ti-card"
                    role="option"
                    aria-selected={i === highlight}
                    onMouseDown={(e) => e.preventDefault()}
                    onClick={() => pick(row)}
                  >
                    <span>{rowLabel(row)}</span>
                    <strong>{formats.amountWithCode(rowPrice(row))}</strong>
                  </button>
                ))}
              </div>
            )}
          </div>
          {pages > 1 && (
            <div className="ti-pager">
              <button type="button" onClick={() => setPage(0)} disabled={page === 0} aria-label={t('tillInput.firstPage')}>«</button>
              <button type="button" onClick={() => setPage((p) => Math.max(0, p - 1))} disabled={page === 0} aria-label={t('tillInput.previousPage')}>‹</button>
              <span>{t('tillInput.pageOf', { page: page + 1, pages })}</span>
              <button type="button" onClick={() => setPage((p) => Math.min(pages - 1, p + 1))} disabled={page >= pages - 1} aria-label={t('tillInput.nextPage')}>›</button>
              <button type="button" onClick={() => setPage(pages - 1)} disabled={page >= pages - 1} aria-label={t('tillInput.lastPage')}>»</button>
            </div>
          )}
        </>
      )}
    </div>
  );
}
