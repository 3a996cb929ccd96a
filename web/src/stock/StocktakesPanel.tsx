// Physical stocktakes: pick or create a session, count its lines, send it to
// review, then a manager approves (every variance with its reason) or cancels.
import { useEffect, useMemo, useState } from 'react';
import { ModalDialog } from '../components/ModalDialog';
import type { Product, ProductFamily } from '../data/catalog_types';
import { useT } from '../i18n/LanguageProvider';
import { useMoney } from '../shell/money';
import type { TextKey } from '../i18n/texts';
import { errorText } from '../products/catalogue_writes';
import { catalogueArrived } from '../products/use_catalogue';
import { useQuestions } from '../shell/QuestionDialog';
import { useToast } from '../shell/Toasts';
import { useUserStore } from '../signin/UserStoreProvider';
import { typedNumber } from './AdjustDialog';
import { loadStocktakes, stocktake, useLoaded, type StocktakeDetail, type StocktakeScope } from './stock_data';
import { ADJUST_REASONS, articleForCode, canApprove, findArticles, hasVariance, searchLines, type StocktakeLine } from './stock_rules';

/** The articles of a count of chosen articles: searched or scanned, each once. */
function ArticlePicker({ products, chosen, onChange }: { products: readonly Product[]; chosen: readonly Product[]; onChange: (next: Product[]) => void }) {
  const { t } = useT();
  const [query, setQuery] = useState('');
  const [miss, setMiss] = useState(false);
  const found = useMemo(() => findArticles(products, query), [products, query]);
  // Codes entered before the catalogue came: read, in their order, once it is there.
  const [held, setHeld] = useState<string[]>([]);
  const add = (p: Product) => {
    if (!chosen.some((c) => c.id === p.id)) onChange([...chosen, p]);
    setQuery('');
    setMiss(false);
  };
  useEffect(() => {
    if (held.length === 0 || !catalogueArrived()) return;
    setHeld([]);
    const hits = held.map((code) => articleForCode(products, code));
    const fresh = hits.filter((p, i): p is Product => !!p && !chosen.some((c) => c.id === p.id) && hits.findIndex((q) => q?.id === p.id) === i);
    if (fresh.length > 0) onChange([...chosen, ...fresh]);
    setMiss(hits.some((p) => !p));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [products, held]);
  return (
    <div className="field" data-testid="stocktake-picker">
      <span>{t('stock.take.chosen', { count: chosen.length })}</span>
      <input
        type="search"
        aria-label={t('stock.take.pick')}
        placeholder={t('stock.take.pick')}
        value={query}
        onChange={(e) => {
          setQuery(e.target.value);
          setMiss(false);
        }}
        onKeyDown={(e) => {
          if (e.key !== 'Enter') return;
          // A scanner ends its code with Enter: the article it names is added at once.
          e.preventDefault();
          if (!catalogueArrived() && query.trim() !== '') {
            setHeld((h) => [...h, query]);
            setQuery('');
            return;
          }
          const hit = articleForCode(products, query);
          if (hit) add(hit);
          else setMiss(query.trim() !== '');
        }}
      />
      {held.length > 0 && (
        <small className="muted" role="status">
          {t('stock.take.pickWaiting', { count: held.length })}
        </small>
      )}
      {miss && <small className="error">{t('stock.take.pickNone')}</small>}
      {found.length > 0 && (
        <ul className="stock-pick-results">
          {found.map((p) => (
            <li key={p.id}>
              <button type="button" onClick={() => add(p)}>
                {p.name}
                {p.sku ? ` · ${p.sku}` : ''}
              </button>
            </li>
          ))}
        </ul>
      )}
      {chosen.length > 0 && (
        <ul className="stock-chosen" data-testid="stocktake-chosen">
          {chosen.map((p) => (
            <li key={p.id} data-chosen={p.id}>
              <span>{p.name}</span>
              <button type="button" aria-label={t('stock.take.unpick', { name: p.name })} onClick={() => onChange(chosen.filter((c) => c.id !== p.id))}>
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function NewStocktake({ products, families, onClose, onCreated }: { products: readonly Product[]; families: readonly ProductFamily[]; onClose: () => void; onCreated: (d: StocktakeDetail) => void }) {
  const { t } = useT();
  const [name, setName] = useState('');
  const [scope, setScope] = useState<StocktakeScope>('all');
  const [family, setFamily] = useState('');
  const [chosen, setChosen] = useState<Product[]>([]);
  const [blind, setBlind] = useState(true);
  const [problem, setProblem] = useState<string | null>(null);
  const create = async () => {
    if (name.trim() === '') return setProblem(t('stock.take.nameRequired'));
    if (scope === 'family' && family === '') return setProblem(t('stock.take.familyRequired'));
    if (scope === 'products' && chosen.length === 0) return setProblem(t('stock.take.chosenRequired'));
    try {
      onCreated(
        await stocktake.create(
          name.trim(),
          scope,
          scope === 'family' ? family : null,
          blind,
          chosen.map((p) => p.id),
        ),
      );
    } catch (e) {
      setProblem(`${t('stock.take.failed')} : ${errorText(e)}`);
    }
  };
  return (
    <ModalDialog title={t('stock.take.new')} className="stock-dialog" onClose={onClose}>
      <label className="field">
        <span>{t('stock.take.name')}</span>
        <input value={name} onChange={(e) => setName(e.target.value)} />
      </label>
      <label className="field">
        <span>{t('stock.take.scope')}</span>
        <select value={scope} onChange={(e) => setScope(e.target.value as StocktakeScope)}>
          <option value="all">{t('stock.take.scopeAll')}</option>
          <option value="family">{t('stock.take.scopeFamily')}</option>
          <option value="products">{t('stock.take.scopeChosen')}</option>
        </select>
      </label>
      {scope === 'family' && (
        <label className="field">
          <span>{t('stock.take.family')}</span>
          <select value={family} onChange={(e) => setFamily(e.target.value)}>
            <option value="">—</option>
            {families.filter((f) => !f.archivedAt && !f.mergedIntoId).map((f) => (
              <option key={f.id} value={f.id}>{f.name}</option>
            ))}
          </select>
        </label>
      )}
      {scope === 'products' && <ArticlePicker products={products} chosen={chosen} onChange={setChosen} />}
      <label className="switch">
        <input type="checkbox" checked={blind} onChange={(e) => setBlind(e.target.checked)} />
        {t('stock.take.blind')}
      </label>
      <small className="muted">{t('stock.take.blindHint')}</small>
      {problem && <p className="error" role="alert">{problem}</p>}
      <div className="dialog-buttons">
        <button type="button" onClick={onClose}>{t('common.cancel')}</button>
        <button type="button" className="primary" onClick={() => void create()}>{t('stock.take.create')}</button>
      </div>
    </ModalDialog>
  );
}

/** The core's refusal of a count sent with lines left, said in the page's language. */
const UNCOUNTED_REFUSAL = 'Count every line before submitting, or the stocktake is no longer editable';
function stocktakeRefusal(text: string, t: (key: TextKey) => string): string {
  return text.includes(UNCOUNTED_REFUSAL) ? t('stock.take.uncountedRefused') : text;
}

function CountRow({ line, onSave }: { line: StocktakeLine; onSave: (counted: number, reason: string) => void }) {
  const { t, formats } = useT();
  const [counted, setCounted] = useState(line.countedQuantity === null ? '' : String(line.countedQuantity));
  const [reason, setReason] = useState(line.varianceReason ?? 'count');
  const value = typedNumber(counted);
  const ok = value !== undefined && value >= 0;
  const save = () => ok && onSave(value, reason);
  return (
    <tr data-line={line.productId}>
      <td>{line.productName}</td>
      <td className="muted">{line.sku ?? ''}</td>
      <td>
        <input className="count-input" inputMode="decimal" aria-label={`${t('stock.take.counted')} ${line.productName}`} value={counted} onChange={(e) => setCounted(e.target.value)} onKeyDown={(e) => e.key === 'Enter' && save()} />
      </td>
      <td>
        <select aria-label={`${t('stock.col.reason')} ${line.productName}`} value={reason} onChange={(e) => setReason(e.target.value)}>
          {ADJUST_REASONS.map((r) => (
            <option key={r} value={r}>{t(`stock.reason.${r}` as TextKey)}</option>
          ))}
        </select>
      </td>
      <td>
        <button type="button" disabled={!ok} aria-label={t('stock.take.saveLine', { name: line.productName })} onClick={save}>
          ✓
        </button>
        {line.countedQuantity !== null && <span className="muted small"> {formats.quantity(line.countedQuantity)}</span>}
      </td>
    </tr>
  );
}

export function StocktakesPanel({
  products,
  byId,
  families,
  onPosted,
}: {
  products: readonly Product[];
  byId: ReadonlyMap<string, Product>;
  families: readonly ProductFamily[];
  onPosted: () => void;
}) {
  const { t, formats } = useT();
  const { money } = useMoney();
  const toast = useToast();
  const ask = useQuestions();
  const { currentUser } = useUserStore();
  const manager = currentUser?.role === 'manager';
  const sessions = useLoaded(loadStocktakes, 0, 'stocktakes');
  const [selected, setSelected] = useState('');
  const [detail, setDetail] = useState<StocktakeDetail | null>(null);
  const [creating, setCreating] = useState(false);
  const [query, setQuery] = useState('');
  const id = selected || sessions.items[0]?.id || '';

  const fail = (e: unknown) => toast({ title: t('stock.take.failed'), description: stocktakeRefusal(errorText(e), t), variant: 'destructive' });
  useEffect(() => {
    if (!id) return setDetail(null);
    let live = true;
    stocktake.get(id).then((d) => live && setDetail(d), fail);
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [id]);

  const run = async (step: Promise<StocktakeDetail>, done?: TextKey, after?: () => void) => {
    try {
      const d = await step;
      setDetail(d);
      sessions.reload();
      if (done) toast({ title: t(done) });
      after?.();
    } catch (e) {
      fail(e);
    }
  };
  /**
   * Sends the count to review. Lines nobody counted are explained first, and
   * may be left out of this stocktake (their stock stays as it is).
   */
  const submit = async (shown: StocktakeDetail['session']) => {
    // Another till may have counted lines since this page last read them.
    let s = shown;
    try {
      const fresh = await stocktake.get(shown.id);
      setDetail(fresh);
      s = fresh.session;
    } catch (e) {
      return fail(e);
    }
    if (s.status !== 'counting') return;
    const uncounted = s.lineCount - s.countedCount;
    if (uncounted <= 0) return run(stocktake.submit(s.id), 'stock.take.submitted');
    if (s.countedCount === 0) {
      return toast({ title: t('stock.take.uncountedTitle', { count: uncounted }), description: t('stock.take.nothingCounted'), variant: 'destructive' });
    }
    const leaveOut = await ask.confirm({
      title: t('stock.take.uncountedTitle', { count: uncounted }),
      description: t('stock.take.uncountedText'),
      confirmLabel: t('stock.take.leaveOut'),
    });
    if (leaveOut) await run(stocktake.submit(s.id, true), 'stock.take.submitted');
  };
  const lines = useMemo(() => (detail ? searchLines(detail.lines, query, byId) : []), [detail, query, byId]);
  const session = detail?.session;
  const hideBlind = session?.status === 'counting' && session.blindCount;

  return (
    <section className="stock-panel">
      <h3>{t('stock.take.title')}</h3>
      <div className="stock-row">
        {sessions.items.length > 0 && (
          <select aria-label={t('stock.take.session')} value={id} onChange={(e) => setSelected(e.target.value)}>
            {sessions.items.map((s) => (
              <option key={s.id} value={s.id}>
                {s.name} · {t(`stock.take.status.${s.status}` as TextKey)}
              </option>
            ))}
          </select>
        )}
        <button type="button" className="primary" onClick={() => setCreating(true)}>{t('stock.take.new')}</button>
      </div>
      {sessions.items.length === 0 && <p className="muted">{t('stock.take.empty')}</p>}
      {session && detail && (
        <div className="stocktake" data-testid="stocktake">
          <div className="stats-strip stock-summary">
            <div className="stat-tile">
              <div className="stat-label">{t('stock.take.scope')}</div>
              <div className="stat-value small">
                {session.scopeKind === 'all'
                  ? t('stock.take.scopeAll')
                  : session.scopeKind === 'products'
                    ? t('stock.take.scopeChosenCount', { count: session.lineCount })
                    : session.scopeName}
              </div>
            </div>
            <div className="stat-tile">
              <div className="stat-label">{t('stock.take.progress')}</div>
              <div className="stat-value">{session.countedCount} / {session.lineCount}</div>
            </div>
            <div className="stat-tile">
              <div className="stat-label">{t('stock.take.varianceLines')}</div>
              <div className="stat-value">{hideBlind ? '—' : session.varianceCount}</div>
            </div>
            <div className="stat-tile">
              <div className="stat-label">{t('stock.take.varianceValue')}</div>
              <div className="stat-value">{hideBlind || session.varianceValue === null ? '—' : `${money(session.varianceValue)}`}</div>
            </div>
          </div>
          <div className="stock-row">
            <input type="search" className="grow" aria-label={t('stock.take.search')} placeholder={t('stock.take.search')} value={query} onChange={(e) => setQuery(e.target.value)} />
            <button type="button" onClick={() => window.print()}>{t('stock.take.print')}</button>
          </div>
          {hideBlind && <p className="muted">{t('stock.take.blindNotice')}</p>}
          {session.status === 'counting' ? (
            <table className="stock-table">
              <thead>
                <tr>
                  <th>{t('stock.col.article')}</th>
                  <th>{t('productColumns.sku')}</th>
                  <th>{t('stock.take.counted')}</th>
                  <th>{t('stock.col.reason')}</th>
                  <th />
                </tr>
              </thead>
              <tbody>
                {lines.map((l) => (
                  <CountRow key={l.productId} line={l} onSave={(c, r) => void run(stocktake.count(session.id, l.productId, c, r))} />
                ))}
              </tbody>
            </table>
          ) : (
            <table className="stock-table">
              <thead>
                <tr>
                  <th>{t('stock.col.article')}</th>
                  <th className="right">{t('stock.take.expected')}</th>
                  <th className="right">{t('stock.take.counted')}</th>
                  <th className="right">{t('stock.take.variance')}</th>
                  <th>{t('stock.col.reason')}</th>
                </tr>
              </thead>
              <tbody>
                {lines.map((l) => (
                  <tr key={l.productId} data-line={l.productId}>
                    <td>{l.productName}</td>
                    <td className="right num">{l.expectedQuantity === null ? '—' : formats.quantity(l.expectedQuantity)}</td>
                    <td className="right num">{l.countedQuantity === null ? '—' : formats.quantity(l.countedQuantity)}</td>
                    <td className="right num">{l.variance === null ? '—' : `${l.variance > 0 ? '+' : ''}${formats.quantity(l.variance)}`}</td>
                    <td>{hasVariance(l) && l.varianceReason ? t(`stock.reason.${l.varianceReason}` as TextKey) : ''}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
          <div className="stock-row">
            {session.status === 'counting' && (
              <button type="button" className="primary" onClick={() => void submit(session)}>
                {t('stock.take.submit')}
              </button>
            )}
            {session.status === 'review' && manager && (
              <button type="button" className="primary" disabled={!canApprove(session, detail.lines)} onClick={() => void run(stocktake.post(session.id), 'stock.take.posted', onPosted)}>
                {t('stock.take.approve')}
              </button>
            )}
            {(session.status === 'counting' || session.status === 'review') && manager && (
              <button
                type="button"
                className="destructive"
                onClick={async () => {
                  if (await ask.confirm({ title: t('stock.take.cancelQuestion'), confirmLabel: t('stock.take.cancel'), destructive: true }))
                    void run(stocktake.cancel(session.id), 'stock.take.cancelled');
                }}
              >
                {t('stock.take.cancel')}
              </button>
            )}
          </div>
        </div>
      )}
      {creating && (
        <NewStocktake
          products={products}
          families={families}
          onClose={() => setCreating(false)}
          onCreated={(d) => {
            setCreating(false);
            setSelected(d.session.id);
            setDetail(d);
            sessions.reload();
            toast({ title: t('stock.take.created') });
          }}
        />
      )}
    </section>
  );
}
