// An article's card: its prices and codes, its stock with the adjustment,
// its batches and their expiry dates, its numbered units and movements, what
// it is made of, its label, and its deletion. On a phone linked to a PC the
// stock is the PC's: adjustments and expiry corrections are made there.
import { useMemo, useState, type ReactNode } from 'react';
import { useNavigate, useParams } from 'react-router-dom';
import { callCore } from '../../data/commands';
import { logEntry } from '../../data/log';
import { useT } from '../../i18n/LanguageProvider';
import { catalogueCache } from '../../products/catalogue_cache';
import { marginPercent } from '../../products/form/product_rules';
import { useCatalogue } from '../../products/use_catalogue';
import { useQuestions } from '../../shell/QuestionDialog';
import { useToast } from '../../shell/Toasts';
import { useUserStore } from '../../signin/UserStoreProvider';
import { AssemblyDialog } from '../../stock/AssemblyDialog';
import { currentRecipes, rolledCost } from '../../stock/assembly_rules';
import { editedOf } from '../../stock/recipe_sync';
import { loadBatches, loadRecipes } from '../../stock/stock_data';
import { BEFORE_JOURNAL, KNOWN_REASONS, type Batch, type Movement, type SerialUnit } from '../../stock/stock_rules';
import { Amount, LoadFailed, PhonePage, Row, Whole, useLoaded } from '../kit/ui';
import { dayText } from '../kit/dates';
import { useLinked, ON_PC_KEY } from '../kit/linked';
import { AdjustSheet, ExpirySheet } from './StockSheets';
import { LabelSheet } from './LabelSheet';
import { StockText } from './ProductList';
import { codesOf } from './catalogue_rules';

type Sheet = { kind: 'adjust' } | { kind: 'expiry'; batch: Batch } | { kind: 'label' } | { kind: 'build' } | null;

/** One stock movement: what it was, and its signed quantity. */
export function MovementRow({ delta, children }: { delta: number; children: ReactNode }) {
  const { formats } = useT();
  return (
    <li className="ps-row">
      <span>{children}</span>
      <strong>
        <Whole>{`${delta > 0 ? '+' : ''}${formats.quantity(delta)}`}</Whole>
      </strong>
    </li>
  );
}

export default function ProductCard() {
  const { id = '' } = useParams();
  const { t, formats, language } = useT();
  const navigate = useNavigate();
  const toast = useToast();
  const questions = useQuestions();
  const store = useUserStore();
  const linked = useLinked();
  const { products, status } = useCatalogue();
  const p = useMemo(() => products.find((x) => x.id === id), [products, id]);
  const byId = useMemo(() => new Map(products.map((x) => [x.id, x])), [products]);
  const [sheet, setSheet] = useState<Sheet>(null);
  const [round, setRound] = useState(0);
  const batches = useLoaded(async () => (await loadBatches()).filter((b) => b.productId === id && b.remainingQuantity > 0), [id, round], 'the batches');
  const units = useLoaded(async () => ((await callCore<SerialUnit[]>('product_units_list', { productId: id })) ?? []).filter((u) => u.status === 'in_stock'), [id, round], 'the units');
  const movements = useLoaded(async () => (await callCore<Movement[]>('stock_movements_of_product', { productId: id })) ?? [], [id, round], 'the movements');
  const recipes = useLoaded(async () => currentRecipes(await loadRecipes()).current, [round], 'the recipes');
  const recipe = recipes.data?.get(id);

  if (!p) {
    return (
      <PhonePage title={t('pcat.title')} parent="/m/produits">
        {status === 'error' ? <LoadFailed onRetry={() => void catalogueCache().reload()} /> : status === 'ready' ? <p className="ps-empty">{t('pcat.gone')}</p> : null}
      </PhonePage>
    );
  }

  const refreshed = () => {
    setRound((n) => n + 1);
    void catalogueCache().reload();
  };
  const onPcOnly = (open: () => void) => () => (linked ? toast({ title: t(ON_PC_KEY), variant: 'destructive' }) : open());
  const margin = marginPercent(p.price, p.cost, p.vatRate);
  const service = p.productType === 'service';

  const remove = async () => {
    if (linked) {
      toast({ title: t(ON_PC_KEY), variant: 'destructive' });
      return;
    }
    if (!(await questions.confirm({ title: t('pcat.deleteAsk', { name: p.name }), confirmLabel: t('pcat.delete'), destructive: true }))) return;
    try {
      await callCore('delete_product', { id: p.id, actorName: store.currentUser?.name ?? null });
      toast({ title: t('pcat.deleted', { name: p.name }) });
      void catalogueCache().reload();
      navigate('/m/produits', { replace: true });
    } catch (error) {
      logEntry('warn', '[phone] deleting an article failed', { error: String(error) });
      toast({ title: t('pcat.deleteFailed'), variant: 'destructive' });
    }
  };

  return (
    <PhonePage title={p.name} parent="/m/produits" testId="product-card">
      <div className="phone-card">
        <Row label={t('pcat.price')}>
          <Amount value={p.price} />
        </Row>
        <Row label={t('pcat.cost')}>
          <Amount value={p.cost} />
        </Row>
        <Row label={t('pcat.margin')}>{margin === null ? '—' : <Whole>{formats.percentText(margin)}</Whole>}</Row>
        <Row label={t('pcat.maxDiscount')}>
          <Whole>{formats.percentText(p.maxDiscountPercent, 0)}</Whole>
        </Row>
        {p.brand && <Row label={t('pcat.brand')}>{p.brand}</Row>}
        <Row label={t('pcat.codes')}>{codesOf(p).length ? codesOf(p).map((c) => <Whole key={c}>{c} </Whole>) : '—'}</Row>
        {(p.tags ?? []).length > 0 && (
          <div className="ps-actions">
            {(p.tags ?? []).map((tag) => (
              <span key={tag} className="ps-tag">
                {tag}
              </span>
            ))}
          </div>
        )}
      </div>
      {!service && (
        <div className="phone-card" data-testid="product-stock">
          <Row label={t('pcat.stock')}>
            <StockText p={p} />
          </Row>
          <button type="button" onClick={onPcOnly(() => setSheet({ kind: 'adjust' }))}>
            {t('pcat.adjust')}
          </button>
        </div>
      )}
      {batches.failed && <LoadFailed onRetry={batches.reload} />}
      {(batches.data ?? []).length > 0 && (
        <div className="phone-card">
          <h2>{t('pcat.batches')}</h2>
          <ul className="ps-list">
            {(batches.data ?? []).map((b, i) => (
              <li key={b.id ?? i}>
                <button type="button" onClick={onPcOnly(() => setSheet({ kind: 'expiry', batch: b }))}>
                  <span>{b.expiryDate ? t('pcat.batchExpiry', { date: dayText(b.expiryDate, language) }) : t('pcat.noExpiry')}</span>
                  <span className="ps-side">{t('pcat.batchLeft', { n: formats.quantity(b.remainingQuantity) })}</span>
                  <small>{b.supplierName ?? ''}</small>
                </button>
              </li>
            ))}
          </ul>
        </div>
      )}
      {(units.data ?? []).length > 0 && (
        <div className="phone-card">
          <h2>{t('pcat.units')}</h2>
          <p>
            {(units.data ?? []).map((u) => (
              <Whole key={u.serial}>{u.serial} </Whole>
            ))}
          </p>
        </div>
      )}
      {recipe && (
        <div className="phone-card" data-testid="product-recipe">
          <h2>{t('pcat.madeOf')}</h2>
          <ul className="ps-list">
            {recipe.items.map((i) => (
              <li key={i.componentProductId}>
                <span>
                  {byId.get(i.componentProductId)?.name ?? i.componentProductName} × <Whole>{formats.quantity(i.quantity / (recipe.outputQuantity || 1))}</Whole>
                </span>
              </li>
            ))}
          </ul>
          <Row label={t('pcat.compositeCost')}>
            <Amount value={rolledCost(editedOf(recipe), (cid) => byId.get(cid)?.cost ?? 0)} />
          </Row>
          <small className="muted">{t('pcat.compositeHint')}</small>
          <button type="button" onClick={onPcOnly(() => setSheet({ kind: 'build' }))}>
            {t('pcat.build')}
          </button>
        </div>
      )}
      <div className="phone-card">
        <h2>{t('pcat.movements')}</h2>
        {movements.failed && <LoadFailed onRetry={movements.reload} />}
        {movements.data && movements.data.length === 0 && <p className="muted">{t('pcat.noMovements')}</p>}
        <ul className="ps-list">
          {(movements.data ?? []).slice(0, 20).map((m) => (
            <MovementRow key={m.id} delta={m.delta}>
              {m.created_at === BEFORE_JOURNAL ? '—' : dayText(m.created_at, language)} · {KNOWN_REASONS.has(m.reason) ? t(`stock.reason.${m.reason}`) : m.reason}
            </MovementRow>
          ))}
        </ul>
      </div>
      <div className="ps-actions">
        <button type="button" onClick={() => setSheet({ kind: 'label' })}>
          {t('pcat.printLabel')}
        </button>
        <button type="button" onClick={() => navigate(`/m/produits/${encodeURIComponent(p.id)}/modifier`)}>
          {t('pcat.edit')}
        </button>
        {!service && (
          <button type="button" onClick={() => navigate(`/m/produits/${encodeURIComponent(p.id)}/variantes`)}>
            {t('pcat.variants')}
          </button>
        )}
        <button type="button" className="destructive" onClick={() => void remove()}>
          {t('pcat.delete')}
        </button>
      </div>
      {sheet?.kind === 'adjust' && <AdjustSheet product={p} onClose={() => setSheet(null)} onDone={refreshed} />}
      {sheet?.kind === 'expiry' && <ExpirySheet batch={sheet.batch} onClose={() => setSheet(null)} onDone={refreshed} onPurchase={(pid) => navigate(`/m/plus/achats/${encodeURIComponent(pid)}`)} />}
      {sheet?.kind === 'label' && <LabelSheet product={p} onClose={() => setSheet(null)} />}
      {sheet?.kind === 'build' && recipe && <AssemblyDialog recipe={recipe} byId={byId} onClose={() => setSheet(null)} onDone={refreshed} />}
    </PhonePage>
  );
}

