// The offers tab: an overview with the price tester, and the customer price
// lists editor.
import { useEffect, useMemo, useRef, useState } from 'react';
import type { Product } from '../data/catalog_types';
import { randomUuid } from '../data/new_id';
import { useT } from '../i18n/LanguageProvider';
import { useMoney } from '../shell/money';
import type { TextKey } from '../i18n/texts';
import { errorText } from '../products/catalogue_writes';
import { useQuestions } from '../shell/QuestionDialog';
import { useToast } from '../shell/Toasts';
import { rulesInForce, type PriceList, type SalesRules } from '../till/pricing';
import { localDay } from '../stock/stock_rules';
import type { Sale } from '../data/sales_types';
import type { EditedRecipe } from '../stock/assembly_rules';
import { quantityOfferText, type BundleRule, type Campaign, type Promotion } from '../till/pricing';
import { groupDearer, includeAll, listMargin, listStatus, mergePriceList, periodValid, testPrice } from './offer_rules';
import { archivePriceList, changeRules, loadCampaignSales, loadCustomers, loadPriceLists, loadRules, savePriceList, type Customer } from './offers_data';
import { BundleEditor, CampaignEditor, CampaignSelect, PromotionEditor, useSummary } from './RuleEditors';
import { bundleDraft, campaignResults, promotionDraft, resultsRange, type CampaignResult, type RuleChange, type RuleKind } from './rule_editors';

const SUBS = ['overview', 'promotions', 'priceLists', 'bundles'] as const;
/** The guided tutorial's markers of the sub-tabs it opens. */
const SUB_TOURS: Partial<Record<(typeof SUBS)[number], string>> = { promotions: 'offers.view-promotions', priceLists: 'offers.view-tariffs' };
export type OffersSub = (typeof SUBS)[number];
type Sub = OffersSub;

function Tester({ products, customers, rules, lists }: { products: readonly Product[]; customers: readonly Customer[]; rules: SalesRules; lists: readonly PriceList[] }) {
  const { t } = useT();
  const { money } = useMoney();
  const [customerId, setCustomerId] = useState('');
  const [productId, setProductId] = useState('');
  const [quantity, setQuantity] = useState('1');
  const [when, setWhen] = useState(() => {
    const d = new Date();
    return `${localDay(d)}T${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
  });
  const p = products.find((x) => x.id === productId);
  const q = Math.max(1, Math.floor(Number(quantity) || 1));
  const r = p ? testPrice(p, q, customerId || null, new Date(when), rules, lists) : null;
  return (
    <section className="stock-panel" data-testid="tester" data-tour="offers.tester">
      <h3>{t('offers.tester.title')}</h3>
      <div className="stock-row">
        <select aria-label={t('offers.tester.customer')} value={customerId} onChange={(e) => setCustomerId(e.target.value)}>
          <option value="">{t('offers.tester.walkIn')}</option>
          {customers.map((c) => (
            <option key={c.id} value={c.id}>{c.name}</option>
          ))}
        </select>
        <select aria-label={t('stock.col.article')} value={productId} onChange={(e) => setProductId(e.target.value)}>
          <option value="">{t('stock.adjust.pick')}</option>
          {products.map((x) => (
            <option key={x.id} value={x.id}>{x.name}</option>
          ))}
        </select>
        <input className="count-input" type="number" min={1} aria-label={t('stock.col.quantity')} value={quantity} onChange={(e) => setQuantity(e.target.value)} />
        <input type="datetime-local" aria-label={t('offers.tester.when')} value={when} onChange={(e) => setWhen(e.target.value)} />
      </div>
      {p && r && (
        <div className="tester-result" data-testid="tester-result" data-tour="offers.tester-result">
          <strong>
            {r.kind === 'priceList' && t('offers.tester.priceList', { name: r.name })}
            {r.kind === 'promotion' && `${t('offers.tester.promotion', { name: r.name })}${r.campaign ? ` · ${r.campaign}` : ''}`}
            {r.kind === 'quantity' && t('offers.tester.quantity', { name: r.name })}
            {r.kind === 'wholesale' && t('offers.tester.wholesale')}
            {r.kind === 'public' && t('offers.tester.public')}
          </strong>
          <p className="muted">
            {r.kind === 'priceList' && t('offers.tester.priceListWhy')}
            {r.kind === 'promotion' && t('offers.tester.promotionWhy')}
            {r.kind === 'quantity' && t('offers.tester.quantityWhy', { offer: r.offer })}
            {r.kind === 'wholesale' && t('offers.tester.wholesaleWhy', { quantity: r.threshold, count: r.threshold })}
            {r.kind === 'public' && t('offers.tester.publicWhy')}
          </p>
          <p>
            {t('offers.tester.publicPrice')} {money(p.price)}
            {r.kind !== 'quantity' && ` · ${t('offers.tester.unit')} ${money(r.unit)}`}
            {' · '}
            {t('offers.tester.total', { quantity: q, total: money(r.total) })}
          </p>
        </div>
      )}
    </section>
  );
}

// A new list's id is given as it opens: saved again after a reply that never
// came, it finds the list the first save made instead of making a twin.
const emptyList = (): PriceList => ({ id: `price-list-${randomUuid()}`, name: '', priority: 0, effectiveFrom: null, effectiveTo: null, active: true, items: [], customerIds: [] });

function PriceListsPanel({ products, customers, lists, reload }: { products: readonly Product[]; customers: readonly Customer[]; lists: readonly PriceList[]; reload: () => Promise<PriceList[]> }) {
  const { t, formats } = useT();
  const toast = useToast();
  const ask = useQuestions();
  const [draft, setDraftOnly] = useState<PriceList | null>(() => (lists[0] ? { ...lists[0] } : null));
  // The list as the editor opened on it: a save sends what changed from it.
  const opened = useRef<PriceList | null>(lists[0] ? { ...lists[0] } : null);
  const open = (l: PriceList | null) => {
    opened.current = l ? { ...l } : null;
    setDraftOnly(l ? { ...l } : null);
  };
  const [view, setView] = useState<'prices' | 'customers'>('prices');
  const [search, setSearch] = useState('');
  const [who, setWho] = useState('');
  const [problem, setProblem] = useState<string | null>(null);
  useEffect(() => {
    if (!draft && lists[0]) open(lists[0]);
  }, [lists]); // eslint-disable-line react-hooks/exhaustive-deps
  const today = localDay(new Date());
  const q = search.trim().toLowerCase();
  const shown = useMemo(
    () => [...products].filter((p) => q === '' || [p.name, p.sku ?? '', p.category].some((v) => v.toLowerCase().includes(q))).sort((a, b) => a.name.localeCompare(b.name)),
    [products, q],
  );
  const set = (patch: Partial<PriceList>) => setDraftOnly((d) => (d ? { ...d, ...patch } : d));
  const save = async () => {
    if (!draft) return;
    if (draft.name.trim() === '') return setProblem(t('offers.list.nameRequired'));
    if (!periodValid(draft.effectiveFrom, draft.effectiveTo)) return setProblem(`${t('offers.list.badPeriod')} ${t('offers.list.badPeriodWhy')}`);
    setProblem(null);
    try {
      // Another manager may have changed the list since it opened here:
      // what this editor left alone is taken from the list as it stands.
      const stored = (await loadPriceLists()).find((l) => l.id === draft.id);
      const edited = { ...draft, name: draft.name.trim() };
      const saved = await savePriceList(opened.current ? mergePriceList(opened.current, edited, stored) : edited);
      const fresh = await reload();
      open(fresh.find((l) => l.id === saved.id) ?? saved);
      toast({ title: t('offers.list.saved'), description: t('offers.list.counts', { items: draft.items.length, customers: draft.customerIds.length }) });
    } catch (e) {
      toast({ title: t('offers.list.saveFailed'), description: errorText(e), variant: 'destructive' });
    }
  };
  return (
    <section className="stock-panel offers-lists">
      <h3>{t('offers.list.title')}</h3>
      <div className="stock-row">
        <strong>{t('offers.list.existing', { count: lists.length })}</strong>
        <button type="button" className="primary" data-tour="tariffs.new" onClick={() => open(emptyList())}>{t('offers.list.new')}</button>
      </div>
      <ul className="composite-list" data-testid="price-lists">
        {lists.map((l) => (
          <li key={l.id}>
            <button type="button" className="quiet" onClick={() => open(l)}>{l.name}</button>{' '}
            <span className="pill">{t(`offers.list.status.${listStatus(l, today)}` as TextKey)}</span>{' '}
            <span className="muted">{t('offers.list.counts', { items: l.items.length, customers: l.customerIds.length })}</span>
          </li>
        ))}
      </ul>
      {draft && (
        <div className="stock-panel" data-testid="price-list-editor">
          <div className="stock-row" data-tour="tariffs.identity">
            <input aria-label={t('offers.list.name')} placeholder={t('offers.list.namePlaceholder')} value={draft.name} onChange={(e) => set({ name: e.target.value })} />
            <label className="switch">{t('offers.list.priority')}<input className="count-input" type="number" value={draft.priority} onChange={(e) => set({ priority: Number(e.target.value) || 0 })} /></label>
            <label className="switch">{t('offers.list.from')}<input type="date" value={draft.effectiveFrom ?? ''} onChange={(e) => set({ effectiveFrom: e.target.value || null })} /></label>
            <label className="switch">{t('offers.list.to')}<input type="date" value={draft.effectiveTo ?? ''} onChange={(e) => set({ effectiveTo: e.target.value || null })} /></label>
            <label className="switch"><input type="checkbox" checked={draft.active} onChange={(e) => set({ active: e.target.checked })} />{t('offers.list.active')}</label>
          </div>
          <p className="muted small">{t('offers.list.hint')}</p>
          {problem && <p className="error" role="alert">{problem}</p>}
          <div className="stock-row">
            <button type="button" className="primary" data-tour="tariffs.save" onClick={() => void save()}>{t('offers.list.save')}</button>
            {lists.some((l) => l.id === draft.id) && (
              <button
                type="button"
                className="destructive"
                onClick={async () => {
                  if (!(await ask.confirm({ title: t('offers.list.archiveQuestion', { name: draft.name }), confirmLabel: t('offers.list.archive'), destructive: true }))) return;
                  try {
                    await archivePriceList(draft.id);
                    open(null);
                    await reload();
                  } catch (e) {
                    toast({ title: t('offers.list.archiveFailed'), description: errorText(e), variant: 'destructive' });
                  }
                }}
              >
                {t('offers.list.archive')}
              </button>
            )}
          </div>
          <div className="tabs" role="tablist">
            <button type="button" role="tab" aria-selected={view === 'prices'} onClick={() => setView('prices')}>{t('offers.list.prices')}</button>
            <button type="button" role="tab" aria-selected={view === 'customers'} data-tour="tariffs.tab-customers" onClick={() => setView('customers')}>{t('offers.list.customers')}</button>
          </div>
          {view === 'prices' ? (
            <>
              <div className="stock-row">
                <input type="search" className="grow" aria-label={t('offers.list.search')} placeholder={t('offers.list.search')} value={search} onChange={(e) => setSearch(e.target.value)} />
                <button type="button" onClick={() => set({ items: includeAll(draft.items, shown) })}>{t('offers.list.includeAll', { count: shown.length })}</button>
              </div>
              <table className="stock-table" data-tour="tariffs.prices">
                <thead>
                  <tr><th /><th>{t('stock.col.article')}</th><th className="right">{t('offers.list.cost')}</th><th className="right">{t('offers.list.public')}</th><th className="right">{t('offers.list.price')}</th><th className="right">{t('offers.list.margin')}</th></tr>
                </thead>
                <tbody>
                  {shown.map((p) => {
                    const item = draft.items.find((i) => i.productId === p.id);
                    const margin = item ? listMargin(item.price, p.cost, p.vatRate) : null;
                    return (
                      <tr key={p.id} data-list-item={p.id}>
                        <td>
                          <input type="checkbox" aria-label={`${t('offers.list.include')} ${p.name}`} checked={!!item} onChange={(e) => set({ items: e.target.checked ? [...draft.items, { productId: p.id, price: p.price }] : draft.items.filter((i) => i.productId !== p.id) })} />
                        </td>
                        <td>{p.name}</td>
                        <td className="right num">{formats.amount(p.cost)}</td>
                        <td className="right num">{formats.amount(p.price)}</td>
                        <td className="right">
                          {item && <input className="count-input" type="number" min={0} aria-label={`${t('offers.list.price')} ${p.name}`} value={item.price} onChange={(e) => set({ items: draft.items.map((i) => (i.productId === p.id ? { ...i, price: Math.max(0, Number(e.target.value) || 0) } : i)) })} />}
                        </td>
                        <td className="right num">{margin === null ? '—' : `${formats.percent(margin, 1)} %`}</td>
                      </tr>
                    );
                  })}
                </tbody>
              </table>
            </>
          ) : customers.length === 0 ? (
            <p className="muted" data-tour="tariffs.customers">{t('offers.list.noCustomers')}</p>
          ) : (
            <div data-tour="tariffs.customers">
              <input type="search" aria-label={t('offers.list.customerSearch')} placeholder={t('offers.list.customerSearch')} value={who} onChange={(e) => setWho(e.target.value)} />
              <ul className="composite-list">
                {customers.filter((c) => who.trim() === '' || c.name.toLowerCase().includes(who.trim().toLowerCase()) || (c.phone ?? '').includes(who.trim())).map((c) => (
                  <li key={c.id}>
                    <label className="switch">
                      <input type="checkbox" checked={draft.customerIds.includes(c.id)} onChange={(e) => set({ customerIds: e.target.checked ? [...draft.customerIds, c.id] : draft.customerIds.filter((x) => x !== c.id) })} />
                      {c.name} <span className="muted">{c.type === 'reseller' ? t('offers.list.reseller') : t('offers.list.client')}</span>
                    </label>
                  </li>
                ))}
              </ul>
            </div>
          )}
        </div>
      )}
    </section>
  );
}

type Editing =
  | { kind: 'campaign'; campaign?: Campaign }
  | { kind: 'promotion'; promotion?: Promotion }
  | { kind: 'bundle'; bundle?: BundleRule }
  | null;

/** Switches, campaign selectors and deletions of the lists: shown at once, the set as loaded back if the save fails. */
function useListChange(rules: SalesRules, onRules: (r: SalesRules) => void) {
  const { t } = useT();
  const toast = useToast();
  return async (shown: SalesRules, kind: RuleKind, change: RuleChange) => {
    onRules(shown);
    try {
      onRules(await changeRules(kind, change));
      toast({ title: t('offers.saved') });
    } catch (err) {
      onRules(rules);
      toast({ title: t('offers.saveFailed'), description: errorText(err), variant: 'destructive' });
    }
  };
}

function resultFigures(r: CampaignResult | undefined) {
  return r ?? { tickets: 0, units: 0, revenue: 0, discount: 0 };
}

function PromotionsPanel({ rules, products, results, onRules, onEdit }: { rules: SalesRules; products: readonly Product[]; results: ReadonlyMap<string, CampaignResult>; onRules: (r: SalesRules) => void; onEdit: (e: Editing) => void }) {
  const { t, formats } = useT();
  const { money } = useMoney();
  const ask = useQuestions();
  const byId = new Map(products.map((p) => [p.id, p]));
  const summary = useSummary();
  const change = useListChange(rules, onRules);
  const archived = rules.campaigns.filter((c) => c.archived);
  const day = (s: string | null | undefined) => (s ? s.replace('T', ' ') : null);
  return (
    <section className="stock-panel" data-testid="promotions">
      <div className="stock-row" data-tour="offers.campaigns">
        <h3 className="grow">{t('offers.campaigns.title')}</h3>
        <button type="button" className="primary" onClick={() => onEdit({ kind: 'campaign' })}>{t('offers.campaign.new')}</button>
      </div>
      <p className="muted small">{t('offers.campaigns.intro')}</p>
      <ul className="composite-list">
        {rules.campaigns.filter((c) => !c.archived).map((c) => {
          const r = resultFigures(results.get(c.id));
          return (
            <li key={c.id} data-campaign={c.id}>
              <label className="switch">
                <input
                  type="checkbox"
                  aria-label={c.name}
                  checked={c.active}
                  onChange={(e) => void change({ ...rules, campaigns: rules.campaigns.map((x) => (x.id === c.id ? { ...x, active: e.target.checked } : x)) }, 'campaigns', { patch: { id: c.id, active: e.target.checked } })}
                />
                <strong>{c.name}</strong>
              </label>{' '}
              <span className="muted">{t('offers.campaign.priority')} {formats.quantity(c.priority)}</span>{' · '}
              <span className="muted">{t('offers.campaigns.count', { count: rules.promotions.filter((p) => p.campaignId === c.id).length + rules.bundles.filter((b) => b.campaignId === c.id).length })}</span>{' · '}
              <span className="muted">{day(c.startsAt) ?? t('offers.campaign.noStart')} – {day(c.endsAt) ?? t('offers.campaign.noEnd')}</span>
              {summary(c) && <span className="muted"> · {summary(c)}</span>}
              <div className="muted small">{t('offers.campaign.figures', { tickets: r.tickets, units: formats.quantity(r.units), revenue: money(r.revenue) })}</div>
              <button type="button" className="quiet" onClick={() => onEdit({ kind: 'campaign', campaign: c })}>{t('offers.edit.edit')}</button>
              <button
                type="button"
                className="quiet"
                onClick={async () => {
                  if (!(await ask.confirm({ title: t('offers.campaign.archiveQuestion'), confirmLabel: t('offers.campaign.archive'), destructive: true }))) return;
                  await change({ ...rules, campaigns: rules.campaigns.map((x) => (x.id === c.id ? { ...x, active: false, archived: true } : x)) }, 'campaigns', { patch: { id: c.id, active: false, archived: true } });
                }}
              >
                {t('offers.campaign.archive')}
              </button>
            </li>
          );
        })}
      </ul>
      {archived.length > 0 && (
        <p className="muted small" data-testid="archived-campaigns">
          {t('offers.campaign.archived')} :{' '}
          {archived.map((c) => { const r = resultFigures(results.get(c.id)); return `${c.name} (${t('analysis.tickets', { count: r.tickets })}, ${money(r.revenue)})`; }).join(' · ')}
        </p>
      )}
      <div className="stock-row">
        <h3 className="grow">{t('offers.promotions.title')}</h3>
        <button type="button" className="primary" data-tour="offers.promo-new" onClick={() => onEdit({ kind: 'promotion' })}>{t('offers.promotion.new')}</button>
      </div>
      <p className="muted small">{t('offers.promotion.intro')}</p>
      <ul className="composite-list" data-tour="offers.promo-list">
        {rules.promotions.map((p) => {
          const product = byId.get(p.productId);
          const value = p.mode === 'percent' ? `-${formats.quantity(p.value)} %` : p.mode === 'fixed' ? `${money(p.value)}` : p.quantityOffer ? quantityOfferText(p.quantityOffer) : '';
          const put = (patch: Partial<Promotion>) => ({ ...rules, promotions: rules.promotions.map((x) => (x.id === p.id ? { ...x, ...patch } : x)) });
          return (
            <li key={p.id} data-promotion={p.id}>
              <label className="switch">
                <input type="checkbox" aria-label={p.name} checked={p.active} onChange={(e) => void change(put({ active: e.target.checked }), 'promotions', { patch: { id: p.id, active: e.target.checked } })} />
                <strong>{p.name}</strong>
              </label>{' '}
              <span className="muted">{product?.name ?? p.productId}</span> {value}
              {summary(p) && <span className="muted"> · {summary(p)}</span>}{' '}
              <CampaignSelect campaigns={rules.campaigns} value={p.campaignId ?? ''} label={`${t('offers.edit.campaign')} ${p.name}`} onChange={(id) => void change(put({ campaignId: id || null }), 'promotions', { patch: { id: p.id, campaignId: id || undefined } })} />
              <button type="button" className="quiet" onClick={() => onEdit({ kind: 'promotion', promotion: p })}>{t('offers.edit.edit')}</button>
              <button
                type="button"
                className="quiet"
                onClick={async () => {
                  if (!(await ask.confirm({ title: t('offers.promotion.deleteQuestion', { name: p.name }), confirmLabel: t('offers.edit.delete'), destructive: true }))) return;
                  await change({ ...rules, promotions: rules.promotions.filter((x) => x.id !== p.id) }, 'promotions', { remove: p.id });
                }}
              >
                {t('offers.edit.delete')}
              </button>
              {p.mode === 'quantity' && p.quantityOffer && product && groupDearer(p.quantityOffer, product.price) && <p className="error">{t('offers.promotions.dearer')}</p>}
            </li>
          );
        })}
      </ul>
    </section>
  );
}

function BundlesPanel({ rules, onRules, onEdit }: { rules: SalesRules; onRules: (r: SalesRules) => void; onEdit: (e: Editing) => void }) {
  const { t } = useT();
  const { money } = useMoney();
  const ask = useQuestions();
  const summary = useSummary();
  const change = useListChange(rules, onRules);
  return (
    <section className="stock-panel" data-testid="bundles">
      <div className="stock-row">
        <h3 className="grow">{t('offers.bundle.title')}</h3>
        <button type="button" className="primary" onClick={() => onEdit({ kind: 'bundle' })}>{t('offers.bundle.new')}</button>
      </div>
      <p className="muted small">{t('offers.bundle.intro')}</p>
      <ul className="composite-list">
        {rules.bundles.map((b, index) => {
          const put = (patch: Partial<BundleRule>) => ({ ...rules, bundles: rules.bundles.map((x) => (x.id === b.id ? { ...x, ...patch } : x)) });
          return (
            <li key={b.id} data-bundle={b.id}>
              <label className="switch">
                <input type="checkbox" aria-label={b.name} checked={b.active} onChange={(e) => void change(put({ active: e.target.checked }), 'bundles', { patch: { id: b.id, active: e.target.checked } })} />
                <strong>{b.name}</strong>
              </label>{' '}
              <span className="muted" data-tour={index === 0 ? 'composition.bundle-badge' : undefined}>{t('offers.bundle.components', { count: b.components.length })}</span> {money(b.price)}
              {summary(b) && <span className="muted"> · {summary(b)}</span>}{' '}
              <CampaignSelect campaigns={rules.campaigns} value={b.campaignId ?? ''} label={`${t('offers.edit.campaign')} ${b.name}`} onChange={(id) => void change(put({ campaignId: id || null }), 'bundles', { patch: { id: b.id, campaignId: id || undefined } })} />
              <button type="button" className="quiet" onClick={() => onEdit({ kind: 'bundle', bundle: b })}>{t('offers.edit.edit')}</button>
              <button
                type="button"
                className="quiet"
                onClick={async () => {
                  if (!(await ask.confirm({ title: t('offers.bundle.deleteQuestion', { name: b.name }), description: t('offers.bundle.deleteWhy'), confirmLabel: t('offers.edit.delete'), destructive: true }))) return;
                  await change({ ...rules, bundles: rules.bundles.filter((x) => x.id !== b.id) }, 'bundles', { remove: b.id });
                }}
              >
                {t('offers.edit.delete')}
              </button>
            </li>
          );
        })}
      </ul>
    </section>
  );
}

function CampaignResults({ rules, results, onOpen }: { rules: SalesRules; results: ReadonlyMap<string, CampaignResult>; onOpen: (c: Campaign) => void }) {
  const { t } = useT();
  const { money } = useMoney();
  const live = rules.campaigns.filter((c) => !c.archived);
  return (
    <section className="stock-panel" data-testid="campaign-results" data-tour="offers.results">
      <h3>{t('offers.results.title')}</h3>
      {live.length === 0 && <p className="muted">{t('offers.results.none')}</p>}
      <ul className="composite-list">
        {live.map((c) => {
          const r = resultFigures(results.get(c.id));
          return (
            <li key={c.id} data-result={c.id}>
              <button type="button" className="quiet" onClick={() => onOpen(c)}><strong>{c.name}</strong></button>{' '}
              <span className="pill">{c.active ? t('offers.campaign.stateActive') : t('offers.campaign.stateSuspended')}</span>{' '}
              <span className="muted">{t('offers.results.line', { tickets: r.tickets, revenue: money(r.revenue), discount: money(r.discount) })}</span>
            </li>
          );
        })}
      </ul>
    </section>
  );
}

/**
 * `onPrepared`: a bundle better prepared in advance becomes a new composite
 * article with this recipe. `subs`: the parts shown (all by default), the
 * first one open.
 */
export function OffersTab({
  products,
  onPrepared,
  subs = SUBS,
  readOnly = false,
}: {
  products: readonly Product[];
  onPrepared?: (initial: Partial<Product>, recipe: EditedRecipe) => void;
  subs?: readonly Sub[];
  /** Shown, not changed: a phone on a copy of the shop, whose changes the next copy would undo. */
  readOnly?: boolean;
}) {
  const { t } = useT();
  const [sub, setSub] = useState<Sub>(subs[0]);
  const [rules, setRules] = useState<SalesRules>({ campaigns: [], promotions: [], bundles: [] });
  const [lists, setLists] = useState<PriceList[]>([]);
  const [customers, setCustomers] = useState<Customer[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [editing, setEditing] = useState<Editing>(null);
  const [sales, setSales] = useState<Sale[]>([]);
  const reloadLists = async () => {
    const l = await loadPriceLists();
    setLists(l);
    return l;
  };
  useEffect(() => {
    void Promise.all([loadRules().catch(() => ({ campaigns: [], promotions: [], bundles: [] })), reloadLists(), loadCustomers()]).then(([r, , c]) => {
      setRules(r);
      setCustomers(c);
      setLoaded(true);
    });
    const onRules = (e: Event) => setRules((e as CustomEvent<SalesRules>).detail ?? rules);
    window.addEventListener('kr-sales-rules-updated', onRules);
    return () => window.removeEventListener('kr-sales-rules-updated', onRules);
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  const now = new Date();
  const today = localDay(now);
  const range = loaded && rules.campaigns.length > 0 ? resultsRange(rules.campaigns, today, localDay(new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1))) : null;
  useEffect(() => {
    if (!range) return;
    let live = true;
    void loadCampaignSales(range).then((s) => live && setSales(s));
    return () => {
      live = false;
    };
  }, [range?.from, range?.to]); // eslint-disable-line react-hooks/exhaustive-deps
  const results = useMemo(() => campaignResults(sales), [sales]);
  const inForce = useMemo(() => rulesInForce(rules, new Date()), [rules]);
  const closeEditor = () => setEditing(null);
  return (
    <div className="stock-tab" data-testid="offers-tab">
      <div className="tabs" role="tablist" aria-label={t('products.tab.offers')}>
        {subs.map((s) => (
          <button key={s} type="button" role="tab" aria-selected={sub === s} data-tour={SUB_TOURS[s]} onClick={() => setSub(s)}>{t(`offers.sub.${s}` as TextKey)}</button>
        ))}
      </div>
      {sub === 'overview' && (
        <>
          <div className="stats-strip stock-summary" data-tour="offers.precedence">
            <div className="stat-tile"><div className="stat-label">{t('offers.card.promotions')}</div><div className="stat-value">{inForce.promotions.length}</div><div className="muted small">{t('offers.card.total', { count: rules.promotions.length })}</div></div>
            <div className="stat-tile"><div className="stat-label">{t('offers.card.lists')}</div><div className="stat-value">{lists.filter((l) => listStatus(l, today) === 'active').length}</div><div className="muted small">{t('offers.card.total', { count: lists.length })}</div></div>
            <div className="stat-tile"><div className="stat-label">{t('offers.card.bundles')}</div><div className="stat-value">{inForce.bundles.length}</div><div className="muted small">{t('offers.card.total', { count: rules.bundles.length })}</div></div>
          </div>
          {loaded && <Tester products={products} customers={customers} rules={rules} lists={lists} />}
          {loaded && (
            <CampaignResults
              rules={rules}
              results={results}
              onOpen={(campaign) => {
                setSub('promotions');
                setEditing({ kind: 'campaign', campaign });
              }}
            />
          )}
        </>
      )}
      <fieldset disabled={readOnly} className="offers-panels" data-testid="offers-panels">
        {sub === 'priceLists' && loaded && <PriceListsPanel products={products} customers={customers} lists={lists} reload={reloadLists} />}
        {sub === 'promotions' && loaded && <PromotionsPanel rules={rules} products={products} results={results} onRules={setRules} onEdit={setEditing} />}
        {sub === 'bundles' && loaded && <BundlesPanel rules={rules} onRules={setRules} onEdit={setEditing} />}
      </fieldset>
      {editing?.kind === 'campaign' && <CampaignEditor campaign={editing.campaign} onSaved={setRules} onClose={closeEditor} />}
      {editing?.kind === 'promotion' && (
        <PromotionEditor
          promotion={editing.promotion ? { ...promotionDraft(editing.promotion), title: editing.promotion.name } : undefined}
          products={products}
          campaigns={rules.campaigns}
          onSaved={setRules}
          onClose={closeEditor}
        />
      )}
      {editing?.kind === 'bundle' && (
        <BundleEditor
          bundle={editing.bundle ? bundleDraft(editing.bundle) : undefined}
          title={editing.bundle?.name}
          onPrepared={onPrepared}
          products={products}
          campaigns={rules.campaigns}
          onSaved={setRules}
          onClose={closeEditor}
        />
      )}
    </div>
  );
}
