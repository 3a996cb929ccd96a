// The article form on the phone (/m/produits/nouveau and /:id/modifier): the
// fields of the desktop form in one column, saved by the same rules (codes
// checked against the catalogue, an existing article's stock changed only by
// a counted adjustment). On a phone linked to a PC the article is queued for
// the PC, and an existing article's stock is the PC's to change.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate, useParams, useSearchParams } from 'react-router-dom';
import type { PackVariant, Product, ProductBarcode } from '../../data/catalog_types';
import { callCore } from '../../data/commands';
import { logEntry } from '../../data/log';
import { useT } from '../../i18n/LanguageProvider';
import { catalogueCache } from '../../products/catalogue_cache';
import { FamilyPicker } from '../../products/form/FamilyPicker';
import { ServicePlanEditor } from '../../products/form/ServicePlanEditor';
import { caseUnitCost, emptyProduct, marginPercent, newProductId, parseTags, priceFromMargin, round } from '../../products/form/product_rules';
import { loadPlan, savePlan, type ServicePlan } from '../../products/form/product_settings';
import { saveProduct } from '../../products/form/save_product';
import { useCatalogue, useFamilies } from '../../products/use_catalogue';
import { useMoney } from '../../shell/money';
import { useStoreProfile } from '../../shell/StoreProfileProvider';
import { useToast } from '../../shell/Toasts';
import { useUserStore } from '../../signin/UserStoreProvider';
import { RecipeSection } from '../../stock/RecipeSection';
import { currentRecipes, recipeProblem, type EditedRecipe, type Recipe } from '../../stock/assembly_rules';
import { editedOf, syncRecipe } from '../../stock/recipe_sync';
import { loadRecipes } from '../../stock/stock_data';
import { changedFields } from '../outbox';
import { queueForPc } from '../sync';
import { ON_PC_KEY, useLinked } from '../kit/linked';
import { Field, PhonePage, Switch, TypedNumber } from '../kit/ui';
import { readQuantity } from './catalogue_rules';

const UNITS = ['pcs', 'kg', 'g', 'l', 'ml'];

/** Numbers are kept as typed; a blank one counts as 0. */
const num = (text: string) => readQuantity(text) ?? (text.trim() === '' ? 0 : Number.NaN);
const shown = (n: number | null | undefined) => (n === null || n === undefined || n === 0 ? '' : String(n));

interface Texts {
  price: string;
  cost: string;
  margin: string;
  casePrice: string;
  stock: string;
  minStock: string;
  vatRate: string;
  wholesalePrice: string;
  wholesaleMinQty: string;
  maxDiscount: string;
  tags: string;
}

function textsOf(p: Product): Texts {
  const m = marginPercent(p.price, p.cost, p.vatRate);
  return {
    price: shown(p.price),
    cost: shown(p.cost),
    margin: m === null ? '' : String(round(m, 1)),
    casePrice: p.packSize > 1 && p.cost > 0 ? String(round(p.cost * p.packSize, 2)) : '',
    stock: shown(p.stock),
    minStock: shown(p.minStock),
    vatRate: shown(p.vatRate),
    wholesalePrice: shown(p.wholesalePrice),
    wholesaleMinQty: shown(p.wholesaleMinQty),
    maxDiscount: String(p.maxDiscountPercent ?? 100),
    tags: (p.tags ?? []).join(', '),
  };
}

function codeRows(p: Product): ProductBarcode[] {
  const rows = (p.barcodeMetadata ?? []).filter((m) => m.code.trim() !== '');
  const known = new Set(rows.map((r) => r.code));
  for (const c of p.barcodes ?? []) if (c.trim() !== '' && !known.has(c)) rows.push({ code: c, kind: 'unit', unitsPerScan: 1, primary: rows.length === 0, labelPrint: true, valueKind: null });
  return rows.length ? rows : [{ code: '', kind: 'unit', unitsPerScan: 1, primary: true, labelPrint: true, valueKind: null }];
}

export default function ProductFormPage() {
  const { id } = useParams();
  const [query] = useSearchParams();
  const { t } = useT();
  const { currency } = useMoney();
  const navigate = useNavigate();
  const toast = useToast();
  const store = useUserStore();
  const linked = useLinked();
  const { profile } = useStoreProfile();
  const { products, status } = useCatalogue();
  const { families } = useFamilies();
  const original = useMemo(() => (id ? products.find((p) => p.id === id) ?? null : null), [products, id]);
  const isNew = !id;
  const [draft, setDraft] = useState<Product | null>(null);
  const [texts, setTexts] = useState<Texts | null>(null);
  const [codes, setCodes] = useState<ProductBarcode[]>([]);
  const [plan, setPlan] = useState<ServicePlan>({ kind: 'fixed' });
  const [recipe, setRecipe] = useState<EditedRecipe | null>(null);
  const [existingRecipe, setExistingRecipe] = useState<Recipe | null>(null);
  const [problem, setProblem] = useState<string | undefined>();
  const [busy, setBusy] = useState(false);
  // The article as the form opened on it: an edit sends the PC what changed from it.
  const opened = useRef<Product | null>(null);

  useEffect(() => {
    if (draft || (!isNew && !original)) return;
    // A new article's id is given as the form opens: saved again after a
    // reply that never came, it finds the article the first save made.
    const start: Product = original ? { ...original } : { ...emptyProduct(), id: newProductId(), unit: profile.defaults.productUnit || 'pcs', barcodes: [query.get('code') ?? ''] };
    opened.current = start;
    setDraft(start);
    setTexts(textsOf(start));
    setCodes(codeRows(start));
    if (original) {
      void loadPlan(original.id).then(setPlan, () => undefined);
      void loadRecipes().then((list) => {
        const r = currentRecipes(list).current.get(original.id) ?? null;
        setExistingRecipe(r);
        setRecipe(r ? editedOf(r) : null);
      }, () => undefined);
    }
  }, [draft, isNew, original, profile.defaults.productUnit, query]);

  const parent = original ? `/m/produits/${encodeURIComponent(original.id)}` : '/m/produits';
  if (!draft || !texts) {
    return (
      <PhonePage title={isNew ? t('pcat.form.new') : t('pcat.form.edit')} parent={parent}>
        {status === 'ready' && !isNew && <p className="ps-empty">{t('pcat.gone')}</p>}
      </PhonePage>
    );
  }

  const set = (patch: Partial<Product>) => {
    setDraft({ ...draft, ...patch });
    setProblem(undefined);
  };
  const setText = (patch: Partial<Texts>) => {
    setTexts({ ...texts, ...patch });
    setProblem(undefined);
  };
  const vat = num(texts.vatRate);
  const service = draft.productType === 'service';
  const stockLocked = linked && !isNew;
  const packs = draft.packVariants ?? [];
  const setPack = (i: number, patch: Partial<PackVariant>) => set({ packVariants: packs.map((p, j) => (j === i ? { ...p, ...patch } : p)) });

  // The margin and the prices follow each other as the person types.
  const onPrice = (text: string) => {
    const m = marginPercent(num(text), num(texts.cost), vat);
    setText({ price: text, margin: m === null || !Number.isFinite(m) ? '' : String(round(m, 1)) });
  };
  const onCost = (text: string) => {
    const m = marginPercent(num(texts.price), num(text), vat);
    setText({ cost: text, casePrice: '', margin: m === null || !Number.isFinite(m) ? '' : String(round(m, 1)) });
  };
  const onMargin = (text: string) => {
    const m = num(text);
    setText({ margin: text, ...(Number.isFinite(m) && num(texts.cost) > 0 ? { price: String(priceFromMargin(num(texts.cost), m, vat)) } : {}) });
  };
  const onCasePrice = (text: string) => {
    const c = num(text);
    setText({ casePrice: text, ...(Number.isFinite(c) && c > 0 && draft.packSize > 1 ? { cost: String(caseUnitCost(c, draft.packSize)) } : {}) });
  };

  const save = async () => {
    const numbers = {
      price: num(texts.price),
      cost: num(texts.cost),
      stock: num(texts.stock),
      minStock: num(texts.minStock),
      vatRate: vat,
      wholesalePrice: num(texts.wholesalePrice),
      wholesaleMinQty: num(texts.wholesaleMinQty),
      maxDiscountPercent: texts.maxDiscount.trim() === '' ? 100 : num(texts.maxDiscount),
    };
    if (Object.values(numbers).some((n) => !Number.isFinite(n) || n < 0) || numbers.vatRate > 100 || numbers.maxDiscountPercent > 100) {
      setProblem(t('pcat.form.numbers'));
      return;
    }
    if (recipe && recipeProblem(recipe, draft.id)) {
      setProblem(t(`stock.recipe.${recipeProblem(recipe, draft.id)}`));
      return;
    }
    const kept = codes.filter((c) => c.code.trim() !== '');
    if (kept.length && !kept.some((c) => c.primary)) kept[0] = { ...kept[0], primary: true };
    const full: Product = {
      ...draft,
      ...numbers,
      stock: stockLocked && original ? original.stock : numbers.stock,
      barcodes: kept.map((c) => c.code.trim()),
      barcodeMetadata: kept.map((c) => ({ ...c, code: c.code.trim(), unitsPerScan: c.kind === 'pack' ? Math.max(2, Math.trunc(c.unitsPerScan) || 2) : 1 })),
      tags: parseTags(texts.tags),
    };
    setBusy(true);
    try {
      const actor = store.currentUser ? { id: store.currentUser.id, name: store.currentUser.name } : undefined;
      const out = await saveProduct({ draft: full, original, catalogue: products }, { invoke: (name, args) => callCore(name, args), actor });
      if (out.status === 'refused') {
        setProblem(out.refusal.kind === 'noName' ? t('pcat.form.noName') : t('pcat.variants.taken', { code: out.refusal.code, name: out.refusal.owner }));
        return;
      }
      const saved = out.product;
      // A linked phone's plans and compositions are the PC's: no document
      // carries them there, and the next copy of the shop would undo them.
      if (!linked && service) await savePlan(saved.id, plan).catch((e: unknown) => logEntry('warn', '[phone] the service plan was not saved', { error: String(e) }));
      else if (!linked) await syncRecipe(saved, recipe, existingRecipe, actor).catch((e: unknown) => logEntry('warn', '[phone] the composition was not saved', { error: String(e) }));
      if (linked) {
        const changed = !isNew && opened.current ? changedFields(opened.current as unknown as Record<string, unknown>, full as unknown as Record<string, unknown>) : undefined;
        queueForPc({ kind: 'product', product: { ...saved }, created: isNew, ...(changed ? { changed } : {}) });
      }
      void catalogueCache().reload();
      toast({ title: t('pcat.form.saved'), description: out.stockError ? t('pcat.adjust.failed') : undefined });
      navigate(`/m/produits/${encodeURIComponent(saved.id)}`, { replace: true });
    } catch (error) {
      logEntry('warn', '[phone] saving an article failed', { error: String(error) });
      setProblem(t('pcat.form.failed'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <PhonePage
      title={isNew ? t('pcat.form.new') : t('pcat.form.edit')}
      parent={parent}
      testId="product-form"
      footer={
        <>
          {problem && (
            <p className="ps-error" role="alert">
              {problem}
            </p>
          )}
          <button type="button" className="primary" disabled={busy} onClick={() => void save()}>
            {t('ps.save')}
          </button>
        </>
      }
    >
      <Field label={t('pcat.form.name')}>
        <input value={draft.name} onChange={(e) => set({ name: e.target.value })} />
      </Field>
      <div className="phone-chips" role="radiogroup" aria-label={t('pcat.form.kind')}>
        {(['stock', 'service'] as const).map((k) => (
          <button key={k} type="button" role="radio" aria-checked={draft.productType === k} onClick={() => set({ productType: k })}>
            {t(`pcat.form.kind.${k}`)}
          </button>
        ))}
      </div>
      <FamilyPicker
        families={families.filter((f) => !f.archivedAt).map((f) => ({ id: f.id, name: f.name }))}
        familyId={draft.familyId}
        category={draft.category}
        legacyCategories={(profile.catalog.categories ?? []).map((c) => (typeof c === 'string' ? c : String((c as { name?: unknown })?.name ?? ''))).filter((c) => c !== '')}
        onChoose={(familyId, category) => set({ familyId, category })}
        onCreated={() => undefined}
        onOpenChange={() => undefined}
      />
      <Field label={t('pcat.brand')}>
        <input value={draft.brand} onChange={(e) => set({ brand: e.target.value })} />
      </Field>
      <Field label={t('pcat.price')}>
        <input inputMode="decimal" value={texts.price} onChange={(e) => onPrice(e.target.value)} />
      </Field>
      <Field label={t('pcat.cost')}>
        <input inputMode="decimal" value={texts.cost} onChange={(e) => onCost(e.target.value)} />
      </Field>
      <Field label={t('pcat.form.margin')} hint={t('pcat.form.marginHint')}>
        <input inputMode="decimal" value={texts.margin} onChange={(e) => onMargin(e.target.value)} />
      </Field>
      {!service && (
        <>
          <div className="phone-card">
            <h2>{t('pcat.codes')}</h2>
            {codes.map((c, i) => (
              <div key={i} className="ps-sheet-form" role="group" aria-label={t('pcat.form.codeN', { n: i + 1 })}>
                <input aria-label={t('pcat.form.code')} inputMode="numeric" value={c.code} onChange={(e) => setCodes(codes.map((x, j) => (j === i ? { ...x, code: e.target.value } : x)))} />
                <div className="phone-chips" role="radiogroup" aria-label={t('pcat.form.perScan')}>
                  <button type="button" role="radio" aria-checked={c.kind !== 'pack'} onClick={() => setCodes(codes.map((x, j) => (j === i ? { ...x, kind: 'unit', unitsPerScan: 1 } : x)))}>
                    {t('pcat.form.scanUnit')}
                  </button>
                  <button type="button" role="radio" aria-checked={c.kind === 'pack'} onClick={() => setCodes(codes.map((x, j) => (j === i ? { ...x, kind: 'pack', unitsPerScan: Math.max(2, x.unitsPerScan) } : x)))}>
                    {t('pcat.form.scanPack')}
                  </button>
                </div>
                {c.kind === 'pack' && (
                  <Field label={t('pcat.form.unitsPerScan')}>
                    <input inputMode="numeric" value={String(c.unitsPerScan)} onChange={(e) => setCodes(codes.map((x, j) => (j === i ? { ...x, unitsPerScan: Number(e.target.value) || 2 } : x)))} />
                  </Field>
                )}
              </div>
            ))}
            <button type="button" onClick={() => setCodes([...codes, { code: '', kind: 'unit', unitsPerScan: 1, primary: false, labelPrint: true, valueKind: null }])}>
              {t('pcat.form.addCode')}
            </button>
          </div>
          <div className="phone-card">
            <h2>{t('pcat.form.packs')}</h2>
            <small className="muted">{t('pcat.form.packsHint')}</small>
            {packs.map((pk, i) => (
              <div key={i} className="ps-sheet-form" role="group" aria-label={t('pcat.form.packN', { n: i + 1 })}>
                <Field label={t('pcat.form.packName')}>
                  <input value={pk.name} onChange={(e) => setPack(i, { name: e.target.value })} />
                </Field>
                <Field label={t('pcat.form.packSize')}>
                  <TypedNumber inputMode="decimal" shown={shown(pk.size)} onText={(v) => setPack(i, { size: num(v) })} />
                </Field>
                <Field label={t('pcat.price')}>
                  <TypedNumber inputMode="decimal" shown={shown(pk.price)} onText={(v) => setPack(i, { price: num(v) })} />
                </Field>
                <Field label={t('pcat.form.packCode')}>
                  <input inputMode="numeric" value={(pk.barcodes ?? [])[0] ?? ''} onChange={(e) => setPack(i, { barcodes: e.target.value.trim() ? [e.target.value] : [] })} />
                </Field>
                <button type="button" onClick={() => set({ packVariants: packs.filter((_, j) => j !== i) })}>
                  {t('pcat.form.removePack')}
                </button>
              </div>
            ))}
            <button type="button" onClick={() => set({ packVariants: [...packs, { name: '', size: 6, price: 0, barcodes: [] }] })}>
              {t('pcat.form.addPack')}
            </button>
          </div>
          <Field label={t('pcat.form.perCase')}>
            <TypedNumber inputMode="numeric" shown={shown(draft.packSize > 1 ? draft.packSize : 0)} onText={(v) => set({ packSize: Math.max(1, Math.trunc(num(v)) || 1) })} />
          </Field>
          {draft.packSize > 1 && (
            <Field label={t('pcat.form.casePrice')} hint={t('pcat.form.casePriceHint')}>
              <input inputMode="decimal" value={texts.casePrice} onChange={(e) => onCasePrice(e.target.value)} />
            </Field>
          )}
          <Field label={t('pcat.stock')} hint={stockLocked ? t(`ps.onPc`) : undefined}>
            <input inputMode="decimal" value={texts.stock} readOnly={stockLocked} onChange={(e) => setText({ stock: e.target.value })} />
          </Field>
          <Field label={t('pcat.form.minStock')}>
            <input inputMode="decimal" value={texts.minStock} onChange={(e) => setText({ minStock: e.target.value })} />
          </Field>
          <Field label={t('pcat.form.unit')}>
            <select value={draft.unit} onChange={(e) => set({ unit: e.target.value })}>
              {UNITS.map((u) => (
                <option key={u} value={u}>
                  {u}
                </option>
              ))}
            </select>
          </Field>
        </>
      )}
      <Field label={t('pcat.form.vat')}>
        <input inputMode="decimal" value={texts.vatRate} onChange={(e) => setText({ vatRate: e.target.value })} />
      </Field>
      <Switch label={t('pcat.form.wholesale')} checked={draft.wholesaleEnabled} onChange={(on) => set({ wholesaleEnabled: on })} />
      {draft.wholesaleEnabled && (
        <>
          <Field label={t('pcat.form.wholesalePrice')}>
            <input inputMode="decimal" value={texts.wholesalePrice} onChange={(e) => setText({ wholesalePrice: e.target.value })} />
          </Field>
          <Field label={t('pcat.form.wholesaleFrom')}>
            <input inputMode="decimal" value={texts.wholesaleMinQty} onChange={(e) => setText({ wholesaleMinQty: e.target.value })} />
          </Field>
        </>
      )}
      <Field label={t('pcat.maxDiscount')}>
        <input inputMode="decimal" value={texts.maxDiscount} onChange={(e) => setText({ maxDiscount: e.target.value })} />
      </Field>
      <Field label={t('pcat.form.tags')}>
        <input value={texts.tags} onChange={(e) => setText({ tags: e.target.value })} />
      </Field>
      <fieldset className="ps-fieldset" disabled={linked} data-testid="plan-or-recipe">
        {service ? (
          <ServicePlanEditor plan={plan} onChange={setPlan} />
        ) : (
          <RecipeSection productId={draft.id} recipe={recipe} catalogue={products} onChange={setRecipe} currency={currency} />
        )}
        {linked && <p className="ps-note">{t(ON_PC_KEY)}</p>}
      </fieldset>
    </PhonePage>
  );
}
