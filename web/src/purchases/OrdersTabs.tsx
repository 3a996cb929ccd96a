// Supplier orders followed from draft to reception, the reorder proposals
// turned into orders, and the supplier catalogue they are computed from.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { ModalDialog } from '../components/ModalDialog';
import type { Product } from '../data/catalog_types';
import { callCore } from '../data/commands';
import { escapeHtml, printHtml } from '../data/html';
import type { Contact } from '../contacts/contact_rules';
import { useT } from '../i18n/LanguageProvider';
import { formatBusinessDate } from '../i18n/formats';
import { documentAttributes } from '../i18n/translate';
import type { Language } from '../i18n/texts';
import { receiptMoney, receiptQuantity } from '../receipts/money_text';
import { useToast } from '../shell/Toasts';
import type { PurchaseOrder } from './purchase_data';
import { lineQuantity, localDay, mergeLines, newDraft, newDraftId, readAmount, type PurchaseDraft } from './purchase_rules';

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));
export const newOrderId = () => `po-${newDraftId().slice(3)}`;

/**
 * The draft with the id of the order it becomes, chosen on the first try and kept with
 * it, so that a retry after a lost reply updates that order instead of adding another.
 */
export function withOrderId(d: PurchaseDraft): PurchaseDraft {
  if (d.items.terms.purchase_order_id) return d;
  return { ...d, items: { ...d.items, terms: { ...d.items.terms, purchase_order_id: newOrderId() } } };
}

/**
 * The order a draft stands for: one line per article (the core holds one) at
 * the mean cost of its lines, as the reception values them, so the order's
 * total is the draft's; its id kept when it came from an order.
 */
export function orderInputOf(d: PurchaseDraft, today: string) {
  const byProduct = new Map<string, { productId: string; quantity: number; value: number }>();
  for (const l of mergeLines(d.items.lines)) {
    const seen = byProduct.get(l.productId) ?? { productId: l.productId, quantity: 0, value: 0 };
    seen.quantity += lineQuantity(l);
    seen.value += lineQuantity(l) * l.unitCost;
    byProduct.set(l.productId, seen);
  }
  const lines = [...byProduct.values()].map(({ productId, quantity, value }) => ({
    productId,
    quantity,
    unitCost: quantity > 0 ? value / quantity : 0,
  }));
  return {
    id: d.items.terms.purchase_order_id || undefined,
    supplierId: d.supplierId,
    orderDate: d.documentDate || today,
    expectedDate: d.items.terms.due_date || null,
    note: d.note ?? '',
    lines,
  };
}

export interface Suggestion {
  catalogItemId: string;
  supplierId: string;
  supplierName: string;
  productId: string;
  productName: string;
  supplierSku: string;
  unitsPerPack: number;
  minimumOrderPacks: number;
  targetStock: number;
  onOrderQuantity: number;
  suggestedPacks: number;
  suggestedQuantity: number;
  leadTimeDays: number;
  unitCost: number;
  expectedDate: string;
  priceExpired: boolean;
}

export const REORDER_NOTE = 'Proposition de réassort automatique — à vérifier avant approbation';

/**
 * One order per supplier of the ticked rows, dated today and expected at
 * the latest date of its rows. Each group's id is chosen once and kept, so
 * that a retry after a failure midway saves the same orders again.
 */
export function reorderInputs(rows: readonly Suggestion[], today: string, ids: Map<string, string>) {
  const groups = new Map<string, Suggestion[]>();
  for (const r of rows) groups.set(r.supplierId, [...(groups.get(r.supplierId) ?? []), r]);
  return [...groups.entries()].map(([supplierId, list]) => {
    if (!ids.has(supplierId)) ids.set(supplierId, newOrderId());
    return {
      id: ids.get(supplierId),
      supplierId,
      orderDate: today,
      expectedDate: list.map((r) => r.expectedDate).sort().at(-1) ?? null,
      note: REORDER_NOTE,
      lines: list.map((r) => ({ productId: r.productId, quantity: r.suggestedQuantity, unitCost: r.unitCost })),
    };
  });
}

/** A draft to receive what an order still awaits (nothing when all is received). */
export function receptionDraftOf(o: PurchaseOrder, storeId: string, userId: string): PurchaseDraft | null {
  const lines = o.lines.filter((l) => l.remainingQuantity > 0.0001);
  if (lines.length === 0) return null;
  const d = newDraft(storeId, userId);
  d.supplierId = o.supplierId;
  d.supplierName = o.supplierName;
  d.note = `Réception ${o.number}`;
  d.items.terms = { purchase_order_id: o.id };
  d.items.lines = lines.map((l) => ({
    productId: l.productId,
    name: l.productName,
    quantity: l.remainingQuantity,
    unitCost: l.orderedUnitCost,
    cases: 0,
    unitsPerCase: 1,
    looseUnits: l.remainingQuantity,
    expiryDate: null,
    salePrice: null,
    wholesalePrice: null,
  }));
  return d;
}

/** The draft that edits an order still in draft: saving it with "Créer la commande" updates that order. */
function editDraftOf(o: PurchaseOrder, storeId: string, userId: string): PurchaseDraft {
  const d = newDraft(storeId, userId);
  d.supplierId = o.supplierId;
  d.supplierName = o.supplierName;
  d.documentDate = o.orderDate;
  d.note = o.note;
  d.items.terms = { purchase_order_id: o.id, due_date: o.expectedDate ?? '' };
  d.items.lines = o.lines.map((l) => ({
    productId: l.productId,
    name: l.productName,
    quantity: l.orderedQuantity,
    unitCost: l.orderedUnitCost,
    cases: 0,
    unitsPerCase: 1,
    looseUnits: l.orderedQuantity,
    expiryDate: null,
    salePrice: null,
    wholesalePrice: null,
  }));
  return d;
}

function orderHtml(o: PurchaseOrder, title: string, status: string, cols: string[], language: Language): string {
  const money = (n: number) => receiptMoney(n, language);
  const day = (d: string) => formatBusinessDate(d, language);
  const rows = o.lines
    .map(
      (l) =>
        `<tr><td>${escapeHtml(l.productName)}</td><td>${escapeHtml(receiptQuantity(l.orderedQuantity, language))}</td><td>${escapeHtml(
          money(l.orderedUnitCost),
        )}</td><td>${escapeHtml(money(l.orderedQuantity * l.orderedUnitCost))}</td></tr>`,
    )
    .join('');
  const { lang, dir } = documentAttributes(language);
  return `<!doctype html><html lang="${lang}"${dir ? ` dir="${dir}"` : ''}><head><meta charset="utf-8"><title>${escapeHtml(title)}</title><style>@page { size: A4; margin: 16mm; }
body { font: 12px Arial, sans-serif; } table { width: 100%; border-collapse: collapse; } td, th { border-bottom: 1px solid #ccc; padding: 4px; }</style></head><body>
<h1>${escapeHtml(title)} ${escapeHtml(o.number)}</h1><p>${escapeHtml(status)} · ${escapeHtml(o.supplierName)} · ${escapeHtml(day(o.orderDate))}${
    o.expectedDate ? ` → ${escapeHtml(day(o.expectedDate))}` : ''
  }</p><table><thead><tr>${cols.map((c) => `<th>${escapeHtml(c)}</th>`).join('')}</tr></thead><tbody>${rows}</tbody></table></body></html>`;
}

export function OrdersTab({
  orders,
  onChanged,
  onDraft,
  storeId,
  userId,
}: {
  orders: readonly PurchaseOrder[];
  onChanged: () => void;
  onDraft: (d: PurchaseDraft) => void;
  storeId: string;
  userId: string;
}) {
  const { t, formats, language } = useT();
  const toast = useToast();
  const [cancelling, setCancelling] = useState<{ order: PurchaseOrder; reason: string } | null>(null);

  const transition = async (id: string, action: 'approve' | 'send' | 'cancel', reason?: string) => {
    try {
      await callCore('purchase_order_transition', reason === undefined ? { id, action } : { id, action, reason });
      setCancelling(null);
    } catch (e) {
      toast({ title: t('po.refused'), description: errorText(e), variant: 'destructive' });
    }
    onChanged();
  };

  if (orders.length === 0)
    return (
      <section>
        <p className="muted">
          <strong>{t('po.empty')}</strong> {t('po.empty.text')}
        </p>
      </section>
    );

  return (
    <section className="orders-tab" data-testid="orders-tab">
      <p className="muted small">{t('po.subtitle')}</p>
      {orders.map((o) => {
        const remaining = o.lines.reduce((s, l) => s + l.remainingQuantity, 0);
        const live = ['approved', 'sent', 'partial'].includes(o.status);
        return (
          <article key={o.id} className="order-card" data-order-id={o.id}>
            <header>
              <strong>{o.number}</strong> <span className="badge">{t(`po.status.${o.status}`)}</span> · {o.supplierName}
            </header>
            <div className="muted small">
              {t('po.orderedOn', { date: formatBusinessDate(o.orderDate, language) })}
              {o.expectedDate ? ` · ${t('po.expected', { date: formatBusinessDate(o.expectedDate, language) })}` : ''} · {t('po.lineCount', { count: o.lines.length })}
              {live && remaining > 0.0001 ? ` · ${t('po.remaining', { count: formats.quantity(remaining) })}` : ''}
              {o.priceVariance ? ` · ${t('po.variance', { amount: formats.amount(o.priceVariance) })}` : ''}
            </div>
            <table className="order-lines">
              <thead>
                <tr>
                  <th>{t('pu.col.article')}</th>
                  <th className="right">{t('po.col.ordered')}</th>
                  <th className="right">{t('po.col.received')}</th>
                  <th className="right">{t('po.col.remaining')}</th>
                  <th className="right">{t('po.col.cost')}</th>
                </tr>
              </thead>
              <tbody>
                {o.lines.map((l) => (
                  <tr key={l.productId}>
                    <td>{l.productName}</td>
                    <td className="right">{formats.quantity(l.orderedQuantity)}</td>
                    <td className="right">{formats.quantity(l.receivedQuantity ?? l.orderedQuantity - l.remainingQuantity)}</td>
                    <td className="right">{formats.quantity(l.remainingQuantity)}</td>
                    <td className="right">{formats.amount(l.orderedUnitCost)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
            <div className="row-buttons">
              {o.status === 'draft' && (
                <>
                  <button type="button" onClick={() => onDraft(editDraftOf(o, storeId, userId))}>
                    {t('pu.edit')}
                  </button>
                  <button type="button" onClick={() => void transition(o.id, 'approve')}>
                    {t('po.approve')}
                  </button>
                </>
              )}
              {o.status === 'approved' && (
                <button type="button" onClick={() => void transition(o.id, 'send')}>
                  {t('po.send')}
                </button>
              )}
              {live && remaining > 0.0001 && (
                <button
                  type="button"
                  onClick={() => {
                    const d = receptionDraftOf(o, storeId, userId);
                    if (d) onDraft(d);
                  }}
                >
                  {t('po.receive')}
                </button>
              )}
              <button
                type="button"
                onClick={() =>
                  printHtml(
                    orderHtml(o, t('po.print.title'), t(`po.status.${o.status}`), [t('pu.col.article'), t('po.col.ordered'), t('po.col.cost'), t('pu.col.total')], language),
                  )
                }
              >
                {t('po.print')}
              </button>
              {(o.status === 'draft' || live) && (
                <button type="button" onClick={() => setCancelling({ order: o, reason: '' })}>
                  {t('po.cancel')}
                </button>
              )}
            </div>
          </article>
        );
      })}
      {cancelling && (
        <ModalDialog title={t('po.cancel')} className="cancel-order" onClose={() => setCancelling(null)}>
          <label>
            {t('po.cancel.reason')}
            <input value={cancelling.reason} onChange={(e) => setCancelling({ ...cancelling, reason: e.target.value })} />
          </label>
          <div className="dialog-buttons">
            <button type="button" onClick={() => setCancelling(null)}>
              {t('pu.close')}
            </button>
            <button
              type="button"
              className="danger"
              disabled={cancelling.reason.trim() === ''}
              onClick={() => void transition(cancelling.order.id, 'cancel', cancelling.reason.trim())}
            >
              {t('po.cancel.confirm')}
            </button>
          </div>
        </ModalDialog>
      )}
    </section>
  );
}

interface CatalogItem {
  id?: string;
  supplierId: string;
  supplierName?: string;
  productId: string;
  productName?: string;
  supplierSku: string;
  unitsPerPack: number;
  minimumOrderPacks: number;
  leadTimeDays: number;
  unitCost: number;
  priceValidUntil: string | null;
  targetStock: number;
  preferred: boolean;
  active: boolean;
}

export function ReorderTab({ products, suppliers, onChanged }: { products: readonly Product[]; suppliers: readonly Contact[]; onChanged: () => void }) {
  const { t, formats, language } = useT();
  const toast = useToast();
  const [rows, setRows] = useState<Suggestion[]>([]);
  const [catalog, setCatalog] = useState<CatalogItem[]>([]);
  const [ticked, setTicked] = useState<Set<string>>(new Set());
  const [editing, setEditing] = useState<CatalogItem | null>(null);
  const [busy, setBusy] = useState(false);
  const [groupIds] = useState(() => new Map<string, string>());

  const load = useCallback(async () => {
    try {
      const [s, c] = await Promise.all([callCore<Suggestion[]>('reorder_suggestions_list'), callCore<CatalogItem[]>('supplier_catalog_list')]);
      const list = Array.isArray(s) ? s : [];
      setRows(list);
      setTicked(new Set(list.map((r) => r.catalogItemId)));
      setCatalog(Array.isArray(c) ? c.filter((i) => i.active) : []);
    } catch (e) {
      toast({ title: t('po.reorder.unavailable'), description: errorText(e), variant: 'destructive' });
    }
  }, [toast, t]);

  useEffect(() => {
    void load();
  }, [load]);

  const chosen = rows.filter((r) => ticked.has(r.catalogItemId));
  const supplierCount = new Set(chosen.map((r) => r.supplierId)).size;
  const groups = useMemo(() => {
    const m = new Map<string, Suggestion[]>();
    for (const r of rows) m.set(r.supplierId, [...(m.get(r.supplierId) ?? []), r]);
    return [...m.entries()];
  }, [rows]);

  const create = async () => {
    if (busy || chosen.length === 0) return;
    setBusy(true);
    const numbers: string[] = [];
    try {
      for (const input of reorderInputs(chosen, localDay(), groupIds)) {
        const order = await callCore<PurchaseOrder>('purchase_order_save', { input });
        numbers.push(order.number);
      }
      groupIds.clear();
      const n = numbers.length;
      toast({
        title: t(n === 1 ? 'po.reorder.created.one' : 'po.reorder.created.many', { count: n }),
        description: t(n === 1 ? 'po.reorder.createdText.one' : 'po.reorder.createdText.many', { numbers: numbers.join(', ') }),
      });
      onChanged();
      await load();
    } catch (e) {
      toast({ title: t('po.reorder.failed'), description: errorText(e), variant: 'destructive' });
    } finally {
      setBusy(false);
    }
  };

  const saveItem = async () => {
    if (!editing) return;
    const figures = [editing.unitsPerPack, editing.minimumOrderPacks, editing.leadTimeDays, editing.unitCost, editing.targetStock];
    if (!figures.every((v) => Number.isFinite(Number(v)))) {
      toast({ title: t('po.catalog.saveFailed'), description: t('products.quick.notNumber'), variant: 'destructive' });
      return;
    }
    try {
      await callCore('supplier_catalog_save', {
        input: {
          ...editing,
          supplierSku: editing.supplierSku.trim(),
          unitsPerPack: Number(editing.unitsPerPack),
          minimumOrderPacks: Number(editing.minimumOrderPacks),
          leadTimeDays: Number(editing.leadTimeDays),
          unitCost: Number(editing.unitCost),
          targetStock: Number(editing.targetStock),
          priceValidUntil: editing.priceValidUntil || null,
        },
      });
      toast({ title: t('po.catalog.saved') });
      setEditing(null);
      await load();
    } catch (e) {
      toast({ title: t('po.catalog.saveFailed'), description: errorText(e), variant: 'destructive' });
    }
  };

  const archive = async (id: string | undefined) => {
    if (!id) return;
    try {
      await callCore('supplier_catalog_archive', { id });
      await load();
    } catch (e) {
      toast({ title: t('po.catalog.archiveFailed'), description: errorText(e), variant: 'destructive' });
    }
  };

  // NaN for a figure that reads as no number: the save refuses it rather than store 0.
  const num = (v: string) => readAmount(v);

  return (
    <section className="reorder-tab" data-testid="reorder-tab">
      <h2>{t('po.reorder.title')}</h2>
      <p className="muted small">{t('po.reorder.subtitle')}</p>
      {rows.length === 0 ? (
        <p className="muted">
          <strong>{t('po.reorder.none')}</strong> {t('po.reorder.noneText')}
        </p>
      ) : (
        <>
          {groups.map(([supplierId, list]) => (
            <div key={supplierId} className="reorder-group">
              <h3>{list[0].supplierName}</h3>
              <table className="purchases-table">
                <thead>
                  <tr>
                    <th />
                    <th>{t('po.col.product')}</th>
                    <th className="right">{t('po.col.target')}</th>
                    <th className="right">{t('po.col.onOrder')}</th>
                    <th className="right">{t('po.col.suggestion')}</th>
                    <th className="right">{t('po.col.lead')}</th>
                    <th>{t('po.col.delivery')}</th>
                  </tr>
                </thead>
                <tbody>
                  {list.map((r) => (
                    <tr key={r.catalogItemId} data-suggestion={r.productId}>
                      <td>
                        <input
                          type="checkbox"
                          aria-label={r.productName}
                          checked={ticked.has(r.catalogItemId)}
                          onChange={(e) => {
                            const n = new Set(ticked);
                            if (e.target.checked) n.add(r.catalogItemId);
                            else n.delete(r.catalogItemId);
                            setTicked(n);
                          }}
                        />
                      </td>
                      <td>
                        {r.productName}
                        <div className="muted small">
                          {r.supplierSku || t('po.noSku')} · {t('po.perPack', { count: r.unitsPerPack })} · {t('po.minPacks', { count: r.minimumOrderPacks })}
                          {r.priceExpired ? ` · ${t('po.priceExpired')}` : ''}
                        </div>
                      </td>
                      <td className="right">{formats.quantity(r.targetStock)}</td>
                      <td className="right">{formats.quantity(r.onOrderQuantity)}</td>
                      <td className="right">
                        {formats.quantity(r.suggestedQuantity)} ({t('po.packs', { count: r.suggestedPacks })})
                      </td>
                      <td className="right">{r.leadTimeDays}</td>
                      <td>{formatBusinessDate(r.expectedDate ?? '', language)}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          ))}
          <button type="button" className="primary" disabled={busy || supplierCount === 0} onClick={() => void create()}>
            {t('po.reorder.create', { count: supplierCount })}
          </button>
        </>
      )}

      <h2>{t('po.catalog.title')}</h2>
      <button
        type="button"
        onClick={() =>
          setEditing({
            supplierId: suppliers[0]?.id ?? '',
            productId: products[0]?.id ?? '',
            supplierSku: '',
            unitsPerPack: 1,
            minimumOrderPacks: 1,
            leadTimeDays: 0,
            unitCost: 0,
            priceValidUntil: null,
            targetStock: 0,
            preferred: false,
            active: true,
          })
        }
      >
        {t('po.catalog.add')}
      </button>
      <ul className="catalog-list">
        {catalog.map((c) => (
          <li key={c.id}>
            {c.productName} · {c.supplierName} · {c.supplierSku || t('po.noSku')} · {formats.amount(c.unitCost)}{' '}
            <button type="button" onClick={() => setEditing({ ...c })}>
              {t('pu.edit')}
            </button>
            <button type="button" onClick={() => void archive(c.id)}>
              {t('po.catalog.archive')}
            </button>
          </li>
        ))}
      </ul>
      {editing && (
        <ModalDialog title={t(editing.id ? 'po.catalog.edit' : 'po.catalog.new')} className="catalog-form" onClose={() => setEditing(null)}>
          <label>
            {t('pu.supplier')}
            <select value={editing.supplierId} onChange={(e) => setEditing({ ...editing, supplierId: e.target.value })}>
              {suppliers.map((s) => (
                <option key={s.id} value={s.id}>
                  {s.name}
                </option>
              ))}
            </select>
          </label>
          <label>
            {t('pu.col.article')}
            <select value={editing.productId} onChange={(e) => setEditing({ ...editing, productId: e.target.value })}>
              {products.map((p) => (
                <option key={p.id} value={p.id}>
                  {p.name}
                </option>
              ))}
            </select>
          </label>
          <label>
            {t('po.catalog.sku')}
            <input value={editing.supplierSku} onChange={(e) => setEditing({ ...editing, supplierSku: e.target.value })} />
          </label>
          {(['unitsPerPack', 'minimumOrderPacks', 'leadTimeDays', 'unitCost', 'targetStock'] as const).map((k) => (
            <label key={k}>
              {t(`po.catalog.${k}`)}
              <input inputMode="decimal" defaultValue={String(editing[k])} onChange={(e) => setEditing({ ...editing, [k]: num(e.target.value) })} />
            </label>
          ))}
          <label>
            {t('po.catalog.validUntil')}
            <input type="date" value={editing.priceValidUntil ?? ''} onChange={(e) => setEditing({ ...editing, priceValidUntil: e.target.value || null })} />
          </label>
          <label className="switch">
            <input type="checkbox" checked={editing.preferred} onChange={(e) => setEditing({ ...editing, preferred: e.target.checked })} />
            {t('po.catalog.preferred')}
          </label>
          <div className="dialog-buttons">
            <button type="button" onClick={() => setEditing(null)}>
              {t('pu.cancel')}
            </button>
            <button type="button" className="primary" onClick={() => void saveItem()}>
              {t('pu.save')}
            </button>
          </div>
        </ModalDialog>
      )}
    </section>
  );
}
