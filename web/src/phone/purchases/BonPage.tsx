// The bon (/m/plus/achats/nouveau, /:id/corriger): a supplier first, its
// reorder suggestions, articles scanned, searched, created or read from a
// delivery note, each line in cartons or pieces with its price, then the
// payment and the totals. A reception posts the purchase on a standalone
// phone (its request id kept until it is taken, so a retry never posts
// twice) and goes to the PC as a draft to receive on a linked phone; an order
// enters nothing in stock. Bons in progress are kept as they are typed.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate, useParams, useSearchParams } from 'react-router-dom';
import { ModalDialog } from '../../components/ModalDialog';
import type { Product } from '../../data/catalog_types';
import { callCore } from '../../data/commands';
import { logEntry } from '../../data/log';
import type { Contact } from '../../contacts/contact_rules';
import { blankContact } from '../../contacts/contact_rules';
import { useT } from '../../i18n/LanguageProvider';
import { catalogueCache } from '../../products/catalogue_cache';
import { emptyProduct, newProductId } from '../../products/form/product_rules';
import { useCatalogue } from '../../products/use_catalogue';
import { DRAFT_STORE, deleteDraft, saveDraft, type PurchaseOrder } from '../../purchases/purchase_data';
import { newContactId, newDraft, receptionPayload, type DraftLine, type Purchase, type PurchaseDraft } from '../../purchases/purchase_rules';
import { correctionDraftOf, correctionPayload } from '../../purchases/purchase_sessions';
import { orderInputOf, receptionDraftOf, withOrderId, type Suggestion } from '../../purchases/OrdersTabs';
import { useMoney } from '../../shell/money';
import { useQuestions } from '../../shell/QuestionDialog';
import { useUserStore } from '../../signin/UserStoreProvider';
import { findArticles, localDay } from '../../stock/stock_rules';
import { readQuantity, productForCode } from '../catalogue/catalogue_rules';
import { timeText } from '../kit/dates';
import { useLinked, ON_PC_KEY } from '../kit/linked';
import { useLink } from '../link_state';
import { ScanSheet } from '../kit/ScanSheet';
import { preparedTill, useTillPrep } from '../kit/TillPrep';
import { Amount, Field, PhonePage, Row, useLoaded } from '../kit/ui';
import { queueForPc } from '../sync';
import { BonLineSheet, type LastPrice } from './BonLineSheet';
import { isOwnBon, loadOrders, loadPurchaseList, loadSuggestions, loadSuppliers, noteBonMadeHere } from './purchase_data';
import { queuePurchase } from './purchase_outbox';
import { bonCounts, bonTotals, correctedTotalFits, correctionBlock, correctionFields, correctionRefusal, orderProblem, suggestionLine, type DiscountKind } from './purchase_phone_rules';
import { ReadNoteSheet } from './ReadNoteSheet';

type Mode = 'reception' | 'order';
type Method = 'cash' | 'cheque' | 'transfer';
type Sheet = { kind: 'line'; index: number } | { kind: 'search' } | { kind: 'scan' } | { kind: 'new' } | { kind: 'suggest' } | { kind: 'read' } | { kind: 'menu' } | null;
type Done = { kind: 'received'; id: string } | { kind: 'ordered'; id: string } | { kind: 'sent' } | { kind: 'corrected'; id: string };

const num = (text: string) => readQuantity(text) ?? 0;

function lineOf(p: Product, packSize?: number): DraftLine {
  const per = packSize && packSize > 1 ? packSize : p.packSize > 1 ? p.packSize : 1;
  return { productId: p.id, name: p.name, quantity: per > 1 ? 0 : 1, unitCost: p.cost, cases: per > 1 ? 1 : 0, unitsPerCase: per, looseUnits: 0, expiryDate: null, salePrice: null, wholesalePrice: null };
}

/** The last price paid for each article, from the purchases. */
function lastPrices(purchases: readonly Purchase[]): Map<string, LastPrice> {
  const out = new Map<string, LastPrice>();
  const sorted = [...purchases].sort((a, b) => ((a.document_date || a.created_at) < (b.document_date || b.created_at) ? -1 : 1));
  for (const p of sorted) for (const i of p.items) out.set(i.product_id, { cost: i.unit_cost, day: (p.document_date || p.created_at).slice(0, 10) });
  return out;
}

export default function BonPage() {
  const { id } = useParams();
  const [query] = useSearchParams();
  const { t, language } = useT();
  const { money } = useMoney();
  const navigate = useNavigate();
  const questions = useQuestions();
  const store = useUserStore();
  const linked = useLinked();
  const link = useLink();
  const { prepare, dialogs } = useTillPrep();
  const { products } = useCatalogue();
  const person = store.currentUser;
  const suppliers = useLoaded(loadSuppliers, [], 'the suppliers');
  const purchases = useLoaded(loadPurchaseList, [], 'the purchases');
  const orders = useLoaded(loadOrders, [], 'the orders');
  const correcting = id ? purchases.data?.find((p) => p.id === id) : undefined;
  const orderId = query.get('commande');
  const receiving: PurchaseOrder | undefined = orderId ? orders.data?.find((o) => o.id === orderId) : undefined;
  const editId = query.get('modifier');
  const editing: PurchaseOrder | undefined = editId ? orders.data?.find((o) => o.id === editId) : undefined;
  const [draft, setDraft] = useState<PurchaseDraft | null>(null);
  const [mode, setMode] = useState<Mode>(query.get('mode') === 'commande' ? 'order' : 'reception');
  const [choosingSupplier, setChoosingSupplier] = useState(!id && !query.get('fournisseur') && !orderId && !query.get('bon') && !query.get('modifier'));
  const [supplierSearch, setSupplierSearch] = useState('');
  const [discountKind, setDiscountKind] = useState<DiscountKind>('amount');
  const [discountText, setDiscountText] = useState('');
  const [costsText, setCostsText] = useState('');
  const [paidText, setPaidText] = useState('');
  const [method, setMethod] = useState<Method>('cash');
  const [invoiceText, setInvoiceText] = useState('');
  const [sheet, setSheet] = useState<Sheet>(null);
  const [search, setSearch] = useState('');
  const [problem, setProblem] = useState<string | undefined>();
  const [busy, setBusy] = useState(false);
  const [savedAt, setSavedAt] = useState<string | undefined>();
  const [done, setDone] = useState<Done | undefined>();
  const dirty = useRef(false);
  // A correction starts from the purchase's lines and from its discount and payment.
  const startCorrection = (p: Purchase, user: string) => {
    const f = correctionFields(p);
    setDiscountKind('amount');
    setDiscountText(f.discountText);
    setCostsText(f.costsText);
    setPaidText(f.paidText);
    setMethod(f.method);
    setInvoiceText(f.invoiceText);
    setDraft(correctionDraftOf(p, DRAFT_STORE, user));
  };
  // The purchase as read when the core refused a correction as made on an
  // older version: the bon starts again from the one the list reads next.
  const refusedOn = useRef<Purchase | undefined>(undefined);

  // The bon to start from: a correction, an order to receive, a bon in progress, or a new one.
  useEffect(() => {
    if (draft) return;
    const user = person?.id ?? '';
    if (id) {
      if (correcting) startCorrection(correcting, user);
      return;
    }
    if (orderId) {
      if (receiving) setDraft(receptionDraftOf(receiving, DRAFT_STORE, user) ?? newDraft(DRAFT_STORE, user));
      return;
    }
    if (editId) {
      if (!editing) return;
      const d = newDraft(DRAFT_STORE, user);
      setDraft({
        ...d,
        supplierId: editing.supplierId,
        supplierName: editing.supplierName,
        documentDate: editing.orderDate,
        note: editing.note,
        items: {
          ...d.items,
          terms: { purchase_order_id: editing.id, ...(editing.expectedDate ? { due_date: editing.expectedDate } : {}) },
          lines: editing.lines.map((l) => ({ productId: l.productId, name: l.productName, quantity: l.orderedQuantity, unitCost: l.orderedUnitCost, cases: 0, unitsPerCase: 1, looseUnits: 0, expiryDate: null, salePrice: null, wholesalePrice: null })),
        },
      });
      return;
    }
    const resume = query.get('bon');
    if (resume) {
      // Only a bon of this phone's own: the PC's, on a copy of the shop, stay the PC's.
      void callCore<PurchaseDraft[]>('purchase_drafts_list', { storeId: DRAFT_STORE }).then((list) =>
        setDraft((list ?? []).find((d) => d.id === resume && isOwnBon(d.id)) ?? newDraft(DRAFT_STORE, user)),
      );
      return;
    }
    const d = newDraft(DRAFT_STORE, user);
    const supplierId = query.get('fournisseur');
    const s = supplierId ? suppliers.data?.find((c) => c.id === supplierId) : undefined;
    if (supplierId && !suppliers.data) return;
    setDraft(s ? { ...d, supplierId: s.id, supplierName: s.name } : d);
  }, [draft, id, correcting, orderId, receiving, editId, editing, query, suppliers.data, person?.id]);

  // Refused as changed elsewhere: the correction starts again from the
  // purchase as it now stands, for the person to make it again on it; what
  // was typed on the older one is sent nowhere.
  useEffect(() => {
    if (!refusedOn.current || !correcting || correcting === refusedOn.current) return;
    refusedOn.current = undefined;
    dirty.current = false;
    startCorrection(correcting, person?.id ?? '');
  }, [correcting, person?.id]);

  // A bon in progress is kept as it is typed (a correction is not a bon).
  useEffect(() => {
    if (!draft || id || editId || !dirty.current || done) return;
    const timer = setTimeout(() => {
      dirty.current = false;
      const kept = { ...draft, updatedAt: new Date().toISOString() };
      noteBonMadeHere(kept.id);
      saveDraft(kept).then(
        () => setSavedAt(kept.updatedAt),
        () => undefined,
      );
    }, 700);
    return () => clearTimeout(timer);
  }, [draft, id, editId, done]);

  const lines = draft?.items.lines ?? [];
  const totals = bonTotals(lines, num(discountText), discountKind, num(costsText), num(paidText));
  const counts = bonCounts(lines);
  const byId = useMemo(() => new Map(products.map((p) => [p.id, p])), [products]);
  const last = useMemo(() => lastPrices(purchases.data ?? []), [purchases.data]);
  const suggestions = useLoaded(async () => (draft?.supplierId ? (await loadSuggestions(linked)).filter((s) => s.supplierId === draft.supplierId) : []), [draft?.supplierId, linked], 'the suggestions');
  const supplier = draft?.supplierId ? suppliers.data?.find((c) => c.id === draft.supplierId) : undefined;
  const title = id ? t('pbuy.correct') : receiving ? t('pbuy.receiveOrder', { number: receiving.number }) : mode === 'order' ? t('pbuy.newOrder') : t('pcon.newPurchase');

  if (linked && (id || orderId || editId || mode === 'order')) {
    return (
      <PhonePage title={title} parent="/m/plus/achats">
        <p className="ps-note">{t(id ? 'pbuy.linked.correct' : ON_PC_KEY)}</p>
      </PhonePage>
    );
  }
  if (!draft) return <PhonePage title={title} parent="/m/plus/achats">{null}</PhonePage>;

  const change = (next: PurchaseDraft) => {
    dirty.current = true;
    setProblem(undefined);
    setDraft(next);
  };
  const setLines = (next: DraftLine[]) => change({ ...draft, items: { ...draft.items, lines: next } });
  const addProduct = (p: Product, packSize?: number) => {
    const at = lines.findIndex((l) => l.productId === p.id && (!packSize || l.unitsPerCase === packSize));
    if (at >= 0) {
      const l = lines[at];
      // One more of what the line counts in: a carton, a loose piece, or a piece.
      const more = l.cases > 0 ? { cases: l.cases + 1 } : l.looseUnits > 0 ? { looseUnits: l.looseUnits + 1 } : { quantity: l.quantity + 1 };
      setLines(lines.map((x, i) => (i === at ? { ...l, ...more } : x)));
      return at;
    }
    setLines([...lines, lineOf(p, packSize)]);
    return lines.length;
  };
  const chooseSupplier = (s: Contact | undefined) => {
    change({ ...draft, supplierId: s?.id ?? null, supplierName: s?.name ?? null });
    setChoosingSupplier(false);
  };
  const createSupplier = async () => {
    const name = supplierSearch.trim();
    if (name === '') return;
    const contact: Contact = { ...blankContact('supplier'), id: newContactId(), name };
    try {
      await callCore('upsert_contact', { contact });
      if (linked) queueForPc({ kind: 'contact', contact: { ...contact }, created: true });
      suppliers.reload();
      chooseSupplier(contact);
    } catch (e) {
      logEntry('warn', '[phone] creating a supplier failed', { error: String(e) });
      setProblem(t('pcat.form.failed'));
    }
  };
  const onCode = (code: string) => {
    setSheet(null);
    const p = productForCode(products, code);
    if (!p) {
      setProblem(t('pcat.unknownCode', { code }));
      return;
    }
    const pack = (p.packVariants ?? []).find((v) => v.barcode === code || (v.barcodes ?? []).includes(code));
    addProduct(p, pack?.size);
  };

  // ---- Saving ----------------------------------------------------------------------

  const finalDraft = (): PurchaseDraft => ({
    ...draft,
    discount: totals.discount,
    amountPaid: mode === 'order' ? 0 : totals.paid,
    items: {
      ...draft.items,
      terms: {
        ...draft.items.terms,
        payment_method: method,
        ...(totals.costs > 0 ? { additional_costs: totals.costs } : {}),
        ...(num(invoiceText) > 0 ? { invoice_total: num(invoiceText) } : {}),
      },
    },
  });

  const save = async () => {
    if (lines.length === 0) return setProblem(t('pbuy.empty'));
    if (lines.some((l) => !(l.unitCost >= 0) || !(bonCounts([l]).pieces > 0))) return setProblem(t('pbuy.invalidLine'));
    // A correction keeps what was paid at reception; its own check says so.
    if (!correcting && totals.paid - totals.net > 0.01) return setProblem(t('pbuy.overpaid'));
    if (receiving) {
      const p = orderProblem(lines, receiving);
      if (p) return setProblem(p.kind === 'notOrdered' ? t('pbuy.order.notOrdered', { name: p.name }) : t('pbuy.order.tooMuch', { name: p.name, left: p.left }));
      if (draft.supplierId !== receiving.supplierId) return setProblem(t('pbuy.order.otherSupplier'));
    }
    const d = finalDraft();
    setBusy(true);
    try {
      const actor = person ? { actorId: person.id, actorName: person.name } : {};
      if (correcting) {
        const block = correctionBlock(correcting);
        if (block) return setProblem(t(`pbuy.correct.${block}`));
        if (!correctedTotalFits(totals.net, correcting.amount_paid)) return setProblem(t('pbuy.correct.belowPaid', { amount: money(correcting.amount_paid) }));
        try {
          await callCore('purchase_update', { ...correctionPayload(correcting, d, person ? { id: person.id, name: person.name } : undefined), requestId: d.id });
        } catch (e) {
          const r = correctionRefusal(e instanceof Error ? e.message : String(e));
          if (r?.kind === 'changed') {
            refusedOn.current = correcting;
            purchases.reload();
            setProblem(r.text);
            return;
          }
          setProblem(r?.kind === 'sold' ? t('pbuy.correct.sold', { name: r.name, sold: r.sold }) : r?.kind === 'negative' ? t('pbuy.correct.negative', { name: r.name }) : t('pbuy.failed'));
          return;
        }
        setDone({ kind: 'corrected', id: correcting.id });
      } else if (mode === 'order') {
        // The bon in progress keeps its order's id before the order is saved: reopened
        // after the app stopped between the two, it saves that order again, not a second.
        const ordered = withOrderId(d);
        if (ordered !== d) {
          const kept = { ...draft!, items: { ...draft!.items, terms: { ...draft!.items.terms, purchase_order_id: ordered.items.terms.purchase_order_id } } };
          setDraft(kept);
          await saveDraft(kept).catch(() => undefined);
        }
        let order: PurchaseOrder;
        try {
          order = await callCore<PurchaseOrder>('purchase_order_save', { input: orderInputOf(ordered, localDay(new Date())) });
        } catch (e) {
          // Refused, so saved nowhere: the bon drops the id, which a reception of it would name.
          if (ordered !== d) {
            setDraft(draft);
            await saveDraft(draft!).catch(() => undefined);
          }
          throw e;
        }
        await deleteDraft(d.id).catch(() => undefined);
        setDone({ kind: 'ordered', id: order.id });
      } else if (linked) {
        const used = [...new Set(lines.map((l) => l.productId))].map((pid) => byId.get(pid)).filter((p): p is Product => !!p);
        queuePurchase(
          {
            supplierId: d.supplierId,
            supplierName: d.supplierName,
            documentDate: d.documentDate,
            note: d.note,
            discount: d.discount,
            amountPaid: d.amountPaid,
            items: lines.map((l) => ({ productId: l.productId, name: l.name, quantity: l.quantity, cases: l.cases, unitsPerCase: l.unitsPerCase, looseUnits: l.looseUnits, unitCost: l.unitCost, expiryDate: l.expiryDate, salePrice: l.salePrice })),
            terms: { ...d.items.terms, request_id: d.id },
          },
          used.map((p) => ({ ...p }) as unknown as Record<string, unknown>),
          supplier ? ({ ...supplier } as Record<string, unknown>) : null,
        );
        await deleteDraft(d.id).catch(() => undefined);
        setDone({ kind: 'sent' });
      } else {
        const ctx = method === 'cash' && totals.paid > 0 ? await preparedTill(prepare, setProblem, t('pbuy.failed')) : undefined;
        if (method === 'cash' && totals.paid > 0 && !ctx) return;
        const payload = receptionPayload(d, totals.net, { registerId: ctx?.registerId, businessDate: ctx?.businessDate, today: localDay(new Date()), ...actor });
        const posted = await callCore<Purchase>('purchase_create', payload);
        await deleteDraft(d.id).catch(() => undefined);
        void catalogueCache().reload();
        setDone({ kind: 'received', id: posted.id });
      }
      dirty.current = false;
    } catch (e) {
      logEntry('warn', '[phone] saving a bon failed', { error: String(e) });
      setProblem(t('pbuy.failed'));
    } finally {
      setBusy(false);
    }
  };

  // ---- The confirmation ---------------------------------------------------------------

  if (done) {
    // How it was paid, and what is still owed to the supplier, with its amount.
    const owed = totals.left > 0.005 ? t('pbuy.done.owed', { amount: money(totals.left) }) : '';
    const paidLine = [totals.paid > 0 ? t(`pbuy.done.paid.${method}`) : '', owed].filter(Boolean).join(' · ');
    return (
      <PhonePage title={t(`pbuy.done.${done.kind}`)} testId="bon-done" footer={<span />}>
        <p>{done.kind === 'sent' ? t('pbuy.done.sentText', { name: link?.storeName ?? 'PC' }) : t(`pbuy.done.${done.kind}Text`)}</p>
        {done.kind !== 'ordered' && <p className="muted">{paidLine}</p>}
        <div className="ps-actions">
          {done.kind === 'received' || done.kind === 'corrected' ? (
            <button type="button" onClick={() => navigate(`/m/plus/achats/${encodeURIComponent(done.id)}`, { replace: true })}>
              {t('pbuy.done.see')}
            </button>
          ) : done.kind === 'ordered' ? (
            <button type="button" onClick={() => navigate(`/m/plus/commandes/${encodeURIComponent(done.id)}`, { replace: true })}>
              {t('pbuy.done.seeOrder')}
            </button>
          ) : null}
          <button type="button" className="primary" onClick={() => navigate(`/m/plus/achats/nouveau${done.kind === 'ordered' ? '?mode=commande' : ''}`, { replace: true })}>
            {t(done.kind === 'ordered' ? 'pbuy.newOrder' : 'pcon.newPurchase')}
          </button>
          <button type="button" onClick={() => navigate('/m/plus/achats', { replace: true })}>
            {t('ps.back')}
          </button>
        </div>
      </PhonePage>
    );
  }

  // ---- Choosing the supplier ----------------------------------------------------------

  if (choosingSupplier) {
    const q = supplierSearch.trim().toLowerCase();
    const list = (suppliers.data ?? []).filter((s) => q === '' || s.name.toLowerCase().includes(q));
    return (
      <PhonePage title={title} parent="/m/plus/achats" testId="bon-supplier">
        <h2>{t('pbuy.chooseSupplier')}</h2>
        <input type="search" aria-label={t('reading.supplier')} placeholder={t('reading.supplier')} value={supplierSearch} onChange={(e) => setSupplierSearch(e.target.value)} />
        <ul className="ps-list">
          {list.map((s) => (
            <li key={s.id}>
              <button type="button" onClick={() => chooseSupplier(s)}>
                <strong>{s.name}</strong>
              </button>
            </li>
          ))}
        </ul>
        {q !== '' && !list.some((s) => s.name.toLowerCase() === q) && (
          <button type="button" onClick={() => void createSupplier()}>
            {t('pbuy.createSupplier', { name: supplierSearch.trim() })}
          </button>
        )}
        <button type="button" className="ghost" onClick={() => chooseSupplier(undefined)}>
          {t('pbuy.noSupplier')}
        </button>
      </PhonePage>
    );
  }

  const found = sheet?.kind === 'search' ? findArticles(products, search, 12) : [];
  const lineSheet = sheet?.kind === 'line' ? sheet.index : undefined;
  const gap = num(invoiceText) > 0 ? Math.round((num(invoiceText) - totals.net) * 100) / 100 : undefined;

  return (
    <PhonePage
      title={title}
      parent="/m/plus/achats"
      testId="bon"
      actions={
        <button type="button" onClick={() => setSheet({ kind: 'menu' })}>
          {t('pbuy.menu')}
        </button>
      }
      footer={
        <>
          <p className="muted" data-testid="bon-counts">
            {t('pbuy.counts', { items: counts.items, pieces: counts.pieces })}
            {counts.missingPrices > 0 && <strong> · {t('pbuy.missingPrices', { n: counts.missingPrices })}</strong>}
          </p>
          {problem && (
            <p className="ps-error" role="alert">
              {problem}
            </p>
          )}
          <button type="button" className="primary" disabled={busy} onClick={() => void save()}>
            {mode === 'order' ? t('pbuy.saveOrder') : id ? t('pbuy.correct.save') : t('pbuy.save')} · <Amount value={totals.net} />
          </button>
        </>
      }
    >
      <p className="muted">
        {draft.supplierName || t('pbuy.noSupplier')} · {t(mode === 'order' ? 'pbuy.mode.order' : 'pbuy.mode.reception')}
        {savedAt && <> · {t('pbuy.savedAt', { time: timeText(savedAt, language) })}</>}
      </p>
      {(suggestions.data ?? []).length > 0 && (
        <div className="ps-note">
          <span>{t('pbuy.suggest', { name: draft.supplierName ?? '', n: suggestions.data?.length ?? 0 })}</span>{' '}
          <button type="button" onClick={() => setSheet({ kind: 'suggest' })}>
            {t('pbuy.suggestSee', { n: suggestions.data?.length ?? 0 })}
          </button>
        </div>
      )}
      {lines.length === 0 ? (
        <div className="ps-empty">
          <strong>{t('pbuy.emptyTitle')}</strong>
          {t('pbuy.emptyText')}
        </div>
      ) : (
        <ul className="ps-list" data-testid="bon-lines">
          {lines.map((l, i) => (
            <li key={`${l.productId}-${i}`}>
              <button type="button" onClick={() => setSheet({ kind: 'line', index: i })}>
                <strong>{l.name}</strong>
                <span className="ps-side">
                  <Amount value={bonCounts([l]).pieces * l.unitCost} />
                </span>
                <small>
                  {l.cases > 0 ? t('pbuy.line.inCases', { cases: l.cases, per: l.unitsPerCase, loose: l.looseUnits }) : t('pbuy.line.inPieces', { n: l.quantity })}
                  {!(l.unitCost > 0) && ` · ${t('pbuy.line.noPrice')}`}
                </small>
              </button>
            </li>
          ))}
        </ul>
      )}
      <div className="ps-actions">
        <button type="button" onClick={() => setSheet({ kind: 'scan' })}>
          {t('pcat.scan')}
        </button>
        <button type="button" onClick={() => setSheet({ kind: 'search' })}>
          {t('pbuy.searchArticle')}
        </button>
        <button type="button" onClick={() => setSheet({ kind: 'new' })}>
          {t('pcat.new')}
        </button>
        {mode === 'reception' && !receiving && (
          <button type="button" onClick={() => setSheet({ kind: 'read' })}>
            {t('reading.title')}
          </button>
        )}
      </div>
      <section className="phone-card" data-testid="bon-payment">
        <Field label={t('pbuy.date')}>
          <input type="date" value={draft.documentDate} onChange={(e) => change({ ...draft, documentDate: e.target.value })} />
        </Field>
        <Field label={t('pbuy.discount')}>
          <input inputMode="decimal" value={discountText} onChange={(e) => { setDiscountText(e.target.value); dirty.current = true; }} />
        </Field>
        <div className="phone-chips" role="radiogroup" aria-label={t('pbuy.discountKind')}>
          <button type="button" role="radio" aria-checked={discountKind === 'percent'} onClick={() => setDiscountKind('percent')}>
            %
          </button>
          <button type="button" role="radio" aria-checked={discountKind === 'amount'} onClick={() => setDiscountKind('amount')}>
            {t('pbuy.amount')}
          </button>
        </div>
        <Field label={t('pbuy.costs')}>
          <input inputMode="decimal" value={costsText} onChange={(e) => setCostsText(e.target.value)} />
        </Field>
        {mode === 'reception' && (
          <>
            <Field label={t('pbuy.paid')}>
              <input inputMode="decimal" value={paidText} onChange={(e) => setPaidText(e.target.value)} />
            </Field>
            <div className="phone-chips" role="radiogroup" aria-label={t('pcon.pay.method')}>
              {(['cash', 'cheque', 'transfer'] as const).map((m) => (
                <button key={m} type="button" role="radio" aria-checked={method === m} onClick={() => setMethod(m)}>
                  {t(`pu.method.${m}`)}
                </button>
              ))}
            </div>
          </>
        )}
        <Field label={t('pbuy.dueNote')}>
          <input value={draft.note ?? ''} onChange={(e) => change({ ...draft, note: e.target.value })} />
        </Field>
        <Field label={t('pbuy.compare')}>
          <input inputMode="decimal" value={invoiceText} onChange={(e) => setInvoiceText(e.target.value)} />
        </Field>
        {gap !== undefined && Math.abs(gap) >= 0.01 && <p className="ps-note">{t('pbuy.gap', { amount: money(gap) })}</p>}
        <Row label={t('pbuy.linesTotal')}>
          <Amount value={totals.lines} />
        </Row>
        {totals.discount > 0 && (
          <Row label={t('pbuy.discount')}>
            <Amount value={-totals.discount} />
          </Row>
        )}
        <Row label={t('pbuy.net')} testId="bon-net">
          <Amount value={totals.net} />
        </Row>
        {mode === 'reception' && totals.left > 0.005 && draft.supplierName && (
          <p className="muted">{t('pbuy.leftOnAccount', { amount: money(totals.left), name: draft.supplierName })}</p>
        )}
      </section>
      {lineSheet !== undefined && lines[lineSheet] && (
        <BonLineSheet
          line={lines[lineSheet]}
          index={lineSheet}
          count={lines.length}
          product={byId.get(lines[lineSheet].productId)}
          last={last.get(lines[lineSheet].productId)}
          onChange={(l) => setLines(lines.map((x, i) => (i === lineSheet ? l : x)))}
          onRemove={() => {
            setLines(lines.filter((_, i) => i !== lineSheet));
            setSheet(null);
          }}
          onMove={(step) => setSheet({ kind: 'line', index: lineSheet + step })}
          onClose={() => setSheet(null)}
        />
      )}
      {sheet?.kind === 'scan' && <ScanSheet title={t('pcat.scan')} onCode={onCode} onClose={() => setSheet(null)} />}
      {sheet?.kind === 'search' && (
        <ModalDialog title={t('pbuy.searchArticle')} className="phone-sheet" onClose={() => setSheet(null)} testId="search-sheet">
          <input type="search" aria-label={t('pbuy.searchArticle')} autoFocus value={search} onChange={(e) => setSearch(e.target.value)} />
          <ul className="ps-list">
            {found.map((p) => (
              <li key={p.id}>
                <button
                  type="button"
                  onClick={() => {
                    const at = addProduct(p);
                    setSearch('');
                    setSheet({ kind: 'line', index: at });
                  }}
                >
                  <strong>{p.name}</strong>
                </button>
              </li>
            ))}
          </ul>
        </ModalDialog>
      )}
      {sheet?.kind === 'new' && (
        <QuickProduct
          onClose={() => setSheet(null)}
          onMade={(p) => {
            const at = addProduct(p);
            setSheet({ kind: 'line', index: at });
          }}
        />
      )}
      {sheet?.kind === 'suggest' && (
        <SuggestionsSheet
          rows={suggestions.data ?? []}
          onClose={() => setSheet(null)}
          onAdd={(picked) => {
            const added = picked.map((s) => suggestionLine(s, s.suggestedPacks, byId.get(s.productId)?.name ?? s.productName));
            setLines([...lines, ...added]);
            setSheet(null);
          }}
        />
      )}
      {sheet?.kind === 'read' && (
        <ReadNoteSheet
          draft={draft}
          products={products}
          suppliers={suppliers.data ?? []}
          onClose={() => setSheet(null)}
          onApply={(update) => {
            change(update(draft));
            setSheet(null);
          }}
        />
      )}
      {sheet?.kind === 'menu' && (
        <ModalDialog title={t('pbuy.menu')} className="phone-sheet" onClose={() => setSheet(null)} testId="bon-menu">
          <div className="ps-sheet-form">
            {!id && !receiving && (
              <button
                type="button"
                onClick={() => {
                  setMode(mode === 'order' ? 'reception' : 'order');
                  setSheet(null);
                }}
              >
                {t(mode === 'order' ? 'pbuy.toReception' : 'pbuy.toOrder')}
              </button>
            )}
            {!id && (
              <button
                type="button"
                onClick={() => {
                  setChoosingSupplier(true);
                  setSheet(null);
                }}
              >
                {t('pbuy.changeSupplier')}
              </button>
            )}
            {!id && (
              <button
                type="button"
                className="destructive"
                onClick={async () => {
                  if (!(await questions.confirm({ title: t('pbuy.bon.deleteAsk'), description: t('pbuy.bon.deleteText'), confirmLabel: t('pcat.delete'), destructive: true }))) return;
                  await deleteDraft(draft.id).catch(() => undefined);
                  navigate('/m/plus/achats', { replace: true });
                }}
              >
                {t('pbuy.deleteBon')}
              </button>
            )}
          </div>
        </ModalDialog>
      )}
      {dialogs}
    </PhonePage>
  );
}

function QuickProduct({ onClose, onMade }: { onClose: () => void; onMade: (p: Product) => void }) {
  const { t } = useT();
  const store = useUserStore();
  const linked = useLinked();
  const { products } = useCatalogue();
  const [name, setName] = useState('');
  const [code, setCode] = useState('');
  const [price, setPrice] = useState('');
  const [problem, setProblem] = useState<string | undefined>();
  const make = async () => {
    if (name.trim() === '') return setProblem(t('pcat.form.noName'));
    const taken = code.trim() ? productForCode(products, code.trim()) : undefined;
    if (taken) return setProblem(t('pcat.variants.taken', { code: code.trim(), name: taken.name }));
    const product = { ...emptyProduct(), id: newProductId(), name: name.trim(), barcodes: code.trim() ? [code.trim()] : [], price: num(price) };
    try {
      const saved = await callCore<Product>('upsert_product', { product, actorId: store.currentUser?.id ?? null, actorName: store.currentUser?.name ?? null });
      if (linked) queueForPc({ kind: 'product', product: { ...saved }, created: true });
      void catalogueCache().reload();
      onMade(saved);
    } catch (e) {
      logEntry('warn', '[phone] a quick article failed', { error: String(e) });
      setProblem(t('pcat.form.failed'));
    }
  };
  return (
    <ModalDialog title={t('pcat.new')} className="phone-sheet" onClose={onClose} testId="quick-product">
      <div className="ps-sheet-form">
        <Field label={t('pcat.form.name')}>
          <input value={name} onChange={(e) => setName(e.target.value)} />
        </Field>
        <Field label={t('pcat.form.code')}>
          <input inputMode="numeric" value={code} onChange={(e) => setCode(e.target.value)} />
        </Field>
        <Field label={t('pcat.price')}>
          <input inputMode="decimal" value={price} onChange={(e) => setPrice(e.target.value)} />
        </Field>
        {problem && <p className="ps-error" role="alert">{problem}</p>}
        <button type="button" className="primary" onClick={() => void make()}>
          {t('pbuy.createAdd')}
        </button>
      </div>
    </ModalDialog>
  );
}

function SuggestionsSheet({ rows, onClose, onAdd }: { rows: readonly Suggestion[]; onClose: () => void; onAdd: (rows: Suggestion[]) => void }) {
  const { t } = useT();
  const [packs, setPacks] = useState<Record<string, string>>(() => Object.fromEntries(rows.map((r) => [r.catalogItemId, String(r.suggestedPacks)])));
  return (
    <ModalDialog title={t('pbuy.suggestTitle')} className="phone-sheet" onClose={onClose} testId="suggestions">
      <ul className="ps-list">
        {rows.map((r) => (
          <li key={r.catalogItemId} className="ps-row">
            <span>{r.productName}</span>
            <input aria-label={r.productName} inputMode="numeric" value={packs[r.catalogItemId] ?? ''} onChange={(e) => setPacks({ ...packs, [r.catalogItemId]: e.target.value })} />
          </li>
        ))}
      </ul>
      <button
        type="button"
        className="primary"
        onClick={() =>
          onAdd(
            rows
              .map((r) => ({ ...r, suggestedPacks: Math.max(0, Math.trunc(num(packs[r.catalogItemId] ?? '0'))), suggestedQuantity: Math.max(0, Math.trunc(num(packs[r.catalogItemId] ?? '0'))) * r.unitsPerPack }))
              .filter((r) => r.suggestedPacks > 0),
          )
        }
      >
        {t('pbuy.suggestAdd')}
      </button>
    </ModalDialog>
  );
}
