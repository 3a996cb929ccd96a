// The product form: one article on one screen (header band, prices, codes
// and till behaviour, extras, and a rail with readiness, scale and photo).
// It reads the window's shared catalogue for the code checks, and saves the article
// itself with the window's session.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { NumberField } from '../../components/NumberField';
import { adaptiveStep } from '../../components/number_field';
import type { CatalogReference, Product, ProductFamily } from '../../data/catalog_types';
import { callCore, invokeAsSignedIn } from '../../data/commands';
import { failureMessage } from '../../data/refusal';
import { catalogueCache } from '../catalogue_cache';
import { currencyLabel } from '../../i18n/formats';
import { useT } from '../../i18n/LanguageProvider';
import { useStoreProfile } from '../../shell/StoreProfileProvider';
import { useQuestions } from '../../shell/QuestionDialog';
import { useToast } from '../../shell/Toasts';
import { useUserStore } from '../../signin/UserStoreProvider';
import { CodesSection, codeOwner, codeRowsOf, type CodeRow } from './CodesSection';
import { pictureOf } from './image_file';
import { packCodeProblems } from './pack_codes';
import { PacksSection } from './PacksSection';
import {
  baseKey,
  caseUnitCost,
  collapseSpaces,
  emptyProduct,
  gainOf,
  marginPercent,
  netPrice,
  parseTags,
  priceFromMargin,
  round,
  shownCasePrice,
  suggestedPrice,
  unitKind,
} from './product_rules';
import {
  loadPlan,
  loadTracking,
  savePlan,
  saveTracking,
  type ServicePlan,
  type Tracking,
} from './product_settings';
import { saveProduct } from './save_product';
import { burstCode, burstKey, emptyBurst, scanOutcome, type BurstState } from './scan_burst';
import { VariantsDialog } from './VariantsDialog';
import { FamilyPicker, type FamilyOption } from './FamilyPicker';
import { Field } from './form_field';
import { FormRail, type ReadinessCheck } from './FormRail';
import { ServicePlanEditor } from './ServicePlanEditor';
import { EntryOrderPanel } from './EntryOrderPanel';
import { ENTRY_FIELD_IDS, OWN_ENTRY_ORDER, edgeField, fieldOfElement, nextField, normalizeOrder, type EntryField } from './entry_order';
import { PAGE_EVENTS, onPageEvent } from '../../data/page_events';
import { entryRouteStore, preferences } from '../../data/runtime';
import { NewDefaultsDialog, newDefaultsStore } from '../NewDefaultsDialog';
import { familyDefaults, nextArticleStart } from '../new_defaults';
import { withFamilyDefaults } from './family_change';
import { RecipeSection } from '../../stock/RecipeSection';
import { recipeProblem, rolledCost, currentRecipes, type EditedRecipe, type Recipe } from '../../stock/assembly_rules';
import { editedOf, syncRecipe } from '../../stock/recipe_sync';
import { loadRecipes } from '../../stock/stock_data';
import { newProductId, round as roundTo } from './product_rules';
import { PriceTicketsDialog } from '../../labels/PriceTicketsDialog';
import { LabelEditor } from '../../labels/LabelEditor';
import { codePrice } from '../../labels/ticket_lines';
import { formTicketLines } from '../../labels/ticket_lines';
import { SupplierPicker } from './SupplierPicker';
import { readScaleLabel, scaleRuleFromProfile } from '../../till/input/scale_label';
import './product_form.css';

export interface ProductFormProps {
  /** The article to edit, or null for a new one. */
  productId: string | null;
  /** Values to start from (a copy, the new-article defaults, a scanned code). */
  initial?: Partial<Product>;
  /** A recipe to start a new composite from (a bundle "prepared in advance"). */
  initialRecipe?: EditedRecipe;
  onClose(): void;
  onSaved(p: Product): void;
}

type Mode = 'piece' | 'kilo' | 'litre';
const UNIT_OF: Record<Mode, string> = { piece: 'pcs', kilo: 'kg', litre: 'l' };
const modeOf = (unit: string): Mode => {
  const k = unitKind(unit);
  return k === 'weight' ? 'kilo' : k === 'volume' ? 'litre' : 'piece';
};

/** What the person can change, to tell unsaved changes apart. */
function snapshotOf(draft: Product, codes: readonly CodeRow[], tagsText: string): string {
  const { barcodes: _b, barcodeMetadata: _m, tags: _t, ...rest } = draft;
  return JSON.stringify({ rest, codes: codes.filter((c) => c.code.trim() !== ''), tags: tagsText.trim() });
}

export function ProductForm(props: ProductFormProps) {
  const { onClose, onSaved } = props;
  // "Ouvrir l’article" from a scanned code switches the form to another article.
  const [opened, setOpened] = useState<{ productId: string | null; initial?: Partial<Product> }>(() => ({
    productId: props.productId,
    initial: props.initial,
  }));
  const { productId, initial } = opened;
  const questions = useQuestions();
  const { t, formats, language, dir } = useT();
  const toast = useToast();
  const { profile } = useStoreProfile();
  // The till's reading of scale labels: a code of that shape is never an article's own.
  const scaleRule = scaleRuleFromProfile(profile);
  const store = useUserStore();
  const currency = currencyLabel(profile.defaults.currency, language);

  const [loaded, setLoaded] = useState(false);
  const [catalogue, setCatalogue] = useState<Product[] | null>(null);
  const [families, setFamilies] = useState<FamilyOption[]>([]);
  const [references, setReferences] = useState<{ brand: string[]; aisle: string[] }>({ brand: [], aisle: [] });
  const [original, setOriginal] = useState<Product | null>(null);
  const [draft, setDraft] = useState<Product>(() => ({ ...emptyProduct(), ...initial }));
  const [codes, setCodes] = useState<CodeRow[]>(() => codeRowsOf({ ...emptyProduct(), ...initial }));
  const [tagsText, setTagsText] = useState('');
  const [priceTouched, setPriceTouched] = useState(true);
  const [suggested, setSuggested] = useState(false);
  const [casePrice, setCasePrice] = useState<number | undefined>();
  const [marginHint, setMarginHint] = useState(false);
  const [nameError, setNameError] = useState(false);
  const [imageError, setImageError] = useState<string | undefined>();
  const [busy, setBusy] = useState(false);
  const [variantsFor, setVariantsFor] = useState<Product | null>(null);
  const [printing, setPrinting] = useState(false);
  const [labelCode, setLabelCode] = useState<string | null>(null);
  const [familyOpen, setFamilyOpen] = useState(false);
  const [supplierOpen, setSupplierOpen] = useState(false);
  const [defaultsOpen, setDefaultsOpen] = useState(false);
  const [shopFamilies, setShopFamilies] = useState<ProductFamily[]>([]);
  const [plan, setPlan] = useState<ServicePlan>({ kind: 'fixed' });
  const [tracking, setTracking] = useState<Tracking>({ tracked: false, warrantyMonths: 0 });
  const [recipe, setRecipe] = useState<EditedRecipe | null>(null);
  const [storedRecipe, setStoredRecipe] = useState<Recipe | null>(null);
  const stored = useRef<{ plan: string; tracking: string }>({ plan: '{"kind":"fixed"}', tracking: '{"tracked":false,"warrantyMonths":0}' });
  const [personalOrder, setPersonalOrder] = useState<EntryField[] | null>(() => normalizeOrder(preferences.read(...OWN_ENTRY_ORDER)));
  const [shopOrder, setShopOrder] = useState<EntryField[] | null>(null);
  const [orderPanel, setOrderPanel] = useState(false);
  const entryOrder = personalOrder ?? shopOrder;
  const dialogRef = useRef<HTMLDivElement>(null);
  const nameInput = useRef<HTMLInputElement>(null);
  const baseline = useRef('');
  const burst = useRef<{ state: BurstState; field: HTMLInputElement | null; before: string }>({ state: emptyBurst(), field: null, before: '' });
  const defaults = useMemo(() => newDefaultsStore.value, []);

  useEffect(() => {
    let live = true;
    void (async () => {
      const refs = (kind: string) =>
        callCore<CatalogReference[]>('get_catalog_references', { kind })
          .then((l) => l.map((r) => r.name))
          .catch(() => [] as string[]);
      // The code checks run on the window's shared catalogue; the article
      // itself is read fresh from the core.
      const [list, found, fams, brands, aisles] = await Promise.all([
        catalogueCache()
          .ensureLoaded()
          .then((l) => [...l], () => null),
        productId
          ? callCore<Product[] | null>('products_by_ids', { ids: [productId] }).then((l) => l?.[0] ?? null, () => null)
          : Promise.resolve(null),
        callCore<ProductFamily[]>('get_product_families').catch((): ProductFamily[] => []),
        refs('brand'),
        refs('aisle'),
      ]);
      if (!live) return;
      if (productId && !found && initial?.id !== productId) {
        toast({ title: t('productForm.loadFailed'), description: t('productForm.notFound'), variant: 'destructive' });
        onClose();
        return;
      }
      // The stored article wins over the caller's copy (a cached row may be
      // older), so that an untouched quantity never turns into an adjustment.
      const base: Product = { ...emptyProduct(), ...initial, ...(found ?? {}) };
      if (productId && !base.id) base.id = productId;
      // A new article takes the shop's unit unless the caller gave one.
      if (!productId && !initial?.unit) {
        base.unit = profile.defaults.productUnit || 'pcs';
        base.scaleEnabled = false;
      }
      const [storedPlan, storedTracking] = await Promise.all([
        loadPlan(base.id).catch((): ServicePlan => ({ kind: 'fixed' })),
        loadTracking(base.id).catch((): Tracking => ({ tracked: false, warrantyMonths: 0 })),
      ]);
      const existingRecipe = base.id
        ? await loadRecipes().then((l) => currentRecipes(l).current.get(base.id) ?? null, () => null)
        : null;
      if (!live) return;
      setStoredRecipe(existingRecipe);
      setRecipe(existingRecipe ? editedOf(existingRecipe) : (props.initialRecipe ?? null));
      stored.current = { plan: JSON.stringify(storedPlan), tracking: JSON.stringify(storedTracking) };
      setPlan(storedPlan);
      setTracking(storedTracking);
      setCatalogue(list);
      setReferences({ brand: brands, aisle: aisles });
      setShopFamilies(fams ?? []);
      setFamilies((fams ?? []).filter((f) => !f.archivedAt && !f.mergedIntoId).map((f) => ({ id: f.id, name: f.name })));
      setOriginal(found ?? (productId ? base : null));
      setDraft(base);
      setCodes(codeRowsOf(base));
      setTagsText((base.tags ?? []).join(', '));
      setPriceTouched(!!base.id || base.price > 0);
      setCasePrice(undefined);
      setSuggested(false);
      setNameError(false);
      baseline.current = snapshotOf(base, codeRowsOf(base), (base.tags ?? []).join(', '));
      setLoaded(true);
    })();
    return () => {
      live = false;
    };
    // The form loads once per article opened.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [opened]);

  // Focus moves into the form before the browser paints it: while loading the
  // dialog itself holds it, so Escape closes the form at any moment instead of
  // reaching the list behind it.
  useLayoutEffect(() => {
    if (loaded) nameInput.current?.focus();
    else dialogRef.current?.focus();
  }, [loaded]);

  useEffect(() => {
    const again = () => setShopOrder(normalizeOrder(entryRouteStore.value));
    again();
    void entryRouteStore.load();
    return onPageEvent(PAGE_EVENTS.entryRouteUpdated, again);
  }, []);

  const saveMyOrder = (order: EntryField[] | null) => {
    setPersonalOrder(order);
    if (preferences.current) preferences.write(...OWN_ENTRY_ORDER, order ?? undefined);
  };
  const saveShopOrder = async (order: EntryField[]) => {
    await entryRouteStore.save(order);
    setShopOrder(order);
    saveMyOrder(null);
  };

  /** Moves along the chosen fields; answers whether the key was used. */
  const walkOrder = (e: KeyboardEvent): boolean => {
    if (!entryOrder || e.ctrlKey || e.altKey || e.metaKey) return false;
    const active = document.activeElement as HTMLElement | null;
    const current = fieldOfElement(active?.id);
    const present = (f: EntryField) => !!dialogRef.current?.querySelector(`#${ENTRY_FIELD_IDS[f]}`);
    const focus = (f: EntryField | undefined) => {
      const el = f ? dialogRef.current?.querySelector<HTMLElement>(`#${ENTRY_FIELD_IDS[f]}`) : null;
      el?.focus();
      if (el instanceof HTMLInputElement) el.select?.();
    };
    if (e.key === 'Tab') {
      const dir = e.shiftKey ? -1 : 1;
      // Past either end the walk goes round.
      focus(nextField(entryOrder, present, current, dir) ?? edgeField(entryOrder, present, dir));
      return true;
    }
    const textInput = active instanceof HTMLInputElement && !['checkbox', 'radio', 'file', 'button'].includes(active.type);
    if (e.key === 'Enter' && !e.shiftKey && current && textInput) {
      const next = nextField(entryOrder, present, current, 1);
      if (next) focus(next);
      else void saveAndClose();
      return true;
    }
    return false;
  };

  const isNew = !original;
  const service = draft.productType === 'service';
  const topUp = service && plan.kind === 'topup';
  const kind = unitKind(draft.unit);
  const set = (patch: Partial<Product>) => setDraft((d) => ({ ...d, ...patch }));

  // A new article whose price was never typed takes the suggested price.
  useEffect(() => {
    if (!loaded || !isNew || priceTouched || !defaults.suggestPrice) return;
    const s = suggestedPrice(draft.cost, draft.targetMargin, draft.vatRate, defaults.rounding);
    if (s !== null && s !== draft.price) set({ price: s });
    setSuggested(s !== null);
  }, [loaded, isNew, priceTouched, defaults, draft.cost, draft.targetMargin, draft.vatRate, draft.price]);

  const touchPrice = (price: number) => {
    setPriceTouched(true);
    setSuggested(false);
    set({ price });
  };

  const margin = marginPercent(draft.price, draft.cost, draft.vatRate);
  const belowTarget = margin !== null && draft.targetMargin !== null && margin < draft.targetMargin;

  const setMode = (mode: Mode) =>
    // An article already in the catalogue follows its sale mode onto the
    // scale; a new one goes there only when "Envoyer à la balance" is ticked.
    set({ unit: UNIT_OF[mode], scaleEnabled: mode === 'kilo' && !service && (!isNew || draft.scaleEnabled === true) });

  const categories = (profile.catalog.categories ?? [])
    .map((c) => (typeof c === 'string' ? c : typeof c === 'object' && c && 'name' in c ? String((c as { name: unknown }).name) : ''))
    .filter((c) => c !== '');


  const recipeCost = recipe ? roundTo(rolledCost(recipe, (id) => catalogue?.find((p) => p.id === id)?.cost ?? 0), 2) : null;
  const currentDraft = (): Product => ({
    ...draft,
    ...(recipeCost !== null ? { cost: recipeCost } : {}),
    barcodes: codes.map((c) => c.code),
    barcodeMetadata: codes
      .filter((c) => c.code.trim() !== '')
      .map((c) => ({ ...c, code: c.code.trim() })),
    tags: parseTags(tagsText),
  });

  const packProblems = packCodeProblems(draft.packVariants ?? [], draft.unit, codes, catalogue ?? [], draft.id);

  /** Saves; answers the saved article, or nothing when refused or failed (the form stays open). */
  const save = async (): Promise<Product | undefined> => {
    if (busy) return undefined;
    const recipeRefusal = recipe && !service ? recipeProblem(recipe, draft.id) : null;
    if (recipeRefusal) {
      toast({ title: t('productForm.error'), description: t(`stock.recipe.${recipeRefusal}`), variant: 'destructive' });
      return undefined;
    }
    const first = packProblems.find((p) => p.problem);
    if (first?.problem) {
      toast({ title: t('productForm.error'), description: first.problem, variant: 'destructive' });
      return undefined;
    }
    setBusy(true);
    try {
      const actor = store.currentUser ? { id: store.currentUser.id, name: store.currentUser.name } : undefined;
      // A new article keeps the id of its first try: pressed again after a
      // reply that never came, the save finds the article the first one
      // made instead of making a second one with the same opening stock.
      const id = draft.id || newProductId();
      if (!draft.id) setDraft((d) => ({ ...d, id }));
      const outcome = await saveProduct(
        { draft: { ...currentDraft(), id }, original, catalogue, topUp },
        { invoke: (name, args) => invokeAsSignedIn(name, args), actor },
      );
      if (outcome.status === 'refused') {
        const r = outcome.refusal;
        if (r.kind === 'noName') {
          setNameError(true);
          nameInput.current?.focus();
          toast({ title: t('productForm.noName'), variant: 'destructive' });
        } else
          toast({
            title: t('productForm.codeTaken'),
            description: t('productForm.codeTakenBody', { code: r.code, name: r.owner }),
            variant: 'destructive',
          });
        return undefined;
      }
      if (outcome.stockError !== undefined) {
        toast({ title: t('productForm.adjustFailed'), description: failureMessage(outcome.stockError), variant: 'destructive' });
        setOriginal(outcome.product);
        setDraft((d) => ({ ...d, id: outcome.product.id }));
        return undefined;
      }
      // The plan and the tracking live in shop settings beside the article.
      const sentPlan: ServicePlan = service ? plan : { kind: 'fixed' };
      const sentTracking: Tracking = service ? { tracked: false, warrantyMonths: tracking.warrantyMonths } : tracking;
      try {
        if (JSON.stringify(sentPlan) !== stored.current.plan) {
          await savePlan(outcome.product.id, sentPlan);
          stored.current.plan = JSON.stringify(sentPlan);
        }
        if (JSON.stringify(sentTracking) !== stored.current.tracking) {
          await saveTracking(outcome.product.id, sentTracking);
          stored.current.tracking = JSON.stringify(sentTracking);
        }
      } catch (e) {
        toast({ title: t('productForm.settingsFailed'), description: failureMessage(e), variant: 'destructive' });
        setOriginal(outcome.product);
        setDraft((d) => ({ ...d, id: outcome.product.id }));
        return undefined;
      }
      try {
        if (await syncRecipe(outcome.product, service ? null : recipe, storedRecipe, actor)) {
          const fresh = await loadRecipes().then((l) => currentRecipes(l).current.get(outcome.product.id) ?? null, () => null);
          setStoredRecipe(fresh);
        }
      } catch (e) {
        toast({ title: t('stock.recipe.failed'), description: failureMessage(e), variant: 'destructive' });
        setOriginal(outcome.product);
        setDraft((d) => ({ ...d, id: outcome.product.id }));
        return undefined;
      }
      return outcome.product;
    } catch (e) {
      toast({ title: t('productForm.error'), description: failureMessage(e) || t('productForm.saveFailed'), variant: 'destructive' });
      return undefined;
    } finally {
      setBusy(false);
    }
  };

  const saveAndClose = async () => {
    const saved = await save();
    if (saved) {
      toast({ title: t('productForm.saved'), description: saved.name });
      onSaved(saved);
    }
  };

  /** Saves, then starts the next new article in the same family, type and supplier, from the shop's defaults. */
  const saveAndNew = async () => {
    const saved = await save();
    if (!saved) return;
    setCatalogue((l) => (l ? [...l.filter((p) => p.id !== saved.id), saved] : l));
    const next: Product = {
      ...emptyProduct(),
      ...initial,
      id: '',
      barcodes: [''],
      barcodeMetadata: [],
      ...nextArticleStart(saved, newDefaultsStore.value, profile.defaults.productUnit),
    };
    setOriginal(null);
    setDraft(next);
    setCodes(codeRowsOf(next));
    setTagsText('');
    setCasePrice(undefined);
    setPriceTouched(false);
    setSuggested(false);
    setPlan({ kind: 'fixed' });
    setTracking({ tracked: false, warrantyMonths: 0 });
    stored.current = { plan: '{"kind":"fixed"}', tracking: '{"tracked":false,"warrantyMonths":0}' };
    baseline.current = snapshotOf(next, codeRowsOf(next), '');
    toast({ title: t('productForm.savedNext', { name: saved.name }) });
    nameInput.current?.focus();
  };

  const openVariants = async () => {
    if (collapseSpaces(draft.name) === '') {
      toast({ title: t('productForm.variantsNeedName'), variant: 'destructive' });
      return;
    }
    // The grid needs the article stored: a new or changed one is saved first.
    const saved = await save();
    if (!saved) return;
    // The form stays open on the stored article; the list follows the
    // core's change notice.
    setOriginal(saved);
    setDraft((d) => ({ ...d, id: saved.id }));
    setVariantsFor(saved);
  };

  const pickImage = async (file: File | undefined) => {
    if (!file) return;
    const r = await pictureOf(file);
    if (r.ok) {
      setImageError(undefined);
      set({ image: r.dataUrl });
    } else setImageError(t(`productForm.image.${r.refusal}`));
  };

  const dirty = () => snapshotOf(draft, codes, tagsText) !== baseline.current;

  const openOther = async (id: string, name: string) => {
    if (dirty()) {
      const leave = await questions.confirm({
        title: t('productForm.leaveTitle'),
        description: t('productForm.leaveBody', { name }),
        destructive: true,
      });
      if (!leave) return;
    }
    setLoaded(false);
    setOpened({ productId: id });
  };

  // Puts a field back as it was before a scanner's keystrokes reached it.
  const restoreField = (field: HTMLInputElement | null, value: string) => {
    if (!field || field.value === value) return;
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')?.set;
    setter?.call(field, value);
    field.dispatchEvent(new Event('input', { bubbles: true }));
  };

  const onScan = (code: string, focusedPack: number | null) => {
    const packs = draft.packVariants ?? [];
    const outcome = scanOutcome(
      code,
      { codes: codes.map((c) => c.code.trim()), packCodes: packs.flatMap((p) => (p.barcodes ?? []).map((c) => c.trim())) },
      codeOwner(code, catalogue ?? [], draft.id, families),
      focusedPack !== null && focusedPack < packs.length ? focusedPack : null,
      readScaleLabel(code, scaleRule),
    );
    switch (outcome.kind) {
      case 'scale-label':
        return toast({ title: t('productForm.scaleLabel'), description: t('productForm.scaleLabelText', { code, plu: outcome.plu }), variant: 'destructive' });
      case 'own':
        return toast({ title: t('productForm.scanOwn', { code }) });
      case 'elsewhere': {
        const owner = codeOwner(code, catalogue ?? [], draft.id, families);
        return toast({
          title: t('productForm.scanTaken', { code }),
          description: t('productForm.codeElsewhere', { name: outcome.name, reference: outcome.reference }),
          variant: 'destructive',
          action: owner ? { label: t('productForm.openArticle'), onClick: () => void openOther(owner.id, owner.name) } : undefined,
        });
      }
      case 'pack': {
        const pack = packs[outcome.pack];
        const list = (pack.barcodes ?? []).filter((c) => c.trim() !== '');
        set({ packVariants: packs.map((p, i) => (i === outcome.pack ? { ...p, barcodes: [...list, code] } : p)) });
        const name = pack.name.trim() || t(kind === 'piece' ? 'productForm.packRowPiece' : 'productForm.packRowWeight', { n: outcome.pack + 1 });
        return toast({ title: t('productForm.scanPack', { name, code }) });
      }
      case 'added': {
        const empty = codes.findIndex((c) => c.code.trim() === '');
        const hasCode = codes.some((c) => c.code.trim() !== '');
        if (empty !== -1) setCodes(codes.map((c, i) => (i === empty ? { ...c, code, primary: c.primary || !hasCode } : c)));
        else setCodes([...codes, { code, kind: 'unit', unitsPerScan: 1, primary: !hasCode, labelPrint: true, valueKind: null }]);
        return toast({ title: t('productForm.scanAdded', { code }) });
      }
    }
  };

  // The scanner's keystrokes belong to the form, not to the focused field.
  const onKeyDownCapture = (e: KeyboardEvent) => {
    if (variantsFor || familyOpen || supplierOpen || defaultsOpen || e.ctrlKey || e.altKey || e.metaKey) return;
    const b = burst.current;
    const now = e.timeStamp || performance.now();
    const target = e.target instanceof HTMLInputElement ? e.target : null;
    if (e.key.length === 1) {
      const next = burstKey(b.state, e.key, now);
      if (next.text.length === 1) {
        b.field = target;
        b.before = target?.value ?? '';
      }
      b.state = next;
      return;
    }
    if (e.key !== 'Enter') return;
    const code = burstCode(b.state, now);
    const field = b.field;
    const before = b.before;
    b.state = emptyBurst();
    if (!code) return;
    e.preventDefault();
    e.stopPropagation();
    restoreField(field, before);
    const packAttr = target?.closest('[data-pack-index]')?.getAttribute('data-pack-index');
    onScan(code, packAttr != null ? Number(packAttr) : null);
  };

  // A typed brand or aisle that names a known one (any case or accents) takes its spelling.
  const known = (kind: 'brand' | 'aisle', typed: string): string => {
    const name = collapseSpaces(typed);
    const fromArticles = (catalogue ?? []).map((p) => (kind === 'brand' ? p.brand : (p.shelf ?? '')));
    return [...references[kind], ...fromArticles].find((r) => r && baseKey(r) === baseKey(name)) ?? name;
  };
  const brandOptions = [...new Set([...references.brand, ...(catalogue ?? []).map((p) => p.brand)].filter((s) => s))];
  const aisleOptions = [...new Set([...references.aisle, ...(catalogue ?? []).map((p) => p.shelf ?? '')].filter((s) => s))];

  const onKeyDown = (e: KeyboardEvent) => {
    // Ctrl+Enter saves and starts the next article (the shell's Ctrl+Enter would only save).
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey) && !e.altKey && isNew && !variantsFor) {
      e.preventDefault();
      e.stopPropagation();
      if (!busy) void saveAndNew();
      return;
    }
    if (!variantsFor && !orderPanel && walkOrder(e)) {
      e.preventDefault();
      return;
    }
    if (e.key === 'Escape' && !variantsFor) {
      e.stopPropagation();
      onClose();
    }
  };

  const checks: ReadinessCheck[] = [
    { key: 'checkIdentity', met: draft.name.trim() !== '' && (draft.familyId !== null || draft.category !== '') && (draft.sku ?? '').trim() !== '' },
    { key: 'checkPrice', met: topUp || draft.price > 0 },
    service ? { key: 'checkService', met: true } : { key: 'checkStock', met: draft.stock > 0 },
    { key: 'checkCode', met: codes.some((c) => c.code.trim() !== '') },
  ];
  const title = isNew ? t('productForm.title.new') : t('productForm.title.edit');
  const net = netPrice(draft.price, draft.vatRate);
  const casePriceShown = casePrice ?? shownCasePrice(draft.cost, draft.packSize) ?? undefined;

  return (
    <div className="overlay">
      <div ref={dialogRef} role="dialog" aria-modal="true" aria-label={title} tabIndex={-1} className="dialog product-form" data-tour="product.form" dir={dir} onKeyDown={onKeyDown} onKeyDownCapture={onKeyDownCapture}>
        {!loaded ? (
          <p>{t('common.loading')}</p>
        ) : (
          <>
            <div className="pf-row">
              <h2>{title}</h2>
              <button type="button" className="link" title={t('productForm.entryOrderHint')} aria-expanded={orderPanel} onClick={() => setOrderPanel((v) => !v)}>
                {t('productForm.entryOrder')}
              </button>
            </div>
            {isNew && Object.keys(familyDefaults(defaults, draft.familyId)).length > 0 && (
              <p className="pf-note" data-testid="pf-defaults-note">
                {t('productForm.defaultsApplied')}{' '}
                <button type="button" className="link" onClick={() => setDefaultsOpen(true)}>
                  {t('productForm.defaultsEdit')}
                </button>
              </p>
            )}
            {defaultsOpen && <NewDefaultsDialog families={shopFamilies} onClose={() => setDefaultsOpen(false)} />}
            {orderPanel && (
              <EntryOrderPanel
                order={entryOrder ?? []}
                hasPersonal={personalOrder !== null}
                canShare={store.currentUser?.role === 'manager'}
                onSaveMine={(o) => saveMyOrder(o.length ? o : null)}
                onSaveShop={saveShopOrder}
                onFollowShop={() => saveMyOrder(null)}
                onClose={() => setOrderPanel(false)}
              />
            )}
            <header data-tour="product.form.identity">
              <Field id="pf-name" label={t('productForm.name')} note={nameError && <span className="pf-warn">{t('productForm.noName')}</span>}>
                <input
                  id="pf-name"
                  ref={nameInput}
                  value={draft.name}
                  aria-invalid={nameError || undefined}
                  onChange={(e) => {
                    setNameError(false);
                    set({ name: e.target.value });
                  }}
                />
              </Field>
              <Field id="pf-sku" label={t('productForm.sku')}>
                <input id="pf-sku" placeholder={t('productForm.skuPlaceholder')} value={draft.sku ?? ''} onChange={(e) => set({ sku: e.target.value })} />
              </Field>
              <FamilyPicker
                families={families}
                familyId={draft.familyId}
                category={draft.category}
                legacyCategories={categories}
                onChoose={(familyId, category) =>
                  setDraft((d) =>
                    isNew
                      ? withFamilyDefaults({ ...d, familyId, category }, familyDefaults(defaults, d.familyId), familyDefaults(defaults, familyId))
                      : { ...d, familyId, category },
                  )
                }
                onCreated={(f) => setFamilies((l) => [...l, f])}
                onOpenChange={setFamilyOpen}
              />
              <div className="pf-field">
                <span id="pf-mode-label">{t('productForm.saleMode')}</span>
                <div className="pf-modes" role="group" aria-labelledby="pf-mode-label">
                  {(['piece', 'kilo', 'litre'] as Mode[]).map((m) => (
                    <button key={m} id={m === 'piece' ? 'pf-mode' : undefined} type="button" aria-pressed={modeOf(draft.unit) === m} onClick={() => setMode(m)}>
                      {t(`productForm.mode.${m}`)}
                    </button>
                  ))}
                </div>
              </div>
            </header>

            <div className="pf-body">
              <section aria-label={t('productForm.prices')} data-tour="product.form.prices">
                <h3>{t('productForm.prices')}</h3>
                <Field id="pf-type" label={t('productForm.type')} note={service && <span className="pf-note">{t('productForm.serviceHint')}</span>}>
                  <select
                    id="pf-type"
                    value={service ? 'service' : 'stock'}
                    onChange={(e) =>
                      set(
                        e.target.value === 'service'
                          ? { productType: 'service', scaleEnabled: false }
                          : { productType: 'stock', scaleEnabled: unitKind(draft.unit) === 'weight' && (!isNew || draft.scaleEnabled === true) },
                      )
                    }
                  >
                    <option value="stock">{t('productForm.type.stock')}</option>
                    <option value="service">{t('productForm.type.service')}</option>
                  </select>
                </Field>
                {!service && (
                  <div className="pf-row">
                    <Field id="pf-case-cost" label={t('productForm.caseCost')}>
                      <NumberField
                        id="pf-case-cost"
                        value={casePriceShown ?? ''}
                        min={0}
                        step={adaptiveStep}
                        onValueChange={(v) => {
                          setCasePrice(v);
                          if (v !== undefined) set({ cost: caseUnitCost(v, draft.packSize) });
                        }}
                      />
                    </Field>
                    <Field id="pf-case-units" label={t('productForm.caseUnits')}>
                      <NumberField
                        id="pf-case-units"
                        value={draft.packSize}
                        min={1}
                        onValueChange={(v) => {
                          const units = v !== undefined && v >= 1 ? v : 1;
                          set(casePrice !== undefined ? { packSize: units, cost: caseUnitCost(casePrice, units) } : { packSize: units });
                        }}
                      />
                    </Field>
                  </div>
                )}
                <Field
                  id="pf-cost"
                  label={t('productForm.cost')}
                  note={
                    draft.cost > 0 &&
                    draft.price > 0 && (
                      <span className="pf-note">
                        {t('productForm.gain', { amount: formats.amount(gainOf(draft.price, draft.cost, draft.vatRate)), currency })}
                      </span>
                    )
                  }
                >
                  <NumberField
                    id="pf-cost"
                    value={draft.cost}
                    min={0}
                    step={adaptiveStep}
                    onValueChange={(v) => {
                      setCasePrice(undefined);
                      setMarginHint(false);
                      set({ cost: v ?? 0 });
                    }}
                  />
                </Field>
                {service && <ServicePlanEditor plan={plan} onChange={setPlan} />}
                {!topUp && (
                <div className="pf-row">
                  <Field
                    id="pf-price"
                    label={t('productForm.price')}
                    note={suggested && draft.targetMargin !== null && <span className="pf-note">{t('productForm.suggested', { pct: formats.quantity(draft.targetMargin) })}</span>}
                  >
                    <NumberField id="pf-price" value={draft.price} min={0} step={adaptiveStep} onValueChange={(v) => touchPrice(v ?? 0)} />
                  </Field>
                  <Field
                    id="pf-margin"
                    label={t('productForm.margin')}
                    note={
                      (marginHint && <span className="pf-warn">{t('productForm.marginCostFirst')}</span>) ||
                      (belowTarget && <span className="pf-warn">{t('productForm.belowTarget')}</span>)
                    }
                  >
                    <NumberField
                      id="pf-margin"
                      value={margin ?? ''}
                      unit="%"
                      onValueChange={(v) => {
                        if (v === undefined) return;
                        if (!(draft.cost > 0)) {
                          setMarginHint(true);
                          return;
                        }
                        touchPrice(priceFromMargin(draft.cost, v, draft.vatRate));
                      }}
                    />
                  </Field>
                </div>
                )}
                <div className="pf-row">
                  <Field
                    id="pf-vat"
                    label={t('productForm.vat')}
                    note={draft.price > 0 && <span className="pf-note">{t('productForm.net', { amount: formats.amount(round(net, 2)), currency })}</span>}
                  >
                    <NumberField id="pf-vat" value={draft.vatRate} min={0} max={100} unit="%" onValueChange={(v) => set({ vatRate: Math.min(100, Math.max(0, v ?? 0)) })} />
                  </Field>
                  <Field
                    id="pf-max-discount"
                    label={t('productForm.maxDiscount')}
                    note={
                      <span className="pf-note">
                        {draft.maxDiscountPercent >= 100 ? t('productForm.freeDiscount') : t('productForm.discountCap', { pct: formats.quantity(draft.maxDiscountPercent) })}
                      </span>
                    }
                  >
                    <NumberField
                      id="pf-max-discount"
                      value={draft.maxDiscountPercent}
                      min={0}
                      max={100}
                      unit="%"
                      onValueChange={(v) => set({ maxDiscountPercent: Math.min(100, Math.max(0, v ?? 100)) })}
                    />
                  </Field>
                </div>
                <Field
                  id="pf-target-margin"
                  label={t('productForm.targetMargin')}
                  note={
                    <span className="pf-note">
                      {draft.targetMargin === null
                        ? t('productForm.noTarget')
                        : margin !== null && margin >= draft.targetMargin
                          ? t('productForm.targetMet')
                          : t('productForm.targetMissed')}
                    </span>
                  }
                >
                  <NumberField
                    id="pf-target-margin"
                    value={draft.targetMargin ?? ''}
                    min={0}
                    unit="%"
                    onValueChange={(v) => set({ targetMargin: v === undefined ? null : Math.max(0, v) })}
                  />
                </Field>
                {!service && (
                  <>
                    <h3 data-tour={recipe ? 'composition.stock' : undefined}>{t('productForm.stock')}</h3>
                    <div className="pf-row">
                      <Field
                        id="pf-quantity"
                        label={t('productForm.quantity')}
                        note={draft.stock > draft.minStock && <span className="pf-note">{t('productForm.inStock')}</span>}
                      >
                        <NumberField id="pf-quantity" value={draft.stock} step={kind === 'piece' ? 1 : 0.1} onValueChange={(v) => set({ stock: v ?? 0 })} />
                      </Field>
                      <Field id="pf-min-stock" label={t('productForm.minStock')}>
                        <NumberField id="pf-min-stock" value={draft.minStock} min={0} onValueChange={(v) => set({ minStock: Math.max(0, v ?? 0) })} />
                      </Field>
                    </div>
                    <span className="pf-note">
                      {t('productForm.stockValue', { amount: formats.amount(Math.max(0, draft.stock * draft.cost)), currency })}
                    </span>
                    <RecipeSection productId={draft.id} recipe={recipe} catalogue={catalogue ?? []} onChange={setRecipe} currency={currency} />
                  </>
                )}
                {/* A composite's supplier is its components': none of its own. */}
                {!recipe && <SupplierPicker value={draft.supplier} onChange={(supplier) => set({ supplier })} onOpenChange={setSupplierOpen} />}
              </section>

              <section aria-label={t('productForm.codes')} data-tour="product.form.barcodes">
                <CodesSection codes={codes} scaleRule={scaleRule} onChange={setCodes} catalogue={catalogue ?? []} families={families} selfId={draft.id} onLabel={setLabelCode} />
                <h3>{t('productForm.till')}</h3>
                <label>
                  <input id="pf-active" type="checkbox" checked={draft.isActive} onChange={(e) => set({ isActive: e.target.checked })} /> {t('productForm.active')}
                  <span className="pf-note"> · {t('productForm.activeHint')}</span>
                </label>
                <label>
                  <input id="pf-open-price" type="checkbox" checked={draft.allowPriceOverride} onChange={(e) => set({ allowPriceOverride: e.target.checked })} />{' '}
                  {t('productForm.openPrice')}
                  <span className="pf-note"> · {draft.allowPriceOverride ? t('productForm.openPriceOn') : t('productForm.openPriceOff')}</span>
                </label>
                {!service && (
                  <label>
                    <input id="pf-tracked" type="checkbox" checked={tracking.tracked} onChange={(e) => setTracking({ ...tracking, tracked: e.target.checked })} />{' '}
                    {t('productForm.tracked')}
                    <span className="pf-note"> · {tracking.tracked ? t('productForm.trackedOn') : t('productForm.trackedOff')}</span>
                  </label>
                )}
                <Field
                  id="pf-warranty"
                  label={t('productForm.warranty')}
                  note={<span className="pf-note">{tracking.warrantyMonths > 0 ? t('productForm.warrantyOn') : t('productForm.warrantyOff')}</span>}
                >
                  <NumberField
                    id="pf-warranty"
                    value={tracking.warrantyMonths}
                    min={0}
                    max={120}
                    unit={t('productForm.months')}
                    onValueChange={(v) => setTracking({ ...tracking, warrantyMonths: Math.min(120, Math.max(0, Math.round(v ?? 0))) })}
                  />
                </Field>
                <Field id="pf-note" label={t('productForm.note')}>
                  <input id="pf-note" placeholder={t('productForm.notePlaceholder')} value={draft.note ?? ''} onChange={(e) => set({ note: e.target.value })} />
                </Field>
              </section>

              <section aria-label={t('productForm.extras')}>
                <h3>
                  {t('productForm.extras')} <span className="pf-note">{t('productForm.extrasHint')}</span>
                </h3>
                <Field id="pf-till-label" label={t('productForm.tillLabel')}>
                  <input id="pf-till-label" value={draft.shortLabel} onChange={(e) => set({ shortLabel: e.target.value })} />
                </Field>
                <div className="pf-row">
                  <Field id="pf-brand" label={t('productForm.brand')}>
                    <input
                      id="pf-brand"
                      list="pf-brands"
                      value={draft.brand}
                      onChange={(e) => set({ brand: e.target.value })}
                      onBlur={() => set({ brand: known('brand', draft.brand) })}
                    />
                  </Field>
                  <Field id="pf-aisle" label={t('productForm.aisle')}>
                    <input
                      id="pf-aisle"
                      list="pf-aisles"
                      value={draft.shelf ?? ''}
                      onChange={(e) => set({ shelf: e.target.value })}
                      onBlur={() => set({ shelf: known('aisle', draft.shelf ?? '') })}
                    />
                  </Field>
                  <datalist id="pf-brands">
                    {brandOptions.map((s) => (
                      <option key={s} value={s} />
                    ))}
                  </datalist>
                  <datalist id="pf-aisles">
                    {aisleOptions.map((s) => (
                      <option key={s} value={s} />
                    ))}
                  </datalist>
                </div>
                <Field id="pf-tags" label={t('productForm.tags')}>
                  <input id="pf-tags" placeholder={t('productForm.tagsPlaceholder')} value={tagsText} onChange={(e) => setTagsText(e.target.value)} />
                </Field>
                <h3>{t('productForm.wholesale')}</h3>
                <div className="pf-row">
                  <Field id="pf-wholesale-price" label={t('productForm.wholesalePrice')}>
                    <NumberField
                      id="pf-wholesale-price"
                      value={draft.wholesalePrice}
                      min={0}
                      step={adaptiveStep}
                      onValueChange={(v) => set({ wholesalePrice: v ?? 0, wholesaleEnabled: true })}
                    />
                  </Field>
                  <Field id="pf-wholesale-min" label={t('productForm.wholesaleMin')}>
                    <NumberField id="pf-wholesale-min" value={draft.wholesaleMinQty} min={0} onValueChange={(v) => set({ wholesaleMinQty: v ?? 0 })} />
                  </Field>
                </div>
                <span className="pf-note">{t('productForm.wholesaleHint')}</span>
                {!service && (
                  <PacksSection
                    packs={draft.packVariants ?? []}
                    onChange={(packVariants) => set({ packVariants })}
                    unit={draft.unit}
                    cost={draft.cost}
                    vatRate={draft.vatRate}
                    price={draft.price}
                    problems={packProblems}
                  />
                )}
              </section>

              <FormRail
                draft={draft}
                checks={checks}
                currency={currency}
                imageError={imageError}
                historyFor={original?.id || null}
                onPatch={set}
                onPickImage={(f) => void pickImage(f)}
              />
            </div>

            <div className="dialog-buttons">
              {!service && (
                <button type="button" title={isNew ? t('productForm.variantsSaveFirst') : undefined} disabled={busy} onClick={() => void openVariants()}>
                  {t('productForm.variantsButton')}
                </button>
              )}
              {!isNew && (
                <button type="button" onClick={() => setPrinting(true)}>
                  {t('labels.open')}
                </button>
              )}
              <button type="button" onClick={onClose}>
                {t('common.cancel')}
              </button>
              {isNew && (
                <button type="button" title={t('productForm.saveAndNewHint')} disabled={busy} onClick={() => void saveAndNew()}>
                  {t('productForm.saveAndNew')}
                </button>
              )}
              <button type="button" className="primary" data-shortcut="save" data-tour="product.form.save" disabled={busy} onClick={() => void saveAndClose()}>
                {t('productForm.save')}
              </button>
            </div>
          </>
        )}
      </div>
      {printing && <PriceTicketsDialog lines={formTicketLines(currentDraft(), currency)} onClose={() => setPrinting(false)} />}
      {labelCode !== null && <LabelEditor name={draft.name} code={labelCode} price={codePrice({ ...draft, barcodeMetadata: codes }, labelCode)} onClose={() => setLabelCode(null)} />}
      {variantsFor && <VariantsDialog article={variantsFor} onClose={() => setVariantsFor(null)} />}
    </div>
  );
}
