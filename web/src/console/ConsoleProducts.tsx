// The console products: tiles, chips, a search over names, codes and PLU
// (at most 250 rows shown), rows edited in place, and a sheet for the main
// fields of an article. The list engine, quick edit, writes, new-article
// defaults, full form and import/export are the product screen's.
import { useEffect, useMemo, useRef, useState } from 'react';
import type { Product } from '../data/catalog_types';
import { callCore } from '../data/commands';
import { useT } from '../i18n/LanguageProvider';
import { catalogueCache, normalizeProduct } from '../products/catalogue_cache';
import { adjustStock, deleteProduct, DuplicateCode, errorText, saveProduct, type Actor } from '../products/catalogue_writes';
import { displayOrder } from '../products/family_rules';
import { emptyProduct, newProductId } from '../products/form/product_rules';
import { ProductForm } from '../products/form';
import { prepareCatalogue, sortedPositions, visibleRows } from '../products/list_engine';
import { followNewDefaults, newDefaultsStore } from '../products/NewDefaultsDialog';
import { newArticleStart } from '../products/new_defaults';
import { articleState, catalogueStats } from '../products/product_rules';
import { QUICK_ADJUST_NOTE, quickEdit, readTypedNumber, type QuickField } from '../products/quick_edit';
import { ExportDialog, ImportWizard } from '../products/transfer';
import { useCatalogue, useFamilies } from '../products/use_catalogue';
import { useStoreProfile } from '../shell/StoreProfileProvider';
import { useToast } from '../shell/Toasts';
import { useUserStore } from '../signin/UserStoreProvider';
import { useMoney } from '../till/TillDialog';
import { Keycap, SmallCaps } from './ConsoleChrome';
import { ResizablePane } from './ConsolePane';
import { isConsoleKey } from './console_modules';
import { moveSelection, PANES } from './console_panes';
import { chipPasses, MAX_ROWS, sheetMargin, sheetOf, sheetProduct, topCategoryChips, type ProductChip, type SheetFields } from './console_products';
import './console.css';

const INLINE: readonly ('name' | 'cost' | 'price' | 'stock' | 'minStock')[] = ['name', 'cost', 'price', 'stock', 'minStock'];
// `shown`: the values as the edit opened; a field left as shown writes nothing.
type Inline = { id: string; values: Record<(typeof INLINE)[number], string>; shown: Record<(typeof INLINE)[number], string> };
interface Sheet {
  id: string | null;
  base: Product;
  fields: SheetFields;
  confirmDelete: boolean;
}

// A new article's sheet closed with Escape comes back on the next "n".
let draft: Sheet | null = null;

const isField = (el: EventTarget | null) =>
  el instanceof HTMLElement && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT' || el.isContentEditable);
const numberText = (n: number) => String(n).replace('.', ',');

export default function ConsoleProducts() {
  const { t, dir, language, formats } = useT();
  const { amount, currency } = useMoney();
  const toast = useToast();
  const { currentUser } = useUserStore();
  const { profile } = useStoreProfile();
  const actor: Actor | undefined = currentUser ? { id: currentUser.id, name: currentUser.name } : undefined;
  const catalogue = useCatalogue((e) => toast({ title: t('cs.readFailed'), description: errorText(e), variant: 'destructive' }));
  const { families } = useFamilies();
  const order = useMemo(() => displayOrder(families, language), [families, language]);
  const [query, setQuery] = useState('');
  const [chip, setChip] = useState<ProductChip>({ kind: 'all' });
  const [selected, setSelected] = useState(-1);
  const [inline, setInline] = useState<Inline | null>(null);
  const [sheet, setSheet] = useState<Sheet | null>(null);
  const [dialog, setDialog] = useState<'import' | 'export' | 'form' | null>(null);
  const busy = useRef(false);
  const searchRef = useRef<HTMLInputElement>(null);
  const sheetName = useRef<HTMLInputElement>(null);
  const inlineFirst = useRef<HTMLInputElement>(null);
  useEffect(followNewDefaults, []);

  const products = catalogue.products;
  const prepared = useMemo(() => prepareCatalogue(products), [products]);
  const sorted = useMemo(() => sortedPositions(prepared.products, { column: 'name', dir: 'asc' }, language), [prepared, language]);
  const matched = useMemo(() => visibleRows(prepared, sorted, query, chipPasses(chip)), [prepared, sorted, query, chip]);
  const rows = matched.length > MAX_ROWS ? matched.slice(0, MAX_ROWS) : matched;
  const stats = useMemo(() => catalogueStats(products.filter((p) => p.isActive)), [products]);
  const categories = useMemo(() => topCategoryChips(products), [products]);

  const fail = (title: string, text?: string) => toast({ title, description: text, variant: 'destructive' });
  const failWith = (e: unknown) => {
    if (e instanceof DuplicateCode) fail(t('cs.pr.dupTitle'), t('cs.pr.dup', { code: e.code, name: e.owner }));
    else fail(t('products.error'), errorText(e));
  };
  /** The stored article as it is now, whatever this window last saw. */
  const fresh = async (id: string): Promise<Product | undefined> => {
    try {
      const list = await callCore<unknown[]>('products_by_ids', { ids: [id] });
      if (Array.isArray(list) && list.length) return normalizeProduct(list[0]);
    } catch {
      // the cached record serves
    }
    return catalogueCache().byId(id) ?? products.find((p) => p.id === id);
  };

  // ---- In place ----------------------------------------------------------------------------
  const startInline = (p: Product) => {
    const values = { name: p.name, cost: numberText(p.cost), price: numberText(p.price), stock: numberText(p.stock), minStock: numberText(p.minStock) };
    setInline({ id: p.id, values, shown: values });
    window.setTimeout(() => inlineFirst.current?.focus(), 0);
  };
  // Busy from the first read on: a second Enter while the article is read
  // again would compute the same stock difference and post it twice.
  const commitInline = async () => {
    if (!inline || busy.current) return;
    busy.current = true;
    try {
      const stored = await fresh(inline.id);
      if (!stored) return setInline(null);
      let next = stored;
      let delta = 0;
      for (const field of ['name', 'cost', 'price', 'stock'] as QuickField[]) {
        // Left as shown, a field keeps what the article holds now: a sale
        // meanwhile moved its stock, and the shown figure is no count.
        const typed = inline.values[field as keyof Inline['values']];
        if (typed === inline.shown[field as keyof Inline['values']]) continue;
        const r = quickEdit(next, field, typed, []);
        if (r.kind === 'refused') return fail(t(r.key));
        if (r.kind === 'patch') next = { ...next, ...r.patch };
        if (r.kind === 'stock') delta = r.delta;
      }
      const min = readTypedNumber(inline.values.minStock);
      if (min === null || min < 0) return fail(t('products.quick.notNumber'));
      if (inline.values.minStock !== inline.shown.minStock && min !== next.minStock) next = { ...next, minStock: min };
      if (next !== stored) await saveProduct(next, products, actor);
      if (delta !== 0) await adjustStock(stored.id, delta, QUICK_ADJUST_NOTE);
      toast({ title: t('cs.pr.updated') });
      setInline(null);
    } catch (e) {
      failWith(e);
    } finally {
      busy.current = false;
    }
  };

  // ---- The sheet ---------------------------------------------------------------------------
  const newStart = (): Sheet => {
    const first = profile.catalog.categories.find((c): c is string => typeof c === 'string' && c.trim() !== '') ?? null;
    const initial = newArticleStart(newDefaultsStore.value, order, null, { productUnit: profile.defaults.productUnit, firstCategory: first });
    // The id is the sheet's from its opening: saved again after a reply
    // that never came, it finds the article the first save made.
    const base: Product = { ...emptyProduct(), ...initial, id: newProductId() };
    return { id: null, base, fields: sheetOf(base), confirmDelete: false };
  };
  const openNew = () => {
    setInline(null);
    setSheet(draft ?? newStart());
    draft = null;
    window.setTimeout(() => sheetName.current?.focus(), 0);
  };
  const openSheet = async (p: Product) => {
    setInline(null);
    const base = (await fresh(p.id)) ?? p;
    setSheet({ id: base.id, base, fields: sheetOf(base), confirmDelete: false });
  };
  const closeSheet = () => {
    if (sheet && sheet.id === null) draft = sheet;
    setSheet(null);
  };
  const saveSheet = async (andNew: boolean) => {
    if (!sheet || busy.current) return;
    busy.current = true;
    try {
      const base = sheet.id ? await fresh(sheet.id) : { ...sheet.base, id: sheet.base.id || newProductId() };
      if (!base) return;
      // The stock and the cost left as the sheet showed them are what the
      // article holds now: a sale meanwhile moved its stock, and the shown
      // figure is no count.
      const opened = sheetOf(sheet.base);
      const now = sheetOf(base);
      const fields = { ...sheet.fields };
      for (const k of ['stock', 'cost'] as const) if (fields[k] === opened[k]) fields[k] = now[k];
      const r = sheetProduct(base, fields, sheet.id === null);
      if (r.kind === 'refused') return fail(t(r.title), r.text ? t(r.text) : undefined);
      const saved = await saveProduct(r.product, products, actor);
      if (r.stockDelta !== 0) await adjustStock(saved.id, r.stockDelta, QUICK_ADJUST_NOTE);
      toast({ title: t(sheet.id ? 'cs.pr.updated' : 'cs.pr.created') });
      draft = null;
      if (andNew) {
        setSheet(newStart());
        window.setTimeout(() => sheetName.current?.focus(), 0);
      } else setSheet(null);
    } catch (e) {
      failWith(e);
    } finally {
      busy.current = false;
    }
  };
  const remove = async () => {
    if (!sheet?.id || busy.current) return;
    if (!sheet.confirmDelete) return setSheet({ ...sheet, confirmDelete: true });
    busy.current = true;
    try {
      await deleteProduct(sheet.id, actor);
      toast({ title: t('cs.pr.deleted') });
      setSheet(null);
    } catch (e) {
      failWith(e);
    } finally {
      busy.current = false;
    }
  };

  // ---- Keys --------------------------------------------------------------------------------
  const latest = useRef({ rows, selected, inline, sheet, dialog, openNew, saveSheet, closeSheet, openSheet, startInline });
  latest.current = { rows, selected, inline, sheet, dialog, openNew, saveSheet, closeSheet, openSheet, startInline };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const now = latest.current;
      if (now.dialog) return;
      if (e.key === 'Enter' && e.ctrlKey) {
        if (now.sheet) {
          e.preventDefault();
          void now.saveSheet(e.shiftKey);
        }
        return;
      }
      if (e.key === 'Escape') {
        if (now.inline) setInline(null);
        else if (isField(e.target)) (e.target as HTMLElement).blur();
        else if (now.sheet) now.closeSheet();
        else return;
        e.preventDefault();
        return;
      }
      if (!isConsoleKey(e)) return;
      const current = now.rows[now.selected];
      if (e.key === 'n') {
        e.preventDefault();
        now.openNew();
      } else if (e.key === '/') {
        e.preventDefault();
        searchRef.current?.focus();
      } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        setInline(null);
        setSelected((s) => moveSelection(s, e.key === 'ArrowDown' ? 1 : -1, now.rows.length));
      } else if (e.key === 'Enter' && current) {
        e.preventDefault();
        now.startInline(current);
      } else if (e.key === 'f' && current) {
        e.preventDefault();
        void now.openSheet(current);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const chips: { chip: ProductChip; label: string }[] = [
    { chip: { kind: 'all' }, label: t('cs.pr.chip.all') },
    { chip: { kind: 'low' }, label: t('cs.pr.chip.low') },
    { chip: { kind: 'out' }, label: t('cs.pr.chip.out') },
    ...categories.map((name) => ({ chip: { kind: 'category', name } as ProductChip, label: name })),
  ];
  const same = (a: ProductChip, b: ProductChip) => a.kind === b.kind && (a.kind !== 'category' || (b.kind === 'category' && a.name === b.name));
  const field = (key: keyof SheetFields, value: string | boolean | null) => sheet && setSheet({ ...sheet, fields: { ...sheet.fields, [key]: value }, confirmDelete: false });
  const margin = sheet ? sheetMargin(sheet.fields.cost, sheet.fields.price) : null;
  const inlineInput = (key: (typeof INLINE)[number], label: string, first = false) =>
    inline && (
      <input
        ref={first ? inlineFirst : undefined}
        aria-label={label}
        value={inline.values[key]}
        inputMode={key === 'name' ? undefined : 'decimal'}
        onChange={(e) => setInline({ ...inline, values: { ...inline.values, [key]: e.target.value } })}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !e.ctrlKey) {
            e.preventDefault();
            e.stopPropagation();
            void commitInline();
          } else if (e.key === 'Escape') {
            e.preventDefault();
            e.stopPropagation();
            setInline(null);
          }
        }}
      />
    );

  return (
    <section className="console-screen console-split" dir={dir} data-screen="console-products">
      <div className="console-list">
        <div className="console-tiles">
          {[
            ['active', t('cs.pr.tile.active'), String(stats.count)],
            ['costValue', t('cs.pr.tile.costValue'), amount(stats.buyValue)],
            ['saleValue', t('cs.pr.tile.saleValue'), amount(stats.sellValue)],
            ['low', t('cs.pr.tile.low'), String(stats.low)],
            ['out', t('cs.pr.tile.out'), String(stats.out)],
          ].map(([id, label, value]) => (
            <article key={id} className="console-tile" data-tile={id}>
              <SmallCaps>{label}</SmallCaps>
              <strong className="console-figure" data-testid="console-tile-value">{value}</strong>
            </article>
          ))}
        </div>
        <div className="console-toolbar">
          <div className="console-chips" role="group">
            {chips.map((c) => (
              <button key={c.label} type="button" className={`console-chip${same(chip, c.chip) ? ' active' : ''}`} aria-pressed={same(chip, c.chip)}
                onClick={() => { setChip(c.chip); setSelected(-1); }}>
                {c.label}
              </button>
            ))}
          </div>
          <input ref={searchRef} type="search" placeholder={t('cs.search')} aria-label={t('cs.search')} value={query} onChange={(e) => { setQuery(e.target.value); setSelected(-1); setInline(null); }} />
          <button type="button" onClick={openNew}>{t('cs.pr.new')} <Keycap>n</Keycap></button>
          <button type="button" onClick={() => setDialog('import')}>{t('cs.pr.import')}</button>
          <button type="button" onClick={() => setDialog('export')}>{t('cs.pr.export')}</button>
        </div>
        {matched.length > MAX_ROWS && (
          <p className="muted" data-testid="console-products-more">{t('cs.pr.more', { shown: formats.quantity(MAX_ROWS), total: formats.quantity(matched.length) })}</p>
        )}
        <table className="console-table" data-testid="console-products">
          <thead>
            <tr>
              <th>{t('cs.pr.name')}</th>
              <th>{t('cs.pr.code')}</th>
              <th className="num">{t('cs.pr.cost')}</th>
              <th className="num">{t('cs.pr.price')}</th>
              <th className="num">{t('cs.pr.stock')}</th>
              <th className="num">{t('cs.pr.min')}</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((p, i) => {
              const editing = inline?.id === p.id;
              const state = articleState(p);
              return (
                <tr key={p.id} className={i === selected ? 'selected' : undefined} aria-selected={i === selected} data-product-id={p.id}
                  onClick={() => setSelected(i)} onDoubleClick={() => void openSheet(p)}>
                  <td>
                    {editing ? inlineInput('name', t('cs.pr.name'), true) : p.name}
                    {!p.isActive && <span className="console-tag warn">{t('cs.pr.inactive')}</span>}
                    {p.scaleEnabled && <span className="console-tag">{t('cs.pr.weighed')}</span>}
                  </td>
                  <td dir="ltr">{p.barcode ?? p.barcodes[0] ?? ''}</td>
                  <td className="num">{editing ? inlineInput('cost', t('cs.pr.cost')) : amount(p.cost)}</td>
                  <td className="num">{editing ? inlineInput('price', t('cs.pr.price')) : amount(p.price)}</td>
                  <td className={`num${state === 'out' ? ' destructive' : ''}`}>{editing ? inlineInput('stock', t('cs.pr.stock')) : formats.quantity(p.stock)}</td>
                  <td className="num">{editing ? inlineInput('minStock', t('cs.pr.min')) : formats.quantity(p.minStock)}</td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
      {sheet && (
        <ResizablePane pane={PANES.products} label={t(sheet.id ? 'cs.pr.sheet' : 'cs.pr.newSheet')} testId="console-product-sheet">
          <SmallCaps>{t(sheet.id ? 'cs.pr.sheet' : 'cs.pr.newSheet')}</SmallCaps>
          <label>
            {t('cs.pr.name')}
            <input ref={sheetName} value={sheet.fields.name} onChange={(e) => field('name', e.target.value)} />
          </label>
          <label>
            {t('cs.pr.barcode')}
            <input value={sheet.fields.barcode} onChange={(e) => field('barcode', e.target.value)} dir="ltr" />
          </label>
          <label>
            {t('cs.pr.category')}
            <select value={sheet.fields.familyId ?? ''} onChange={(e) => {
              const family = order.find((f) => f.id === e.target.value);
              setSheet({ ...sheet, fields: { ...sheet.fields, familyId: family?.id ?? null, category: family?.name ?? sheet.fields.category } });
            }}>
              {!sheet.fields.familyId && <option value="">{sheet.fields.category || '—'}</option>}
              {order.map((f) => (
                <option key={f.id} value={f.id}>{f.name}</option>
              ))}
            </select>
          </label>
          <label>
            {t('cs.pr.brand')}
            <input value={sheet.fields.brand} onChange={(e) => field('brand', e.target.value)} />
          </label>
          {([['cost', 'cs.pr.costLabel'], ['price', 'cs.pr.priceLabel'], ['stock', 'cs.pr.stock'], ['minStock', 'cs.pr.minLabel'], ['unit', 'cs.pr.unit'], ['wholesalePrice', 'cs.pr.wholesalePrice'], ['wholesaleMinQty', 'cs.pr.wholesaleMin']] as const).map(([key, label]) => (
            <label key={key}>
              {t(label, { currency })}
              <input value={sheet.fields[key]} inputMode={key === 'unit' ? undefined : 'decimal'} onChange={(e) => field(key, e.target.value)} />
            </label>
          ))}
          <label className="console-switch">
            <input type="checkbox" checked={sheet.fields.isActive} onChange={(e) => field('isActive', e.target.checked)} />
            {t('cs.pr.active')}
          </label>
          <label className="console-switch">
            <input type="checkbox" checked={sheet.fields.scaleEnabled} onChange={(e) => field('scaleEnabled', e.target.checked)} />
            {t('cs.pr.scale')}
          </label>
          <p className="muted" data-testid="console-product-margin">
            {margin ? t('cs.pr.margin', { amount: amount(margin.amount), pct: formats.percentText(margin.percent, 1) }) : '—'}
          </p>
          {sheet.id ? <p className="muted">{t('cs.pr.kept')}</p> : <p className="muted">{t('cs.pr.draftHint')}</p>}
          <div className="console-actions">
            <button type="button" className="primary" onClick={() => void saveSheet(false)}>{t('cs.save')} <Keycap>Ctrl ⏎</Keycap></button>
            {!sheet.id && <button type="button" onClick={() => void saveSheet(true)}>{t('cs.pr.saveNew')} <Keycap>Ctrl ⇧ ⏎</Keycap></button>}
            {sheet.id && <button type="button" onClick={() => setDialog('form')}>{t('cs.pr.fullForm')}</button>}
            {sheet.id && (
              <button type="button" className="destructive" onClick={() => void remove()}>{t(sheet.confirmDelete ? 'cs.confirmDelete' : 'cs.delete')}</button>
            )}
            <button type="button" onClick={closeSheet}>{t('cs.close')} <Keycap>Esc</Keycap></button>
          </div>
        </ResizablePane>
      )}
      {dialog === 'form' && sheet?.id && (
        <ProductForm productId={sheet.id} onClose={() => setDialog(null)} onSaved={() => { setDialog(null); setSheet(null); catalogueCache().requestRefresh(); }} />
      )}
      {dialog === 'import' && (
        <ImportWizard onClose={() => setDialog(null)} onImported={() => { setDialog(null); void catalogueCache().reload().catch(() => {}); }} />
      )}
      {dialog === 'export' && <ExportDialog products={[...matched]} onClose={() => setDialog(null)} />}
    </section>
  );
}
