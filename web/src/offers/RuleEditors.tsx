// The editors of the offers tab: the repeat window shared by all three, the
// campaign, the promotion and the bundle. Each refuses what cannot be saved,
// saves one entry into the freshly read rule set, and stays open with the
// error when the save fails.
import { useState, type ReactNode } from 'react';
import { ModalDialog } from '../components/ModalDialog';
import type { Product } from '../data/catalog_types';
import { formatDate } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import { useMoney } from '../shell/money';
import { errorText } from '../products/catalogue_writes';
import { useToast } from '../shell/Toasts';
import type { EditedRecipe } from '../stock/assembly_rules';
import { emptyRecipe } from '../stock/recipe_sync';
import type { Campaign, RepeatWindow, SalesRules } from '../till/pricing';
import { groupDearer, WEEK_ORDER, windowIncomplete, windowSummary } from './offer_rules';
import { changeRules } from './offers_data';
import {
  bundleDraft,
  bundleFigures,
  campaignDraft,
  checkBundle,
  checkCampaign,
  checkPromotion,
  draftOffer,
  offerExample,
  promotionDraft,
  type BundleDraft,
  type CampaignDraft,
  type Checked,
  type PromotionDraft,
  type RuleKind,
} from './rule_editors';

/** Short and long weekday names of the interface language, bidirectional marks removed. */
export function useWeekdays() {
  const { language } = useT();
  const name = (d: number, weekday: 'short' | 'long') => formatDate(new Date(2024, 0, 7 + d), language, { weekday }).replace(/[\u200e\u200f\u061c]/g, '');
  return { short: (d: number) => name(d, 'short'), long: (d: number) => name(d, 'long') };
}

export function useSummary() {
  const { t } = useT();
  const days = useWeekdays();
  return (w: RepeatWindow) => windowSummary(w, days.short, t('offers.window.everyDay'), t('offers.window.nextDay'));
}

export function WindowEditor({ value, onChange }: { value: RepeatWindow; onChange: (w: RepeatWindow) => void }) {
  const { t } = useT();
  const days = useWeekdays();
  const summary = useSummary();
  const ticked = value.weekdays ?? [];
  const set = (patch: RepeatWindow) => onChange({ ...value, ...patch });
  const any = ticked.length > 0 || !!value.timeFrom || !!value.timeTo;
  const line = windowIncomplete(value) ? t('offers.window.incomplete') : (summary(value) ?? t('offers.window.none'));
  return (
    <fieldset className="repeat-window" data-testid="repeat-window">
      <legend>{t('offers.window.repeat')}</legend>
      <div className="stock-row" role="group" aria-label={t('offers.window.days')}>
        {WEEK_ORDER.map((d) => (
          <button
            key={d}
            type="button"
            className={ticked.includes(d) ? 'primary' : 'quiet'}
            aria-pressed={ticked.includes(d)}
            title={days.long(d)}
            onClick={() => set({ weekdays: ticked.includes(d) ? ticked.filter((x) => x !== d) : [...ticked, d] })}
          >
            {days.short(d)}
          </button>
        ))}
      </div>
      <div className="stock-row">
        <label className="switch">{t('offers.window.from')}<input type="time" aria-label={t('offers.window.from')} value={value.timeFrom ?? ''} onChange={(e) => set({ timeFrom: e.target.value })} /></label>
        <label className="switch">{t('offers.window.to')}<input type="time" aria-label={t('offers.window.to')} value={value.timeTo ?? ''} onChange={(e) => set({ timeTo: e.target.value })} /></label>
        {any && <button type="button" onClick={() => onChange({ weekdays: [], timeFrom: '', timeTo: '' })}>{t('offers.window.clear')}</button>}
      </div>
      <p className="muted small" data-testid="window-line">{line}</p>
    </fieldset>
  );
}

export function CampaignSelect({ campaigns, value, onChange, label }: { campaigns: readonly Campaign[]; value: string; onChange: (id: string) => void; label: string }) {
  const { t } = useT();
  return (
    <select aria-label={label} value={value} onChange={(e) => onChange(e.target.value)}>
      <option value="">{t('offers.edit.independent')}</option>
      {campaigns.filter((c) => !c.archived).map((c) => (
        <option key={c.id} value={c.id}>{c.name}</option>
      ))}
    </select>
  );
}

/** The frame every editor shares: the refusal or failure shown, saving one entry, closing on success. */
function EditorFrame<T extends { id: string }>({
  title,
  testId,
  kind,
  check,
  onSaved,
  onClose,
  children,
  tours,
}: {
  title: string;
  testId: string;
  /** The guided tutorial's markers of the dialog, its form and its save button. */
  tours?: { dialog?: string; form?: string; save?: string };
  kind: RuleKind;
  check: () => Checked<T>;
  onSaved: (r: SalesRules) => void;
  onClose: () => void;
  children: ReactNode;
}) {
  const { t } = useT();
  const toast = useToast();
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const save = async () => {
    const c = check();
    if ('error' in c) return setProblem(t(c.error));
    setProblem(null);
    setBusy(true);
    try {
      onSaved(await changeRules(kind, { put: c.ok as T & Record<string, unknown> }));
      toast({ title: t('offers.saved') });
      onClose();
    } catch (e) {
      setProblem(errorText(e));
      toast({ title: t('offers.saveFailed'), description: errorText(e), variant: 'destructive' });
    } finally {
      setBusy(false);
    }
  };
  return (
    <ModalDialog title={title} className="stock-dialog offers-editor" onClose={onClose} testId={testId} tour={tours?.dialog} onPage>
      <form data-tour={tours?.form} onSubmit={(e) => { e.preventDefault(); void save(); }}>
        {children}
        {problem && <p className="error" role="alert">{problem}</p>}
        <div className="dialog-buttons">
          <button type="button" onClick={onClose}>{t('common.cancel')}</button>
          <button type="submit" className="primary" disabled={busy} data-tour={tours?.save}>{t('common.save')}</button>
        </div>
      </form>
    </ModalDialog>
  );
}

function DatesFields({ value, onChange }: { value: { startsAt: string; endsAt: string }; onChange: (v: { startsAt: string; endsAt: string }) => void }) {
  const { t } = useT();
  return (
    <div className="stock-row">
      <label className="switch">{t('offers.edit.start')}<input type="datetime-local" aria-label={t('offers.edit.start')} value={value.startsAt} onChange={(e) => onChange({ ...value, startsAt: e.target.value })} /></label>
      <label className="switch">{t('offers.edit.end')}<input type="datetime-local" aria-label={t('offers.edit.end')} value={value.endsAt} onChange={(e) => onChange({ ...value, endsAt: e.target.value })} /></label>
    </div>
  );
}

export function CampaignEditor({ campaign, onSaved, onClose }: { campaign?: Campaign; onSaved: (r: SalesRules) => void; onClose: () => void }) {
  const { t } = useT();
  const [d, setD] = useState<CampaignDraft>(() => campaignDraft(campaign));
  const set = (patch: Partial<CampaignDraft>) => setD((x) => ({ ...x, ...patch }));
  return (
    <EditorFrame title={campaign ? t('offers.campaign.edit', { name: campaign.name }) : t('offers.campaign.new')} testId="campaign-editor" kind="campaigns" check={() => checkCampaign(d, campaign)} onSaved={onSaved} onClose={onClose}>
      <div className="stock-row">
        <input aria-label={t('offers.edit.name')} placeholder={t('offers.campaign.namePlaceholder')} value={d.name} onChange={(e) => set({ name: e.target.value })} />
        <label className="switch">{t('offers.campaign.priority')}<input className="count-input" aria-label={t('offers.campaign.priority')} value={d.priority} onChange={(e) => set({ priority: e.target.value })} /></label>
      </div>
      <DatesFields value={d} onChange={set} />
      <WindowEditor value={d} onChange={set} />
    </EditorFrame>
  );
}

export function PromotionEditor({ promotion, products, campaigns, onSaved, onClose }: { promotion?: PromotionDraft & { title: string }; products: readonly Product[]; campaigns: readonly Campaign[]; onSaved: (r: SalesRules) => void; onClose: () => void }) {
  const { t, formats } = useT();
  const { currency } = useMoney();
  const [d, setD] = useState<PromotionDraft>(() => promotion ?? promotionDraft());
  const set = (patch: Partial<PromotionDraft>) => setD((x) => ({ ...x, ...patch }));
  const product = products.find((p) => p.id === d.productId);
  const offer = d.mode === 'quantity' ? draftOffer(d) : null;
  const example = offer && 'ok' in offer && product ? offerExample(offer.ok, product.price) : null;
  return (
    <EditorFrame title={promotion ? t('offers.promotion.edit', { name: promotion.title }) : t('offers.promotion.new')} testId="promotion-editor" tours={{ dialog: 'offers.promo-dialog', form: 'offers.promo-form', save: 'offers.promo-add' }} kind="promotions" check={() => checkPromotion(d)} onSaved={onSaved} onClose={onClose}>
      <div className="stock-row">
        <input aria-label={t('offers.edit.name')} placeholder={t('offers.edit.name')} value={d.name} onChange={(e) => set({ name: e.target.value })} />
        <select aria-label={t('stock.col.article')} value={d.productId} onChange={(e) => set({ productId: e.target.value })}>
          <option value="">{t('stock.adjust.pick')}</option>
          {products.filter((p) => p.isActive !== false || p.id === d.productId).map((p) => (
            <option key={p.id} value={p.id}>{p.name}</option>
          ))}
        </select>
        <select aria-label={t('offers.promotion.mode')} value={d.mode} onChange={(e) => set({ mode: e.target.value as PromotionDraft['mode'] })}>
          <option value="percent">{t('offers.promotion.mode.percent')}</option>
          <option value="fixed">{t('offers.promotion.mode.fixed')}</option>
          <option value="quantity">{t('offers.promotion.mode.quantity')}</option>
        </select>
        {d.mode !== 'quantity' && <input className="count-input" aria-label={t('offers.promotion.value')} value={d.value} onChange={(e) => set({ value: e.target.value })} />}
      </div>
      {d.mode === 'quantity' && (
        <div className="stock-row">
          <select aria-label={t('offers.promotion.offerKind')} value={d.offerKind} onChange={(e) => set({ offerKind: e.target.value as PromotionDraft['offerKind'] })}>
            <option value="buy-get-free">{t('offers.promotion.offerKind.bgf')}</option>
            <option value="group">{t('offers.promotion.offerKind.group')}</option>
          </select>
          {d.offerKind === 'buy-get-free' ? (
            <>
              <label className="switch">{t('offers.promotion.buy')}<input className="count-input" type="number" min={1} aria-label={t('offers.promotion.buy')} value={d.buy} onChange={(e) => set({ buy: e.target.value })} /></label>
              <label className="switch">{t('offers.promotion.free')}<input className="count-input" type="number" min={1} aria-label={t('offers.promotion.free')} value={d.free} onChange={(e) => set({ free: e.target.value })} /></label>
            </>
          ) : (
            <>
              <label className="switch">{t('offers.promotion.size')}<input className="count-input" type="number" min={2} aria-label={t('offers.promotion.size')} value={d.size} onChange={(e) => set({ size: e.target.value })} /></label>
              <label className="switch">{t('offers.promotion.groupPrice')}<input className="count-input" type="number" min={0} aria-label={t('offers.promotion.groupPrice')} value={d.groupPrice} onChange={(e) => set({ groupPrice: e.target.value })} /></label>
            </>
          )}
        </div>
      )}
      {offer && 'ok' in offer && product && groupDearer(offer.ok, product.price) && <p className="error">{t('offers.promotions.dearer')}</p>}
      {example && (
        <p className="muted small" data-testid="offer-example">
          {t('offers.promotion.example', { one: example.one, oneTotal: formats.amount(example.oneTotal), next: example.next, nextTotal: formats.amount(example.nextTotal), two: example.two, twoTotal: formats.amount(example.twoTotal), currency })}
        </p>
      )}
      <DatesFields value={d} onChange={set} />
      <div data-tour="offers.promo-repeat">
        <WindowEditor value={d} onChange={set} />
      </div>
      <label className="switch">{t('offers.edit.campaign')}<CampaignSelect campaigns={campaigns} value={d.campaignId} onChange={(campaignId) => set({ campaignId })} label={t('offers.edit.campaign')} /></label>
    </EditorFrame>
  );
}

export function BundleEditor({
  bundle,
  title,
  products,
  campaigns,
  onSaved,
  onClose,
  onPrepared,
}: {
  bundle?: BundleDraft;
  title?: string;
  products: readonly Product[];
  campaigns: readonly Campaign[];
  onSaved: (r: SalesRules) => void;
  onClose: () => void;
  onPrepared?: (initial: Partial<Product>, recipe: EditedRecipe) => void;
}) {
  const { t, formats } = useT();
  const { money } = useMoney();
  const [d, setD] = useState<BundleDraft>(() => bundle ?? bundleDraft());
  const set = (patch: Partial<BundleDraft>) => setD((x) => ({ ...x, ...patch }));
  const byId = new Map(products.map((p) => [p.id, p]));
  const active = products.filter((p) => p.isActive !== false);
  const figures = bundleFigures(d.components.map((c) => ({ productId: c.productId, quantity: Number(c.quantity) })), byId);
  const setLine = (i: number, patch: Partial<BundleDraft['components'][number]>) => set({ components: d.components.map((c, j) => (j === i ? { ...c, ...patch } : c)) });
  return (
    <EditorFrame title={title ? t('offers.bundle.edit', { name: title }) : t('offers.bundle.new')} testId="bundle-editor" tours={{ dialog: 'bundle.dialog', save: 'bundle.save' }} kind="bundles" check={() => checkBundle(d)} onSaved={onSaved} onClose={onClose}>
      <div className="stock-row" data-tour="bundle.identity">
        <input aria-label={t('offers.edit.name')} placeholder={t('offers.edit.name')} value={d.name} onChange={(e) => set({ name: e.target.value })} />
        <label className="switch">{t('offers.bundle.price')}<input className="count-input" aria-label={t('offers.bundle.price')} value={d.price} onChange={(e) => set({ price: e.target.value })} /></label>
        <label className="switch">{t('offers.bundle.barcode')}<input aria-label={t('offers.bundle.barcode')} value={d.barcode} onChange={(e) => set({ barcode: e.target.value })} /></label>
      </div>
      <ul className="composite-list" data-testid="bundle-components" data-tour="bundle.components">
        {d.components.map((c, i) => (
          <li key={i} className="stock-row">
            <select aria-label={`${t('offers.bundle.component')} ${i + 1}`} value={c.productId} onChange={(e) => setLine(i, { productId: e.target.value })}>
              <option value="">{t('stock.adjust.pick')}</option>
              {active.map((p) => (
                <option key={p.id} value={p.id}>{[p.name, p.sku, `${money(p.price)}`, `${t('analysis.available')} ${formats.quantity(p.stock)}`].filter(Boolean).join(' · ')}</option>
              ))}
            </select>
            <input className="count-input" type="number" min={0} aria-label={`${t('stock.col.quantity')} ${i + 1}`} value={c.quantity} onChange={(e) => setLine(i, { quantity: e.target.value })} />
            <button type="button" className="quiet" aria-label={`${t('offers.edit.delete')} ${i + 1}`} onClick={() => set({ components: d.components.filter((_, j) => j !== i) })}>×</button>
          </li>
        ))}
      </ul>
      <button type="button" onClick={() => set({ components: [...d.components, { productId: '', quantity: '1' }] })}>{t('offers.bundle.addComponent')}</button>
      <p className="muted small" data-testid="bundle-figures" data-tour="bundle.figures">
        {t('offers.bundle.cost', { cost: formats.amount(figures.cost), value: formats.amount(figures.value) })} · {t('offers.bundle.available', { count: figures.available })}
      </p>
      {onPrepared && (
        <button
          type="button"
          className="link"
          onClick={() => {
            const lines = d.components.filter((c) => c.productId !== '').map((c) => ({ productId: c.productId, quantity: Number(c.quantity) > 0 ? Number(c.quantity) : 1, wastePercent: 0 }));
            const price = Number(d.price.replace(',', '.'));
            onClose();
            onPrepared({ name: d.name.trim(), ...(Number.isFinite(price) && price >= 0 ? { price } : {}) }, { recipeId: '', outputQuantity: 1, lines: lines.length > 0 ? lines : emptyRecipe().lines });
          }}
        >
          {t('offers.bundle.prepared')}
        </button>
      )}
      <div data-tour="bundle.options">
        <h4>{t('offers.bundle.dates')}</h4>
        <DatesFields value={d} onChange={set} />
        <WindowEditor value={d} onChange={set} />
        <label className="switch">{t('offers.edit.campaign')}<CampaignSelect campaigns={campaigns} value={d.campaignId} onChange={(campaignId) => set({ campaignId })} label={t('offers.edit.campaign')} /></label>
      </div>
    </EditorFrame>
  );
}
