// "Achats et fournisseurs": the drafts and received purchases, the editor of
// a reception, the activity of an invoice (payments, credit, returns,
// attachments, print), the supplier returns, the suppliers and their debts,
// and the supplier orders with the reorder proposals.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useSearchParams } from 'react-router-dom';
import { callCore } from '../data/commands';
import { unavailableSentence } from '../data/missing_command';
import { newId } from '../data/new_id';
import { callCoreOnce, oneWritePerOpening } from '../data/write_once';
import { preferences } from '../data/runtime';
import type { Contact } from '../contacts/contact_rules';
import { useT } from '../i18n/LanguageProvider';
import { formatBusinessDate, instantDay } from '../i18n/formats';
import { useCatalogue, useFamilies } from '../products/use_catalogue';
import { useRegisterBinding } from '../shell/RegisterBindingProvider';
import { useToast } from '../shell/Toasts';
import { useUserStore } from '../signin/UserStoreProvider';
import { ModalDialog } from '../components/ModalDialog';
import { printHtml } from '../data/html';
import { InvoiceDialog } from './InvoiceDialog';
import { ColumnsMenu } from '../products/ColumnsMenu';
import { familyLabel, isLiveFamily } from '../products/family_rules';
import { sortRows, type SortState } from '../products/list_columns';
import { useListColumns } from '../products/use_column_layout';
import { NUMERIC_COLUMNS, RECEIPT_COLUMNS, RETURN_COLUMNS, familyArticleIds, passesFilters, purchaseSortValue } from './purchase_columns';
import { ReceiptsTable } from './ReceiptsTable';
import { methodLabelOf, printLabelsOf, purchaseDocumentHtml, returnPrintOf } from './purchase_prints';
import { OrdersTab, ReorderTab, orderInputOf, withOrderId } from './OrdersTabs';
import { PurchaseEditor, draftNet, type SaveState } from './PurchaseEditor';
import {
  DRAFT_STORE,
  announceCatalogueChange,
  boundRegisterId,
  businessDayOf,
  deleteDraft,
  loadPurchases,
  restoreDraft,
  saveDraft,
  type PurchaseOrder,
  type PurchasesData,
  type SupplierReturn,
} from './purchase_data';
import {
  creationIds,
  linesTotal,
  localDay,
  newDraft,
  owedOf,
  receptionPayload,
  receptionRefusal,
  searchIndex,
  searchPositions,
  type DraftLine,
  type Purchase,
  type PurchaseDraft,
} from './purchase_rules';
import { sheetOf } from './new_article';
import { correctionDraftOf, correctionPayload, returnDraftOf, returnLimits, returnPayload, sessionRefusal } from './purchase_sessions';
import type { VariantLink } from './variants';
import { SuppliersTab } from './SuppliersTab';
// The figure tiles and the small texts are the articles' styles, loaded
// here too: the screen is often opened before the articles ever were.
import '../products/products.css';
import './purchases.css';

const TABS = ['documents', 'reorder', 'orders', 'returns', 'suppliers'] as const;
type Tab = (typeof TABS)[number];
const SCREEN = 'purchases';
const SAVE_DELAY_MS = 600;

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));
// The core's refusal of a cash purchase while no day is open at a till.
const NO_OPEN_DAY = 'Une caisse et une journée ouverte sont requises';
const localKey = (userId: string) => `kr-purchase-drafts:${DRAFT_STORE}:${userId}`;

function readLocal(userId: string): Record<string, PurchaseDraft> {
  try {
    const v = JSON.parse(localStorage.getItem(localKey(userId)) ?? '{}');
    return v && typeof v === 'object' ? v : {};
  } catch {
    return {};
  }
}
function writeLocal(userId: string, drafts: Record<string, PurchaseDraft>): void {
  try {
    localStorage.setItem(localKey(userId), JSON.stringify(drafts));
  } catch {
    // a full storage keeps the server copy only
  }
}

function readSort(v: unknown): SortState | null {
  if (!v || typeof v !== 'object') return null;
  const r = v as Record<string, unknown>;
  return typeof r.column === 'string' && (r.dir === 'asc' || r.dir === 'desc') ? { column: r.column, dir: r.dir } : null;
}

/** A screen preference of this screen, read once and written at each change. */
function usePreference<T>(key: string, read: (stored: unknown) => T): [T, (next: T) => void] {
  const [value, setValue] = useState<T>(() => read(preferences.read(SCREEN, key)));
  const set = useCallback(
    (next: T) => {
      setValue(next);
      preferences.write(SCREEN, key, next);
    },
    [key],
  );
  return [value, set];
}

export default function PurchasesScreen() {
  const { t, formats, language } = useT();
  const toast = useToast();
  const { currentUser } = useUserStore();
  const { binding } = useRegisterBinding();
  const registerId = boundRegisterId(binding);
  const { products } = useCatalogue();
  const { families } = useFamilies();
  const [params, setParams] = useSearchParams();
  const userId = currentUser?.id ?? 'anonymous';
  const [tab, setTabState] = useState<Tab>(() => {
    const v = preferences.read(SCREEN, 'tab');
    return TABS.includes(v as Tab) ? (v as Tab) : 'documents';
  });
  const setTab = (next: Tab) => {
    setTabState(next);
    preferences.write(SCREEN, 'tab', next);
  };
  const [data, setData] = useState<PurchasesData>({ purchases: [], drafts: [], archivedDrafts: [], orders: [], contacts: [] });
  const [showTrash, setShowTrash] = useState(false);
  const [returns, setReturns] = useState<SupplierReturn[]>([]);
  const [loaded, setLoaded] = useState(false);
  // A core without purchases: its sentence, once, in place of the screen.
  const [unavailable, setUnavailable] = useState<string | null>(null);
  const [search, setSearch] = useState('');
  // The list's filters and sort are screen preferences of this account.
  const [unpaidOnly, setUnpaidOnly] = usePreference('unpaidOnly', (v) => v === true);
  const [period, setPeriod] = usePreference<'30' | 'all'>('period', (v) => (v === 'all' ? 'all' : '30'));
  const [supplierFilter, setSupplierFilter] = usePreference('supplier', (v) => (typeof v === 'string' ? v : ''));
  const [familyFilter, setFamilyFilter] = usePreference('family', (v) => (typeof v === 'string' ? v : ''));
  const [sort, changeSort] = usePreference<SortState | null>('sort', readSort);
  const receiptLayout = useListColumns('purchases.receipts', RECEIPT_COLUMNS);
  const returnLayout = useListColumns('purchases.returns', RETURN_COLUMNS);
  const returnColumns = useMemo(() => returnLayout.layout.filter((c) => c.visible).map((c) => c.id), [returnLayout.layout]);
  const receiptColumns = useMemo(() => receiptLayout.layout.filter((c) => c.visible).map((c) => c.id), [receiptLayout.layout]);
  const [openId, setOpenId] = useState<string | null>(null);
  const latestOpenId = useRef(openId);
  latestOpenId.current = openId;
  const [drafts, setDrafts] = useState<PurchaseDraft[]>([]);
  const latestDrafts = useRef(drafts);
  // A supplier typed on a draft keeps its id until its creation is answered.
  const supplierIds = useRef(creationIds());
  latestDrafts.current = drafts;
  const [unsaved, setUnsaved] = useState<Set<string>>(new Set());
  const [saveState, setSaveState] = useState<SaveState>('saved');
  const [busy, setBusy] = useState(false);
  const [invoice, setInvoice] = useState<Purchase | null>(null);
  const [openReturn, setOpenReturn] = useState<SupplierReturn | null>(null);
  // A received purchase open in the editor, corrected or partly returned
  // (never autosaved). A return is one write per opening of the session,
  // whatever is edited between tries: sent again after a lost reply, goods
  // and refund leave once.
  const [session, setSession] = useState<{
    mode: 'correction' | 'return';
    purchase: Purchase;
    draft: PurchaseDraft;
    sendReturn: (payload: Record<string, unknown>) => Promise<unknown>;
  } | null>(null);
  const [variants, setVariants] = useState<VariantLink[]>([]);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const saving = useRef(new Map<string, Promise<void>>());

  const suppliers = useMemo(() => data.contacts.filter((c) => c.type === 'supplier'), [data.contacts]);

  const reload = useCallback(async () => {
    try {
      const next = await loadPurchases();
      const local = readLocal(userId);
      const merged = next.drafts.map((d) => {
        const mine = local[d.id];
        return mine && mine.updatedAt > d.updatedAt ? mine : d;
      });
      const received = new Set(next.purchases.map((p) => p.terms?.request_id));
      const onlyLocal = Object.values(local).filter((d) => !merged.some((m) => m.id === d.id) && !received.has(d.id));
      setData(next);
      // The draft open in the editor stays even when the core has not got it
      // yet (opened while this load was on its way).
      const fresh = [...onlyLocal, ...merged];
      setDrafts((cur) => [...cur.filter((d) => d.id === latestOpenId.current && !received.has(d.id) && !fresh.some((f) => f.id === d.id)), ...fresh]);
      setUnsaved(new Set([...onlyLocal.map((d) => d.id), ...merged.filter((d) => local[d.id] === d).map((d) => d.id)]));
      setLoaded(true);
    } catch (e) {
      const sentence = unavailableSentence(e);
      if (sentence) setUnavailable(sentence);
      else toast({ title: t('pu.loadFailed'), description: errorText(e), variant: 'destructive' });
    }
    callCore<VariantLink[]>('purchase_variants_list').then(
      (v) => setVariants(Array.isArray(v) ? v : []),
      () => setVariants([]),
    );
    callCore<SupplierReturn[]>('purchase_returns_list').then(
      (r) => setReturns(Array.isArray(r) ? r : []),
      () => setReturns([]),
    );
  }, [toast, t, userId]);

  useEffect(() => {
    void reload();
  }, [reload]);

  // Unsaved drafts ask before the window closes.
  useEffect(() => {
    if (unsaved.size === 0) return;
    const ask = (e: BeforeUnloadEvent) => e.preventDefault();
    window.addEventListener('beforeunload', ask);
    return () => window.removeEventListener('beforeunload', ask);
  }, [unsaved]);

  const persist = useCallback(
    async (draft: PurchaseDraft) => {
      const before = saving.current.get(draft.id);
      const run = (async () => {
        if (before) await before.catch(() => {});
        setSaveState('saving');
        try {
          await saveDraft(draft);
          const local = readLocal(userId);
          if (local[draft.id]?.updatedAt === draft.updatedAt) {
            delete local[draft.id];
            writeLocal(userId, local);
            setUnsaved((s) => {
              const n = new Set(s);
              n.delete(draft.id);
              return n;
            });
          }
          setSaveState('saved');
        } catch (e) {
          setSaveState('failed');
          throw e;
        }
      })();
      saving.current.set(draft.id, run);
      return run;
    },
    [userId],
  );

  const change = (draft: PurchaseDraft) => {
    const next = { ...draft, updatedAt: new Date().toISOString() };
    const put = (ds: PurchaseDraft[]) => (ds.some((d) => d.id === next.id) ? ds.map((d) => (d.id === next.id ? next : d)) : [next, ...ds]);
    // Known at once to the next change, before the screen draws this one.
    latestDrafts.current = put(latestDrafts.current);
    setDrafts(put);
    setUnsaved((s) => new Set(s).add(next.id));
    setSaveState('unsaved');
    const local = readLocal(userId);
    local[next.id] = next;
    writeLocal(userId, local);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => void persist(next).catch(() => {}), SAVE_DELAY_MS);
  };

  // Every unsaved draft is tried again every 5 seconds.
  useEffect(() => {
    const id = setInterval(() => {
      for (const d of drafts) if (unsaved.has(d.id) && d.id !== openId) void persist(d).catch(() => {});
    }, 5000);
    return () => clearInterval(id);
  }, [drafts, unsaved, openId, persist]);

  const openNew = useCallback(
    (productId?: string) => {
      const d = newDraft(DRAFT_STORE, userId);
      const p = productId ? products.find((x) => x.id === productId) : undefined;
      if (p) {
        const supplier = suppliers.find((s) => s.name.trim().toLowerCase() === (p.supplier ?? '').trim().toLowerCase());
        d.items.lines.push({
          productId: p.id,
          name: p.name,
          quantity: 1,
          unitCost: p.cost ?? 0,
          cases: 0,
          unitsPerCase: 1,
          looseUnits: 1,
          expiryDate: null,
          salePrice: null,
          wholesalePrice: null,
        });
        if (supplier) Object.assign(d, { supplierId: supplier.id, supplierName: supplier.name });
      }
      setDrafts((ds) => [d, ...ds]);
      setOpenId(d.id);
      setSaveState('unsaved');
      setTab('documents');
    },
    [userId, products, suppliers],
  );

  // "?product=<id>" from the article list opens a draft holding that article.
  useEffect(() => {
    const id = params.get('product');
    if (!id || !loaded || products.length === 0) return;
    setParams({}, { replace: true });
    openNew(id);
  }, [params, loaded, products.length, openNew, setParams]);

  const open = drafts.find((d) => d.id === openId) ?? null;
  const isEmpty = (d: PurchaseDraft) => d.items.lines.length === 0 && !d.supplierName && !d.note && sheetOf(d.items.productCreation) === null;

  const forget = (id: string) => {
    setDrafts((ds) => ds.filter((d) => d.id !== id));
    const local = readLocal(userId);
    delete local[id];
    writeLocal(userId, local);
    setUnsaved((s) => {
      const n = new Set(s);
      n.delete(id);
      return n;
    });
    if (openId === id) setOpenId(null);
  };

  const close = async () => {
    if (!open) return;
    clearTimeout(timer.current);
    if (isEmpty(open) && !data.drafts.some((d) => d.id === open.id)) {
      forget(open.id);
      return;
    }
    try {
      if (unsaved.has(open.id) || saveState !== 'saved') await persist(open);
      setOpenId(null);
    } catch {
      toast({ title: t('pu.close.unsynced'), description: t('pu.close.unsyncedText'), variant: 'destructive' });
    }
  };

  const remove = async () => {
    if (!open) return;
    clearTimeout(timer.current);
    await saving.current.get(open.id)?.catch(() => {});
    try {
      // Always asked of the core: a draft saved since the last load is in
      // neither the loaded list nor the unsaved set, and an unknown id
      // changes nothing there.
      await deleteDraft(open.id);
      forget(open.id);
      void reload();
    } catch (e) {
      toast({ title: t('pu.delete.failed'), description: errorText(e), variant: 'destructive' });
    }
  };

  const createSupplier = async (name: string) => {
    if (!open) return;
    const draftId = open.id;
    const attempt = `${draftId}\n${name}`;
    const contact = { id: supplierIds.current.idFor(attempt), type: 'supplier', name, phone: '', email: '', address: '', notes: '', balance: 0, creditLimit: 0, paymentTermsDays: 0, vatRate: null };
    try {
      await callCore('upsert_contact', { contact });
      supplierIds.current.done(attempt);
      setData((d) => ({ ...d, contacts: [...d.contacts.filter((c) => c.id !== contact.id), contact as Contact] }));
      // Lines scanned while the supplier was being created are kept: the
      // supplier goes onto the draft as it is now, not as it was at the click.
      const current = latestDrafts.current.find((d) => d.id === draftId);
      if (current) change({ ...current, supplierId: contact.id, supplierName: name });
    } catch (e) {
      toast({ title: t('pu.supplier.createFailed'), description: errorText(e), variant: 'destructive' });
    }
  };

  // The article exists now: its line joins the draft as it is at this moment
  // (lines scanned meanwhile are kept) and the sheet is cleared.
  const addCreatedArticle = (draftId: string, line: DraftLine) => {
    const current = latestDrafts.current.find((d) => d.id === draftId);
    if (current) change({ ...current, items: { ...current.items, lines: [...current.items.lines, line], productCreation: null } });
    announceCatalogueChange();
  };

  const createVariant = async (parentId: string, label: string, barcode: string) => {
    try {
      const made = await callCore<{ id: string; name: string }>('purchase_variant_create', { parentId, label, barcode });
      setVariants((v) => [...v, { productId: made.id, parentId, label }]);
      toast({ title: t('pu.variant.created', { name: made.name }) });
      announceCatalogueChange();
      return made;
    } catch (e) {
      toast({ title: t('pu.variant.failed'), description: errorText(e), variant: 'destructive' });
      throw e;
    }
  };

  const receive = async () => {
    if (!open || busy) return;
    const net = draftNet(open);
    const refusal = receptionRefusal(open, net, sheetOf(open.items.productCreation) !== null);
    if (refusal) {
      toast({ title: t(`pu.refuse.${refusal}`), description: t(`pu.refuse.${refusal}.text`), variant: 'destructive' });
      return;
    }
    setBusy(true);
    clearTimeout(timer.current);
    try {
      const method = open.items.terms.payment_method || 'cash';
      const businessDate = method === 'cash' ? await businessDayOf(registerId) : undefined;
      const payload = receptionPayload(open, net, {
        registerId: registerId,
        businessDate,
        actorId: currentUser?.id,
        actorName: currentUser?.name,
        today: localDay(),
      });
      await callCore('purchase_create', payload);
      await saving.current.get(open.id)?.catch(() => {});
      await deleteDraft(open.id).catch(() => {});
      const count = payload.items.length;
      forget(open.id);
      toast({ title: t('pu.received'), description: t('pu.received.text', { count }) });
      announceCatalogueChange();
      await reload();
    } catch (e) {
      // A cash purchase without an open day at a till: say what to do next.
      const text = errorText(e);
      const next = text.includes(NO_OPEN_DAY) ? ` ${t('pu.cashNeedsOpenDay')}` : '';
      toast({ title: t('pu.receiveFailed'), description: text + next, variant: 'destructive' });
    } finally {
      setBusy(false);
    }
  };

  const createOrder = async () => {
    if (!open || busy) return;
    if (!open.supplierId || open.items.lines.length === 0) {
      toast({ title: t('po.incomplete'), description: t('po.incomplete.text'), variant: 'destructive' });
      return;
    }
    setBusy(true);
    const draft = withOrderId(open);
    if (draft !== open) change(draft);
    try {
      const order = await callCore<PurchaseOrder>('purchase_order_save', { input: orderInputOf(draft, localDay()) });
      // The draft's save still waiting would bring it back after its deletion.
      clearTimeout(timer.current);
      await saving.current.get(open.id)?.catch(() => {});
      await deleteDraft(open.id).catch(() => {});
      forget(open.id);
      toast({ title: t('po.saved', { number: order.number }), description: t('po.saved.text') });
      await reload();
    } catch (e) {
      toast({ title: t('po.saveFailed'), description: errorText(e), variant: 'destructive' });
      // The id this try gave the draft stays only when the order was made all
      // the same (its reply lost): a draft naming an order that exists nowhere
      // could never be received.
      const given = draft !== open ? draft.items.terms.purchase_order_id : undefined;
      if (given) {
        const made = await callCore<PurchaseOrder[]>('purchase_orders_list').then(
          (list) => list.some((o) => o.id === given),
          () => true,
        );
        const current = latestDrafts.current.find((d) => d.id === open.id);
        if (!made && current && current.items.terms.purchase_order_id === given) {
          const { purchase_order_id: _dropped, ...terms } = current.items.terms;
          change({ ...current, items: { ...current.items, terms } });
        }
      }
    } finally {
      setBusy(false);
    }
  };

  const restore = async (d: PurchaseDraft) => {
    try {
      await restoreDraft(d.id);
      toast({ title: t('pu.trash.restored') });
      await reload();
    } catch (e) {
      toast({ title: t('pu.refused'), description: errorText(e), variant: 'destructive' });
    }
  };

  const startSession = (mode: 'correction' | 'return', p: Purchase) => {
    setInvoice(null);
    setOpenId(null);
    setTab('documents');
    const draft = mode === 'return' ? returnDraftOf(p, DRAFT_STORE, userId, localDay()) : correctionDraftOf(p, DRAFT_STORE, userId);
    setSession({ mode, purchase: p, draft, sendReturn: oneWritePerOpening('purchase_return_create', newId('return')) });
  };
  const sessionLimits = useMemo(
    () => (session?.mode === 'return' ? returnLimits(session.purchase, (id) => products.find((x) => x.id === id)?.stock ?? 0) : []),
    [session, products],
  );

  const applySession = async () => {
    if (!session || busy) return;
    const { mode, purchase, draft, sendReturn } = session;
    const refusal = sessionRefusal(mode, draft, sessionLimits, draft.amountPaid);
    if (refusal) {
      toast({ title: t('pu.refused'), description: t(`pu.session.${refusal}`), variant: 'destructive' });
      return;
    }
    setBusy(true);
    const actor = currentUser ? { id: currentUser.id, name: currentUser.name } : undefined;
    try {
      if (mode === 'correction') {
        await callCoreOnce('purchase_update', correctionPayload(purchase, draft, actor));
        toast({ title: t('pu.correct.done'), description: t('pu.correct.doneText') });
      } else {
        await sendReturn({ ...returnPayload(purchase, draft, draft.amountPaid, draft.items.terms.payment_method || 'cash', actor) });
        toast({ title: t('pu.return.done'), description: t('pu.return.doneText') });
      }
      setSession(null);
      announceCatalogueChange();
      await reload();
    } catch (e) {
      toast({ title: t('pu.refused'), description: errorText(e), variant: 'destructive' });
      // Refused as changed elsewhere: the list takes the purchase as it now
      // stands, so that the editor opened again starts from it.
      if (mode === 'correction') void reload();
    } finally {
      setBusy(false);
    }
  };

  const openDraft = (d: PurchaseDraft) => {
    setOpenId(d.id);
    setSaveState(unsaved.has(d.id) ? 'unsaved' : 'saved');
    setTab('documents');
  };

  // ---- documents ----
  const today = localDay();
  const cutoff = useMemo(() => {
    const d = new Date();
    d.setDate(d.getDate() - 30);
    return localDay(d);
  }, []);
  const week = useMemo(() => {
    const d = new Date();
    d.setDate(d.getDate() - 7);
    return d.toISOString();
  }, []);
  const index = useMemo(() => searchIndex(data.purchases), [data.purchases]);
  const familyArticles = useMemo(
    () => (familyFilter ? familyArticleIds(familyFilter, families, products) : null),
    [familyFilter, families, products],
  );
  const shown = useMemo(() => {
    const filters = { supplierId: supplierFilter, familyArticles };
    const found = searchPositions(index, search)
      .map((i) => data.purchases[i])
      .filter((p) => !unpaidOnly || owedOf(p) > 0.005)
      .filter((p) => period === 'all' || (p.document_date || instantDay(p.created_at)) >= cutoff)
      .filter((p) => passesFilters(p, filters));
    // Newest first unless a column says otherwise.
    if (!sort) return found.sort((a, b) => (b.document_date || b.created_at).localeCompare(a.document_date || a.created_at));
    return sortRows(found, (p) => purchaseSortValue(p, sort.column), sort.dir);
  }, [data.purchases, index, search, unpaidOnly, period, cutoff, supplierFilter, familyArticles, sort]);
  const shownDrafts = unpaidOnly
    ? []
    : drafts.filter((d) => !search.trim() || [d.supplierName, d.note, d.id, ...d.items.lines.map((l) => l.name)].some((h) => (h ?? '').toLowerCase().includes(search.trim().toLowerCase())));
  const recent = data.purchases.filter((p) => p.created_at >= week);
  const supplierDebt = suppliers.reduce((s, c) => s + (c.balance < 0 ? -c.balance : 0), 0);
  const owing = data.purchases.filter((p) => owedOf(p) > 0.005).length;
  const openOrders = data.orders.filter((o) => o.status !== 'closed' && o.status !== 'cancelled').length;
  const sums = shown.reduce(
    (s, p) => ({
      lines: s.lines + p.items.length,
      total: s.total + p.total,
      paid: s.paid + p.amount_paid + (p.allocated_paid ?? 0),
      rest: s.rest + owedOf(p),
    }),
    { lines: 0, total: 0, paid: 0, rest: 0 },
  );

  const returnCell = (r: SupplierReturn, id: string): ReactNode => {
    const refund = r.refund_amount ?? 0;
    switch (id) {
      case 'ref':
        return r.id.slice(-6);
      case 'date':
        return formatBusinessDate(instantDay(r.document_date || r.created_at || ''), language);
      case 'supplier':
        return r.supplier_name ?? '—';
      case 'note':
        return r.note ?? '';
      case 'lines':
        return r.items?.length ?? 0;
      case 'total':
        return formats.amount(r.total);
      case 'refund':
        return formats.amount(refund);
      case 'credit':
        return formats.amount(Math.max(0, r.total - refund));
      case 'refundMethod':
        return refund > 0 && r.refund_method ? methodLabelOf(t)(r.refund_method) : '';
      case 'user':
        return r.user_name ?? '';
      default:
        return '';
    }
  };

  const counts: Record<Tab, number | undefined> = {
    documents: drafts.length,
    reorder: undefined,
    orders: openOrders,
    returns: returns.length,
    suppliers: owing,
  };

  return (
    <div className="purchases-screen" data-testid="purchases-screen">
      <header className="purchases-header">
        <h1>{t('pu.title')}</h1>
        <div className="tabs" role="tablist">
          {TABS.map((k) => (
            <button key={k} type="button" role="tab" aria-selected={tab === k} data-tour={`purchase.tab-${k}`} onClick={() => setTab(k)}>
              {t(`pu.tab.${k}`)}
              {counts[k] ? <span className="badge">{counts[k]}</span> : null}
            </button>
          ))}
        </div>
      </header>
      {unavailable && (
        <p className="muted" data-testid="purchases-unavailable">
          {unavailable}
        </p>
      )}

      {tab === 'documents' && session && (
        <PurchaseEditor
          key={`${session.mode}-${session.purchase.id}`}
          mode={session.mode}
          limits={sessionLimits}
          draft={session.draft}
          products={products}
          families={families}
          user={undefined}
          onArticleCreated={() => {}}
          variants={variants}
          onCreateVariant={createVariant}
          suppliers={suppliers}
          saveState="saved"
          busy={busy}
          onChange={(update) => setSession((cur) => (cur ? { ...cur, draft: update(cur.draft) } : cur))}
          onCreateSupplier={() => {}}
          onReceive={() => {}}
          onCreateOrder={() => {}}
          onClose={() => setSession(null)}
          onDelete={() => {}}
          onRetrySave={() => {}}
          onApply={() => void applySession()}
        />
      )}

      {tab === 'documents' && !session && open && (
        <PurchaseEditor
          key={open.id}
          draft={open}
          products={products}
          families={families}
          user={currentUser ? { id: currentUser.id, name: currentUser.name } : undefined}
          onArticleCreated={(line) => addCreatedArticle(open.id, line)}
          variants={variants}
          onCreateVariant={createVariant}
          suppliers={suppliers}
          saveState={saveState}
          busy={busy}
          onChange={(update) => {
            const current = latestDrafts.current.find((d) => d.id === open.id) ?? open;
            change(update(current));
          }}
          onCreateSupplier={(name) => void createSupplier(name)}
          onReceive={() => void receive()}
          onCreateOrder={() => void createOrder()}
          onClose={() => void close()}
          onDelete={() => void remove()}
          onRetrySave={() => void persist(open).catch(() => {})}
        />
      )}

      {tab === 'documents' && !open && !session && (
        <section className="purchases-documents">
          <div className="stats-strip purchases-cards">
            <div className="stat-tile">
              <div className="stat-label">{t('pu.card.week')}</div>
              <div className="stat-value">{formats.amount(recent.reduce((s, p) => s + p.total, 0))}</div>
              <div className="muted small">{t('pu.card.weekCount', { count: recent.length })}</div>
            </div>
            <div className="stat-tile">
              <div className="stat-label">{t('pu.card.debt')}</div>
              <div className="stat-value">{formats.amount(supplierDebt)}</div>
            </div>
            <div className="stat-tile" data-tour="purchase.drafts">
              <div className="stat-label">{t('pu.card.drafts')}</div>
              <div className="stat-value">{drafts.length}</div>
              <div className="muted small">{formats.amount(drafts.reduce((s, d) => s + linesTotal(d.items.lines), 0))}</div>
            </div>
          </div>
          <div className="purchases-filters">
            <input className="grow" value={search} placeholder={t('pu.search')} aria-label={t('pu.search')} onChange={(e) => setSearch(e.target.value)} />
            <label className="switch">
              <input type="checkbox" checked={unpaidOnly} onChange={(e) => setUnpaidOnly(e.target.checked)} />
              {t('pu.filter.unpaid')}
            </label>
            <select aria-label={t('pu.filter.period')} value={period} onChange={(e) => setPeriod(e.target.value as '30' | 'all')}>
              <option value="30">{t('pu.filter.30')}</option>
              <option value="all">{t('pu.filter.all')}</option>
            </select>
            <select aria-label={t('pu.filter.supplier')} value={supplierFilter} onChange={(e) => setSupplierFilter(e.target.value)}>
              <option value="">{t('pu.filter.allSuppliers')}</option>
              {suppliers.map((c) => (
                <option key={c.id} value={c.id}>
                  {c.name}
                </option>
              ))}
            </select>
            <select aria-label={t('pu.filter.family')} value={familyFilter} onChange={(e) => setFamilyFilter(e.target.value)}>
              <option value="">{t('pu.filter.allFamilies')}</option>
              {families.filter(isLiveFamily).map((f) => (
                <option key={f.id} value={f.id}>
                  {familyLabel(f.name, t)}
                </option>
              ))}
            </select>
            <ColumnsMenu columns={receiptLayout} declared={RECEIPT_COLUMNS} canShare={currentUser?.role === 'manager'} />
            <button type="button" className="primary" data-tour="purchase.new" onClick={() => openNew()}>
              {t('pu.new')}
            </button>
          </div>
          <div className="table-scroll">
            <ReceiptsTable
              columns={receiptColumns}
              purchases={shown}
              drafts={shownDrafts}
              unsaved={unsaved}
              sums={sums}
              filtered={!!(search || unpaidOnly || supplierFilter || familyFilter)}
              sort={sort}
              today={today}
              onSort={changeSort}
              onOpenDraft={openDraft}
              onOpenPurchase={setInvoice}
            />
          </div>
          {loaded && shown.length === 0 && shownDrafts.length === 0 && <p className="muted">{t('pu.empty')}</p>}
          {data.archivedDrafts.length > 0 && (
            <div className="draft-trash" data-testid="draft-trash">
              <button type="button" aria-expanded={showTrash} onClick={() => setShowTrash(!showTrash)}>
                {t('pu.trash', { count: data.archivedDrafts.length })}
              </button>
              {showTrash && (
                <ul>
                  {data.archivedDrafts.map((d) => (
                    <li key={d.id} className="row-buttons">
                      <span className="grow">
                        #{d.id.slice(-6)} · {d.supplierName ?? '—'} · {t('pu.trash.lines', { count: Array.isArray(d.items?.lines) ? d.items.lines.length : 0 })} ·{' '}
                        {formatBusinessDate(instantDay(d.archivedAt ?? ''), language)}
                      </span>
                      <button type="button" onClick={() => void restore(d)}>
                        {t('pu.trash.restore')}
                      </button>
                    </li>
                  ))}
                </ul>
              )}
            </div>
          )}
        </section>
      )}

      {tab === 'returns' && (
        <section>
          {returns.length === 0 ? (
            <p className="muted">
              {t('pu.returns.empty')} {t('pu.return.hint')}
            </p>
          ) : (
            <>
              <div className="purchases-filters">
                <ColumnsMenu columns={returnLayout} declared={RETURN_COLUMNS} canShare={currentUser?.role === 'manager'} />
              </div>
              <table className="purchases-table" data-testid="returns-table">
                <thead>
                  <tr>
                    {returnColumns.map((id) => (
                      <th key={id} className={NUMERIC_COLUMNS.has(id) ? 'right' : undefined}>
                        {t(`pu.col.${id}`)}
                      </th>
                    ))}
                  </tr>
                </thead>
                <tbody>
                  {returns.map((r) => (
                    <tr key={r.id} data-return-id={r.id} className="clickable" onClick={() => setOpenReturn(r)}>
                      {returnColumns.map((id) => (
                        <td key={id} className={NUMERIC_COLUMNS.has(id) ? 'right' : undefined}>
                          {returnCell(r, id)}
                        </td>
                      ))}
                    </tr>
                  ))}
                </tbody>
              </table>
            </>
          )}
        </section>
      )}

      {tab === 'suppliers' && (
        <SuppliersTab
          suppliers={suppliers}
          purchases={data.purchases}
          returns={returns}
          registerId={registerId}
          user={currentUser}
          onChanged={() => void reload()}
        />
      )}

      {tab === 'orders' && (
        <OrdersTab
          orders={data.orders}
          onChanged={() => void reload()}
          onDraft={(d) => {
            setDrafts((ds) => [d, ...ds.filter((x) => x.id !== d.id)]);
            change(d);
            setOpenId(d.id);
            setTab('documents');
          }}
          storeId={DRAFT_STORE}
          userId={userId}
        />
      )}

      {tab === 'reorder' && <ReorderTab products={products} suppliers={suppliers} onChanged={() => void reload()} />}

      {openReturn && (
        <ModalDialog title={t('pu.return.open', { ref: openReturn.id.slice(-6) })} className="return-dialog" onClose={() => setOpenReturn(null)} testId="return-dialog">
          <p>
            {openReturn.supplier_name ?? '—'} · {formatBusinessDate(instantDay(openReturn.document_date || openReturn.created_at), language)} · {t('pu.col.total')} {formats.amount(openReturn.total)}
          </p>
          <ul>
            {openReturn.items.map((i, k) => (
              <li key={k}>
                {i.name} · {formats.quantity(i.quantity)} × {formats.amount(i.unit_cost)}
              </li>
            ))}
          </ul>
          <div className="dialog-buttons">
            <button
              type="button"
              onClick={() => printHtml(purchaseDocumentHtml(returnPrintOf(openReturn), printLabelsOf(t, 'return', language), methodLabelOf(t)))}
            >
              {t('pu.print.return')}
            </button>
            <button type="button" onClick={() => setOpenReturn(null)}>
              {t('pu.close')}
            </button>
          </div>
        </ModalDialog>
      )}

      {invoice && (
        <InvoiceDialog
          purchase={invoice}
          registerId={registerId}
          user={currentUser}
          today={today}
          onClose={() => setInvoice(null)}
          onEdit={(mode) => startSession(mode, invoice)}
          returns={returns.filter((r) => r.source_purchase_id === invoice.id)}
          onChanged={() => {
            setInvoice(null);
            announceCatalogueChange();
            void reload();
          }}
        />
      )}
    </div>
  );
}
