// The back office's catalogue: the article list with its search, filters,
// sort, columns, views, quick edit and bulk actions; the price journal and
// the recycle bin; the families panel and the families, brands and aisles
// dialogs; the doors to the product form and to import and export.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { Product } from '../data/catalog_types';
import { preferences } from '../data/runtime';
import { useT } from '../i18n/LanguageProvider';
import { useQuestions } from '../shell/QuestionDialog';
import { consumeIntent } from '../shell/shortcut_registry';
import { useToast } from '../shell/Toasts';
import { useUserStore } from '../signin/UserStoreProvider';
import { BinTab } from './BinTab';
import { catalogueCache } from './catalogue_cache';
import {
  DuplicateCode,
  adjustStock,
  bulkDelete,
  deleteProduct,
  errorText,
  moveWithUndo,
  saveEach,
  saveProduct,
  type Actor,
} from './catalogue_writes';
import { ColumnsMenu } from './ColumnsMenu';
import { useColumnLayout } from './use_column_layout';
import { FamiliesPanel } from './FamiliesPanel';
import { FamilyDialog } from './FamilyDialog';
import { branchOf, displayOrder } from './family_rules';
import { FiltersBar } from './FiltersBar';
import { ProductForm } from './form';
import { nextArticleSort, moveColumn, type SortState } from './list_columns';
import { prepareCatalogue, sortedPositions, visibleRows } from './list_engine';
import { PriceJournalTab } from './PriceJournalTab';
import { PRODUCT_COLUMNS, readProductLayout, isSortColumn, resizeColumn } from './product_columns';
import { EMPTY_FILTERS, catalogueStats, compileFilters, keysOf, normalizeFilters, type Filters } from './product_rules';
import { ProductTable, type RowActions } from './ProductTable';
import { QUICK_ADJUST_NOTE, quickEdit, type QuickField } from './quick_edit';
import { ReferencesDialog } from './ReferencesDialog';
import { MoveDialog } from './MoveDialog';
import { NewDefaultsDialog, followNewDefaults, newDefaultsStore } from './NewDefaultsDialog';
import { newArticleStart } from './new_defaults';
import { useStoreProfile } from '../shell/StoreProfileProvider';
import { currencyLabel } from '../i18n/formats';
import { ScaleBulkDialog } from './ScaleBulkDialog';
import { toggledScale } from './scale_rules';
import { StatsStrip } from './StatsStrip';
import { StockTab } from '../stock/StockTab';
import { OffersTab } from '../offers/OffersTab';
import { ProductAnalysis } from '../analysis/ProductAnalysis';
import { PriceTicketsDialog } from '../labels/PriceTicketsDialog';
import { catalogueTicketLine } from '../labels/ticket_lines';
import { AssemblyDialog } from '../stock/AssemblyDialog';
import { currentRecipes, type Recipe } from '../stock/assembly_rules';
import type { EditedRecipe } from '../stock/assembly_rules';
import { loadRecipes, useLoaded } from '../stock/stock_data';
import { ExportDialog, ImportWizard } from './transfer';
import { useCatalogue, useFamilies } from './use_catalogue';
import { ViewsBar } from './ViewsBar';
import { NewMoreMenu } from './NewMoreMenu';
import { NewBundle } from '../offers/NewBundle';
import { emptyRecipe } from '../stock/recipe_sync';
import './products.css';
import { UnitDialog } from './UnitDialog';

const TABS = ['products', 'stock', 'offers', 'journal', 'bin'] as const;
type Tab = (typeof TABS)[number];
const SCREEN = 'articles';
const SHOP_COLUMNS_KEY = 'products.columns';
/** Stored with the adjustment as written, whatever the window's language. */
export { QUICK_ADJUST_NOTE } from './quick_edit';
const FILTER_KEYS = ['family', 'brand', 'aisle', 'supplier', 'state', 'compositeOnly', 'serviceOnly', 'weightOnly'] as const;
const DEFAULT_SORT: SortState = { column: 'name', dir: 'asc' };

type FormState = { productId: string | null; initial?: Partial<Product>; recipe?: EditedRecipe } | null;
type Dialog = 'import' | 'export' | 'families' | 'references' | 'bulkDelete' | 'scale' | 'defaults' | 'tickets' | 'unit' | 'bundle' | { move: Product } | null;

function readPref<T>(key: string, fallback: T, check: (v: unknown) => v is T): T {
  const v = preferences.read(SCREEN, key);
  return check(v) ? v : fallback;
}

function readSort(): SortState {
  const v = preferences.read(SCREEN, 'sort') as Partial<SortState> | undefined;
  return v && isSortColumn(v.column) ? { column: v.column, dir: v.dir === 'desc' ? 'desc' : 'asc' } : DEFAULT_SORT;
}

/** A copy for the product form: no id, no codes, no scale key, no stock. */
export function duplicateOf(p: Product, suffix: string): Partial<Product> {
  const { id: _id, ...rest } = p;
  return {
    ...rest,
    name: `${p.name} ${suffix}`,
    barcodes: [],
    barcode: null,
    barcodeMetadata: [],
    plu: '',
    scaleEnabled: false,
    stock: 0,
    isActive: true,
    packVariants: (p.packVariants ?? []).map((v) => ({ ...v, barcode: null, barcodes: [] })),
  };
}

export default function ProductsScreen() {
  const { t, dir, locale } = useT();
  const toast = useToast();
  const ask = useQuestions();
  const { currentUser } = useUserStore();
  const actor: Actor | undefined = currentUser ? { id: currentUser.id, name: currentUser.name } : undefined;

  const [tab, setTabState] = useState<Tab>(() => readPref('tab', 'products', (v): v is Tab => TABS.includes(v as Tab)));
  const [filters, setFiltersState] = useState<Filters>(() =>
    normalizeFilters(Object.fromEntries(FILTER_KEYS.map((k) => [k, preferences.read(SCREEN, k) ?? EMPTY_FILTERS[k]]))),
  );
  const [sort, setSortState] = useState<SortState>(readSort);
  const [hiddenViews, setHiddenViews] = useState<string[]>(() =>
    readPref('hiddenViews', [] as string[], (v): v is string[] => Array.isArray(v) && v.every((x) => typeof x === 'string')),
  );
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [form, setForm] = useState<FormState>(null);
  const [dialog, setDialog] = useState<Dialog>(null);
  const [journalKey, setJournalKey] = useState(0);
  const [overlay, setOverlay] = useState<Map<string, { base: Product; shown: Product }>>(new Map());
  const search = useRef<HTMLInputElement>(null);

  const setTab = (v: Tab) => {
    setTabState(v);
    preferences.write(SCREEN, 'tab', v);
  };
  const setFilters = (f: Filters) => {
    setFiltersState(f);
    for (const k of FILTER_KEYS) if (f[k] !== filters[k]) preferences.write(SCREEN, k, f[k]);
  };
  const setSort = (s: SortState) => {
    setSortState(s);
    preferences.write(SCREEN, 'sort', s);
  };

  // ---- Columns: personal, else the shop's, else the defaults --------------------------
  const columns = useColumnLayout({ scope: 'productList', key: 'columns', shopKey: SHOP_COLUMNS_KEY }, readProductLayout);
  const { layout, locked: columnsLocked } = columns;
  const storeLayout = columns.setLayout;

  // ---- Data -------------------------------------------------------------------------------------
  const catalogue = useCatalogue(() =>
    toast({ title: t('products.load.failedTitle'), description: t('products.load.failed'), variant: 'destructive' }),
  );
  const { families, reload: reloadFamilies } = useFamilies();
  const order = useMemo(() => displayOrder(families, locale), [families, locale]);
  const branch = useCallback((id: string) => branchOf(order, id), [order]);

  useEffect(() => {
    // An edit shown ahead of its save stays until the cache holds a newer record.
    setOverlay((m) => {
      if (m.size === 0) return m;
      const next = new Map([...m].filter(([id, o]) => catalogueCache().byId(id) === o.base));
      return next.size === m.size ? m : next;
    });
  }, [catalogue.version]);

  const products = useMemo(
    () => (overlay.size ? catalogue.products.map((p) => overlay.get(p.id)?.shown ?? p) : catalogue.products),
    [catalogue.products, overlay],
  );

  // Filter values that no longer exist fall back to "all".
  const effective = useMemo<Filters>(() => {
    const f = { ...filters };
    if (f.family !== null && order.length > 0 && !order.some((x) => x.id === f.family)) f.family = null;
    for (const field of ['brand', 'aisle', 'supplier'] as const) {
      if (f[field] !== 'all' && !products.some((p) => keysOf(p, locale)[field] === f[field])) f[field] = 'all';
    }
    return f;
  }, [filters, order, products, locale]);

  const prepared = useMemo(() => prepareCatalogue(products), [products]);
  const sortedOrder = useMemo(() => sortedPositions(prepared.products, sort, locale), [prepared, sort, locale]);
  // Composites are the articles with a recipe; the recipes follow every catalogue change.
  const recipeList = useLoaded(loadRecipes, catalogue.version, 'Failed to load compositions');
  const recipes = useMemo(() => currentRecipes(recipeList.items).current, [recipeList.items]);
  const isComposite = useCallback((p: Product) => recipes.has(p.id), [recipes]);
  const [assembling, setAssembling] = useState<Recipe | null>(null);
  const [analysed, setAnalysed] = useState<Product | null>(null);
  const byId = useMemo(() => new Map(products.map((p) => [p.id, p])), [products]);
  const passes = useMemo(() => compileFilters(effective, branch, isComposite, locale), [effective, branch, isComposite, locale]);
  const rows = useMemo(() => visibleRows(prepared, sortedOrder, query, passes), [prepared, sortedOrder, query, passes]);
  const stats = useMemo(() => catalogueStats(rows), [rows]);
  const ticked = useMemo(() => products.filter((p) => selected.has(p.id)), [products, selected]);
  const countOf = useCallback((f: Filters) => products.filter(compileFilters(f, branch, isComposite, locale)).length, [products, branch, isComposite, locale]);

  // ---- Keyboard doors ------------------------------------------------------------------------
  const { profile } = useStoreProfile();
  useEffect(followNewDefaults, []);
  const openNew = useCallback(
    (productType: 'stock' | 'service' = 'stock', start?: { initial: Partial<Product>; recipe: EditedRecipe }) => {
      const first = profile.catalog.categories.find((c): c is string => typeof c === 'string' && c.trim() !== '') ?? null;
      const initial = newArticleStart(newDefaultsStore.value, order, effective.family, { productUnit: profile.defaults.productUnit, firstCategory: first }, productType);
      setForm(start ? { productId: null, initial: { ...initial, ...start.initial }, recipe: start.recipe } : { productId: null, initial });
    },
    [order, effective.family, profile],
  );
  useEffect(() => {
    // Ctrl+N pressed on another screen left this intent for the one it opened.
    if (consumeIntent('product.new')) openNew();
  }, []);

  // ---- Writes ----------------------------------------------------------------------------------
  const showFailure = (title: string, e: unknown) => toast({ title, description: errorText(e), variant: 'destructive' });

  const onQuickCommit = async (p: Product, field: QuickField, typed: string): Promise<boolean> => {
    const r = quickEdit(p, field, typed, families);
    if (r.kind === 'refused') {
      toast({ title: t(r.key), variant: 'destructive' });
      return false;
    }
    if (r.kind === 'unchanged') return true;
    if (r.kind === 'stock') {
      try {
        await adjustStock(p.id, r.delta, QUICK_ADJUST_NOTE);
        return true;
      } catch (e) {
        showFailure(t('products.quick.adjustFailed'), e);
        return false;
      }
    }
    const next = { ...p, ...r.patch };
    const base = catalogueCache().byId(p.id) ?? p;
    setOverlay((m) => new Map(m).set(p.id, { base, shown: next }));
    try {
      await saveProduct(next, catalogue.products, actor);
      return true;
    } catch (e) {
      setOverlay((m) => {
        const n = new Map(m);
        n.delete(p.id);
        return n;
      });
      if (e instanceof DuplicateCode) toast({ title: t('products.save.duplicateTitle'), description: t('products.save.duplicate', { code: e.code, name: e.owner }), variant: 'destructive' });
      else toast({ title: t('products.error'), description: errorText(e) || t('products.save.failed'), variant: 'destructive' });
      return false;
    }
  };

  const setActive = async (list: readonly Product[], active: boolean) => {
    const changed = list.filter((p) => p.isActive !== active).map((p) => ({ ...p, isActive: active }));
    if (changed.length === 0) return;
    const { saved, failure } = await saveEach(changed, actor);
    if (saved.length) toast({ title: t(active ? 'products.activated' : 'products.deactivated', { count: saved.length }) });
    if (failure) showFailure(t('products.error'), failure);
  };

  // The selected articles sold by another unit: a kilo article bought by the piece by mistake, say.
  const setUnit = async (list: readonly Product[], unit: string) => {
    const changed = list.filter((p) => p.unit !== unit).map((p) => ({ ...p, unit }));
    setDialog(null);
    if (changed.length === 0) return;
    const { saved, failure } = await saveEach(changed, actor);
    if (saved.length) toast({ title: t('products.bulk.unitDone', { count: saved.length, unit: t(`products.defaults.${unit}`) }) });
    if (failure) showFailure(t('products.error'), failure);
  };

  const actions: RowActions = {
    open: (p) => setForm({ productId: p.id, initial: p }),
    duplicate: (p) => setForm({ productId: null, initial: duplicateOf(p, t('products.copySuffix')) }),
    toggleActive: (p) => void setActive([p], !p.isActive),
    toggleScale: async (p) => {
      const next = toggledScale(p, catalogue.products);
      const { failure } = await saveEach([next], actor);
      if (failure) return showFailure(t('products.error'), failure);
      toast({
        title: next.scaleEnabled ? t('products.scale.on', { plu: next.plu }) : t('products.scale.off'),
        description: t('products.scale.nextSend'),
      });
    },
    move: (p) => setDialog({ move: p }),
    assemble: (p) => {
      const r = recipes.get(p.id);
      if (r) setAssembling(r);
    },
    isComposite,
    analyse: (p) => setAnalysed(p),
    remove: async (p) => {
      if (!(await ask.confirm({ title: t('products.delete.confirm'), confirmLabel: t('products.delete.action'), destructive: true }))) return;
      try {
        await deleteProduct(p.id, actor);
        setSelected((s) => {
          const n = new Set(s);
          n.delete(p.id);
          return n;
        });
      } catch (e) {
        toast({ title: t('products.delete.failed'), description: errorText(e), variant: 'destructive' });
      }
    },
  };

  const doBulkDelete = async () => {
    setDialog(null);
    try {
      const count = await bulkDelete([...selected], actor);
      setSelected(new Set());
      toast({ title: t('products.success'), description: t('products.bulkDelete.done', { count }) });
    } catch (e) {
      toast({ title: t('products.bulkDelete.failed'), description: errorText(e), variant: 'destructive' });
    }
  };

  const moveTicked = (familyId: string) => moveProducts(ticked, familyId, true);
  const moveProducts = async (list: readonly Product[], familyId: string, untick: boolean) => {
    const target = order.find((f) => f.id === familyId);
    if (!target || list.length === 0) return;
    try {
      const { count, undo } = await moveWithUndo(list, familyId);
      if (untick) setSelected(new Set());
      toast({
        title: t('products.move.done'),
        description: t('products.move.countIn', { count, target: target.name }),
        action: {
          label: t('products.move.undo'),
          onClick: () => {
            undo()
              .catch((e) => showFailure(t('products.move.failed'), e))
              .finally(() => void catalogueCache().reload().catch(() => {}));
          },
        },
      });
    } catch (e) {
      showFailure(t('products.move.failed'), e);
    }
  };

  const saveScale = async (list: Product[], put: boolean) => {
    setDialog(null);
    const { saved, failure } = await saveEach(list, actor);
    if (saved.length)
      toast({ title: t(put ? 'products.scale.putDone' : 'products.scale.removeDone', { count: saved.length }), description: t('products.scale.leave') });
    if (failure) showFailure(t('products.error'), failure);
  };

  const tickAll = () => {
    const all = rows.length > 0 && rows.every((p) => selected.has(p.id));
    setSelected(all ? new Set() : new Set(rows.map((p) => p.id)));
  };
  const tick = (id: string) =>
    setSelected((s) => {
      const n = new Set(s);
      if (n.has(id)) n.delete(id);
      else n.add(id);
      return n;
    });

  const visibleColumns = layout.filter((c) => c.visible).map((c) => c.id);

  return (
    <section className="screen products-screen" dir={dir} data-screen="products">
      <header className="products-header">
        <div className="tabs" role="tablist">
          {TABS.map((id) => (
            <button key={id} type="button" role="tab" aria-selected={tab === id} onClick={() => setTab(id)} data-tour={`product.tab-${id}`}>
              {t(`products.tab.${id}`)}
            </button>
          ))}
        </div>
        <input
          ref={search}
          type="search"
          className="products-search"
          data-tour="product.search"
          data-shortcut="search"
          aria-label={t('products.search')}
          placeholder={t('products.search')}
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
        <div className="products-toolbar">
          <button type="button" className="primary" data-shortcut="new" data-tour="product.new" onClick={() => openNew()}>
            {t('products.new')}
          </button>
          <NewMoreMenu
            onPick={(kind) => {
              if (kind === 'composite') openNew('stock', { initial: {}, recipe: emptyRecipe() });
              else if (kind === 'bundle') setDialog('bundle');
              else if (kind === 'service') openNew('service');
              else setDialog('defaults');
            }}
          />
          <button type="button" onClick={() => setDialog('import')}>
            {t('products.import')}
          </button>
          <button type="button" onClick={() => setDialog('export')}>
            {t('products.export')}
          </button>
          <button type="button" onClick={() => setDialog('references')}>
            {t('products.references')}
          </button>
        </div>
      </header>

      {tab === 'offers' && <OffersTab products={products} onPrepared={(initial, recipe) => openNew('stock', { initial, recipe })} />}
      {tab === 'stock' && (
        <StockTab
          products={products}
          families={order}
          catalogueVersion={catalogue.version}
          onShowComposites={() => {
            setFilters({ ...filters, compositeOnly: true });
            setTab('products');
          }}
          onNewComposite={() => openNew()}
        />
      )}
      {tab === 'journal' && <PriceJournalTab reloadKey={journalKey} />}
      {tab === 'bin' && <BinTab query={query} />}
      {tab === 'products' && (
        <div className="products-body">
          <FamiliesPanel
            order={order}
            products={products}
            selectedFamily={effective.family}
            onSelect={(id) => setFilters({ ...filters, family: id })}
            ticked={ticked}
            onMoveTicked={(id) => void moveTicked(id)}
            onManage={() => setDialog('families')}
          />
          <div className="products-main">
            <StatsStrip stats={stats} />
            <ViewsBar
              user={currentUser}
              filters={effective}
              sort={sort}
              columns={visibleColumns}
              hidden={hiddenViews}
              countOf={countOf}
              apply={(v, id) => {
                preferences.write(SCREEN, 'lastView', id);
                setFilters({ ...v.filters });
                if (v.sort) setSort(v.sort);
                if (v.columns) {
                  const wanted = v.columns;
                  storeLayout(layout.map((c) => ({ ...c, visible: wanted.includes(c.id) || c.id === 'state' || c.id === 'name' })));
                }
              }}
              onHide={(id) => {
                const next = [...hiddenViews, id];
                setHiddenViews(next);
                preferences.write(SCREEN, 'hiddenViews', next);
              }}
            />
            <div className="products-controls">
              <FiltersBar products={products} filters={effective} onChange={setFilters} branch={branch} />
              <ColumnsMenu columns={columns} declared={PRODUCT_COLUMNS} canShare={currentUser?.role === 'manager'} />
            </div>
            {selected.size > 0 && (
              <div className="bulk-bar" role="toolbar">
                <strong>{t('products.bulk.selected', { count: selected.size })}</strong>
                <button type="button" onClick={() => void setActive(ticked, true)}>
                  {t('products.bulk.activate')}
                </button>
                <button type="button" onClick={() => void setActive(ticked, false)}>
                  {t('products.bulk.deactivate')}
                </button>
                <button type="button" onClick={() => setDialog('scale')}>
                  {t('products.scale.bulk')}
                </button>
                <button type="button" onClick={() => setDialog('unit')} data-testid="bulk-unit">
                  {t('products.bulk.unit')}
                </button>
                <button type="button" onClick={() => setDialog('tickets')}>
                  {t('labels.open')}
                </button>
                <button type="button" className="destructive" onClick={() => setDialog('bulkDelete')}>
                  {t('products.bulk.delete')}
                </button>
                <button type="button" className="quiet" onClick={() => setSelected(new Set())}>
                  {t('products.bulk.clear')}
                </button>
              </div>
            )}
            <div className="muted small products-count" data-testid="products-count">
              {t('products.count', { shown: rows.length, total: products.length })}
            </div>
            {catalogue.status === 'ready' && products.length === 0 ? (
              <div className="products-first" data-testid="products-first">
                <h2>{t('products.first.title')}</h2>
                <p className="muted">{t('products.first.hint')}</p>
                <button type="button" className="primary big-button" onClick={() => openNew()}>
                  {t('products.first.create')}
                </button>
              </div>
            ) : catalogue.status === 'ready' && rows.length === 0 ? (
              <p className="muted">{t('products.empty')}</p>
            ) : (
              <ProductTable
                rows={rows}
                layout={layout}
                sort={sort}
                onSort={(c) => setSort(nextArticleSort(sort, c))}
                selected={selected}
                onTick={tick}
                onTickAll={tickAll}
                families={order}
                onQuickCommit={onQuickCommit}
                actions={actions}
                onColumnStep={(id, step) => !columnsLocked && storeLayout(moveColumn(layout, id, step))}
                onColumnResize={(id, delta) => !columnsLocked && storeLayout(resizeColumn(layout, id, delta))}
                onColumnDrop={(id, before) => {
                  const from = layout.findIndex((c) => c.id === id);
                  const to = layout.findIndex((c) => c.id === before);
                  if (!columnsLocked) storeLayout(moveColumn(layout, id, to - from));
                }}
              />
            )}
          </div>
        </div>
      )}

      {form && (
        <ProductForm
          productId={form.productId}
          initial={form.initial}
          initialRecipe={form.recipe}
          onClose={() => setForm(null)}
          onSaved={() => {
            setForm(null);
            setJournalKey((k) => k + 1);
            catalogueCache().requestRefresh();
          }}
        />
      )}
      {dialog === 'import' && (
        <ImportWizard
          onClose={() => setDialog(null)}
          onImported={() => {
            setDialog(null);
            void catalogueCache().reload().catch(() => {});
          }}
        />
      )}
      {dialog === 'export' && <ExportDialog products={[...rows]} onClose={() => setDialog(null)} />}
      {dialog === 'families' && <FamilyDialog order={order} onClose={() => setDialog(null)} reload={reloadFamilies} />}
      {dialog === 'references' && (
        <ReferencesDialog
          onClose={() => {
            setDialog(null);
            void catalogueCache().reload().catch(() => {});
          }}
        />
      )}
      {dialog !== null && typeof dialog === 'object' && (
        <MoveDialog
          product={dialog.move}
          families={order}
          onClose={() => setDialog(null)}
          onMove={(familyId) => {
            setDialog(null);
            void moveProducts([dialog.move], familyId, false);
          }}
        />
      )}
      {analysed && (
        <ProductAnalysis
          product={analysed}
          products={products}
          onClose={() => setAnalysed(null)}
          onEdit={() => {
            setForm({ productId: analysed.id, initial: analysed });
            setAnalysed(null);
          }}
        />
      )}
      {assembling && <AssemblyDialog recipe={assembling} byId={byId} onClose={() => setAssembling(null)} onDone={() => setAssembling(null)} />}
      {dialog === 'tickets' && (
        <PriceTicketsDialog lines={ticked.map((p) => catalogueTicketLine(p, currencyLabel(profile.defaults.currency, locale)))} onClose={() => setDialog(null)} />
      )}
      {dialog === 'defaults' && <NewDefaultsDialog families={order} onClose={() => setDialog(null)} />}
      {dialog === 'bundle' && (
        <NewBundle products={products} onClose={() => setDialog(null)} onPrepared={(initial, recipe) => (setDialog(null), openNew('stock', { initial, recipe }))} />
      )}
      {dialog === 'scale' && (
        <ScaleBulkDialog
          ticked={ticked}
          catalogue={catalogue.products}
          onClose={() => setDialog(null)}
          onPut={(list) => void saveScale(list, true)}
          onRemove={(list) => void saveScale(list, false)}
        />
      )}
      {dialog === 'unit' && <UnitDialog count={ticked.length} onPick={(unit) => void setUnit(ticked, unit)} onClose={() => setDialog(null)} />}
      {dialog === 'bulkDelete' && (
        <div className="overlay">
          <div className="dialog" role="dialog" aria-modal="true" aria-label={t('products.bulkDelete.title')} dir={dir}>
            <h3>{t('products.bulkDelete.title')}</h3>
            <p>{t('products.bulkDelete.question', { count: selected.size })}</p>
            <p className="muted">{t('products.bulkDelete.warning')}</p>
            <div className="dialog-buttons">
              <button type="button" onClick={() => setDialog(null)} data-dialog-close="">
                {t('common.cancel')}
              </button>
              <button type="button" className="destructive" onClick={() => void doBulkDelete()}>
                {t('products.delete.action')}
              </button>
            </div>
          </div>
        </div>
      )}
    </section>
  );
}
