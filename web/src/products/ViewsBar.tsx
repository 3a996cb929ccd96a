// The view chips above the article list, and the dialog that saves the
// current filters as a view.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useModalFocus } from '../components/use_modal_focus';
import { callCore } from '../data/commands';
import { followsShop, readPolicy } from '../data/preferences';
import { preferences } from '../data/runtime';
import { readJson, writeKey } from '../data/storage';
import { useT } from '../i18n/LanguageProvider';
import type { Account } from '../shell/permissions';
import { useToast } from '../shell/Toasts';
import type { SortState } from './list_columns';
import type { Filters } from './product_rules';
import {
  MAX_VIEW_NAME,
  canEditView,
  nameTaken,
  newViewId,
  normalizeViews,
  ownViewsKey,
  placeView,
  shopViewsKey,
  starterViews,
  viewMatches,
  type SavedView,
} from './saved_views';
import { EMPTY_FILTERS } from './product_rules';

/** The shop's views and the user's own, read from local storage, then from the shop settings (which win). */
export function useSavedViews(user: Account | undefined) {
  const ownKey = user ? ownViewsKey(user.id) : null;
  const [shop, setShop] = useState<SavedView[]>(() => normalizeViews(readJson(shopViewsKey())));
  const [own, setOwn] = useState<SavedView[]>(() => (ownKey ? normalizeViews(readJson(ownKey)) : []));
  useEffect(() => {
    let live = true;
    const pull = async (key: string, set: (v: SavedView[]) => void) => {
      try {
        const raw = await callCore<unknown>('settings_get', { key });
        if (!live || raw === null || raw === undefined) return;
        const views = normalizeViews(raw);
        writeKey(key, JSON.stringify(views));
        set(views);
      } catch {
        // local storage stays the fallback
      }
    };
    void pull(shopViewsKey(), setShop);
    if (ownKey) void pull(ownKey, setOwn);
    else setOwn([]);
    return () => {
      live = false;
    };
  }, [ownKey]);
  const store = useCallback(
    (next: { shop: SavedView[]; own: SavedView[] }) => {
      setShop(next.shop);
      setOwn(next.own);
      const write = (key: string, views: SavedView[]) => {
        writeKey(key, JSON.stringify(views));
        callCore('settings_save', { key, value: views }).catch(() => {});
      };
      write(shopViewsKey(), next.shop);
      if (ownKey) write(ownKey, next.own);
    },
    [ownKey],
  );
  return { shop, own, store };
}

interface Props {
  user: Account | undefined;
  filters: Filters;
  sort: SortState;
  columns: string[];
  hidden: string[];
  countOf(filters: Filters): number;
  apply(v: { filters: Filters; sort: SortState | null; columns: string[] | null }, id: string): void;
  onHide(id: string): void;
}

export function ViewsBar(props: Props) {
  const { t } = useT();
  const toast = useToast();
  const { shop, own, store } = useSavedViews(props.user);
  const [saving, setSaving] = useState(false);
  // When the shop's policy decides this account's views, only shop views are shown.
  const locked = followsShop(preferences.current, readPolicy(), 'products', 'hiddenViews');
  const starters = locked ? [] : starterViews(EMPTY_FILTERS).filter((s) => !props.hidden.includes(s.id));
  const saved = locked ? shop : [...own, ...shop];
  const chips = [
    ...starters.map((s) => ({ id: s.id, name: t(s.nameKey), filters: s.filters, sort: s.sort, columns: null as string[] | null, view: undefined as SavedView | undefined })),
    ...saved.map((v) => ({ id: v.id, name: v.name, filters: v.filters, sort: v.sort, columns: v.columns, view: v as SavedView | undefined })),
  ];
  // Counting walks the catalogue: once per set of chips, not per keystroke.
  const chipsKey = JSON.stringify(chips.map((c) => c.filters));
  const counts = useMemo(() => chips.map((c) => props.countOf(c.filters)), [props.countOf, chipsKey]);
  const active = chips.find((c) => viewMatches(c, props.filters, props.sort, props.columns))?.id;

  const remove = (v: SavedView) => {
    const before = { shop, own };
    store({ shop: shop.filter((x) => x.id !== v.id), own: own.filter((x) => x.id !== v.id) });
    toast({ title: t('products.views.deleted', { name: v.name }), action: { label: t('products.undo'), onClick: () => store(before) } });
  };

  return (
    <div className="views-bar" data-tour="products-views">
      {chips.map((c, i) => (
        <span key={c.id} className={`view-chip${active === c.id ? ' active' : ''}`}>
          <button type="button" aria-pressed={active === c.id} onClick={() => props.apply(c, c.id)}>
            {c.name} <span className="muted">{counts[i]}</span>
          </button>
          {c.view && canEditView(c.view, props.user) && (
            <button type="button" className="quiet" aria-label={t('products.views.delete', { name: c.name })} onClick={() => remove(c.view!)}>
              ×
            </button>
          )}
          {!c.view && (
            <button type="button" className="quiet" aria-label={t('products.views.hide', { name: c.name })} onClick={() => props.onHide(c.id)}>
              ×
            </button>
          )}
        </span>
      ))}
      {props.user && !locked && (
        <button type="button" className="quiet" onClick={() => setSaving(true)}>
          {t('products.views.save')}
        </button>
      )}
      {saving && props.user && (
        <SaveViewDialog
          taken={(name) => nameTaken(name, saved)}
          onCancel={() => setSaving(false)}
          onSave={(name, keepSort, keepColumns, shared) => {
            const view: SavedView = {
              id: newViewId(),
              name,
              filters: props.filters,
              sort: keepSort ? props.sort : null,
              columns: keepColumns ? props.columns : null,
              shared,
              authorId: props.user!.id,
              authorName: props.user!.name,
              createdAt: new Date().toISOString(),
            };
            store(placeView(view, shop, own));
            setSaving(false);
          }}
        />
      )}
    </div>
  );
}

function SaveViewDialog(props: {
  taken(name: string): boolean;
  onCancel(): void;
  onSave(name: string, keepSort: boolean, keepColumns: boolean, shared: boolean): void;
}) {
  const { t, dir } = useT();
  const focusBox = useRef<HTMLDivElement>(null);
  useModalFocus(focusBox);
  const [name, setName] = useState('');
  const [keepSort, setKeepSort] = useState(true);
  const [keepColumns, setKeepColumns] = useState(false);
  const [shared, setShared] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const submit = () => {
    const n = name.trim().slice(0, MAX_VIEW_NAME);
    if (n === '') return;
    if (props.taken(n)) return setError(t('products.views.nameTaken'));
    props.onSave(n, keepSort, keepColumns, shared);
  };
  return (
    <div className="overlay">
      <div
        ref={focusBox}
        aria-modal="true"
        className="dialog"
        role="dialog"
        aria-label={t('products.views.save')}
        dir={dir}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.stopPropagation();
            props.onCancel();
          }
        }}
      >
        <h3>{t('products.views.save')}</h3>
        <label className="field">
          {t('products.views.name')}
          <input
            autoFocus
            maxLength={MAX_VIEW_NAME}
            value={name}
            onChange={(e) => {
              setName(e.target.value);
              setError(null);
            }}
            onKeyDown={(e) => e.key === 'Enter' && submit()}
          />
        </label>
        {error && <div className="destructive">{error}</div>}
        <label className="switch">
          <input type="checkbox" checked={keepSort} onChange={(e) => setKeepSort(e.target.checked)} />
          {t('products.views.keepSort')}
        </label>
        <label className="switch">
          <input type="checkbox" checked={keepColumns} onChange={(e) => setKeepColumns(e.target.checked)} />
          {t('products.views.keepColumns')}
        </label>
        <fieldset className="choice">
          <label>
            <input type="radio" checked={!shared} onChange={() => setShared(false)} />
            {t('products.views.mine')}
          </label>
          <label>
            <input type="radio" checked={shared} onChange={() => setShared(true)} />
            {t('products.views.shop')}
          </label>
          {shared && <div className="muted small">{t('products.views.shopHint')}</div>}
        </fieldset>
        <div className="dialog-buttons">
          <button type="button" onClick={props.onCancel} data-dialog-close="">
            {t('common.cancel')}
          </button>
          <button type="button" className="primary" disabled={name.trim() === ''} onClick={submit}>
            {t('common.save')}
          </button>
        </div>
      </div>
    </div>
  );
}
