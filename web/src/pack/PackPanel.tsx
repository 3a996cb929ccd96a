// "Situation de gestion": what customers owe and what the shop owes its
// suppliers by age, the unpaid recurring commitments up to a horizon, and
// the stock's value, each balance set against its ledger account.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { callCore } from '../data/commands';
import { saveWorkbook } from '../data/xlsx';
import { subscribeLive } from '../data/live_relay';
import { addMonths, localToday } from '../books/dates';
import { DateField, Figure, PanelHead, Tabs, useBooksToasts, useMoney } from '../books/ui';
import { WindowedRows } from '../books/WindowedRows';
import { statusKey } from '../expenses/expense_rules';
import { formatShortDate } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import { BUCKET_KEYS, documentReference, isOpeningBalance, normalizePack, packWorkbook, sourcesText, type Aging, type Pack, type Reconciled } from './pack_rules';

type Tab = 'customers' | 'suppliers' | 'commitments' | 'stock';
const TABS: Tab[] = ['customers', 'suppliers', 'commitments', 'stock'];
const ROW = 36;

export default function PackPanel() {
  const { t, language } = useT();
  const money = useMoney();
  const toasts = useBooksToasts();
  const [horizon, setHorizon] = useState(() => addMonths(localToday(), 3));
  const [pack, setPack] = useState<Pack | null>(null);
  const [reading, setReading] = useState(false);
  const [tab, setTab] = useState<Tab>('customers');
  const [unfolded, setUnfolded] = useState<string | null>(null);
  const latest = useRef(0);

  const read = useCallback(
    async (horizonDate: string) => {
      const number = ++latest.current;
      setReading(true);
      try {
        const raw = await callCore('management_pack_get', { horizonDate });
        if (number !== latest.current) return;
        setPack(normalizePack(raw));
        setUnfolded(null);
      } catch (failure) {
        if (number === latest.current) toasts.refused(t('pack.unavailable'), failure);
      } finally {
        if (number === latest.current) setReading(false);
      }
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );
  const horizonRef = useRef(horizon);
  horizonRef.current = horizon;
  useEffect(() => {
    void read(horizonRef.current);
    return subscribeLive(['accounting', 'staff', 'cash', 'other'], () => void read(horizonRef.current));
  }, [read]);

  const exportBook = async () => {
    if (!pack) return;
    try {
      const result = await saveWorkbook(
        `pack_gestion_${pack.asOfDate}.xlsx`,
        packWorkbook(pack, { t, status: (c) => t(statusKey({ status: c.status as 'pending', overdue: c.overdue })) }),
        { currency: money.currency },
      );
      toasts.saved(result);
    } catch (failure) {
      toasts.exportFailed(failure);
    }
  };

  return (
    <div className="books-panel" data-testid="pack-panel">
      <PanelHead title={t('pack.title')} subtitle={t('pack.subtitle')}>
        <span data-tour="pack.horizon" className="books-bar">
          <DateField label={t('pack.horizon')} value={horizon} min={localToday()} onChange={setHorizon} />
        </span>
        <button type="button" disabled={reading || !horizon} onClick={() => void read(horizon)}>
          {t('books.refresh')}
        </button>
        <button type="button" disabled={!pack} onClick={() => void exportBook()}>
          {t('pack.excel')}
        </button>
      </PanelHead>
      {!pack ? (
        <p className="muted">{t('common.loading')}</p>
      ) : (
        <>
          <div className="books-figures" data-tour="pack.totals">
            <Figure label={t('pack.fig.customers')} value={money.amount(pack.customerAging.operational)} />
            <Figure label={t('pack.fig.suppliers')} value={money.amount(pack.supplierAging.operational)} />
            <Figure label={t('pack.fig.commitments')} value={money.amount(pack.commitments.total)} />
            <Figure label={t('pack.fig.stock')} value={money.amount(pack.stockValuation.operational)} />
          </div>
          <Tabs
            ids={TABS}
            value={tab}
            tour="pack.tabs"
            label={(id) => t(`pack.tab.${id}`)}
            onChange={(id) => {
              setTab(id);
              setUnfolded(null);
            }}
          />
          {tab === 'customers' || tab === 'suppliers' ? (
            <AgingTab
              aging={tab === 'customers' ? pack.customerAging : pack.supplierAging}
              explanation={t(`pack.explain.${tab}`, { date: formatShortDate(pack.asOfDate, language) })}
              unfolded={unfolded}
              onToggle={(id) => setUnfolded((u) => (u === id ? null : id))}
            />
          ) : tab === 'commitments' ? (
            <CommitmentsTab pack={pack} />
          ) : (
            <StockTab pack={pack} />
          )}
        </>
      )}
    </div>
  );
}

function ReconciledCard({ r }: { r: Reconciled }) {
  const { t } = useT();
  const money = useMoney();
  return (
    <div className="books-figures" data-tour="pack.reconciled" data-testid="pack-reconciled">
      <Figure label={t('pack.operational')} value={money.amount(r.operational)} />
      <Figure label={t('pack.account', { account: r.accountCode })} value={money.amount(r.ledgerBalance)} />
      <Figure label={t('pack.difference')} value={money.amount(r.difference)} tone={r.reconciled ? 'success' : 'destructive'} detail={t(r.reconciled ? 'pack.reconciled' : 'pack.toReview')} />
    </div>
  );
}

type AgingRow = { kind: 'party'; index: number } | { kind: 'document'; party: number; index: number } | { kind: 'total' };

function AgingTab({ aging, explanation, unfolded, onToggle }: { aging: Aging; explanation: string; unfolded: string | null; onToggle: (id: string) => void }) {
  const { t, language } = useT();
  const money = useMoney();
  const rows = useMemo<AgingRow[]>(() => {
    const out: AgingRow[] = [];
    aging.parties.forEach((p, index) => {
      out.push({ kind: 'party', index });
      if (p.id === unfolded) p.documents.forEach((_, d) => out.push({ kind: 'document', party: index, index: d }));
    });
    out.push({ kind: 'total' });
    return out;
  }, [aging, unfolded]);
  const bucketCells = (b: Aging['buckets']) => [...BUCKET_KEYS.map((k) => b[k]), b.total].map((v, i) => <span key={i} className="num">{money.plain(v)}</span>);
  return (
    <>
      <p className="muted">{explanation}</p>
      <ReconciledCard r={aging} />
      <div className="books-row head aging-row">
        <span>{t('pack.party')}</span>
        <span className="num">{t('pack.bucket.current')}</span>
        {['1–30', '31–60', '61–90', '+90'].map((r) => (
          <span key={r} className="num">
            {t('pack.bucket.range', { range: r })}
          </span>
        ))}
        <span className="num">{t('pack.total')}</span>
      </div>
      <WindowedRows
        count={rows.length}
        rowHeight={ROW}
        maxHeight={ROW * 12}
        testId="pack-aging"
        row={(i) => {
          const r = rows[i];
          if (r.kind === 'total')
            return (
              <div className="books-row aging-row total-row" data-testid="pack-total">
                <strong>{t('pack.total')}</strong>
                {bucketCells(aging.buckets)}
              </div>
            );
          if (r.kind === 'party') {
            const p = aging.parties[r.index];
            return (
              <div className="books-row aging-row clickable" role="button" tabIndex={0} aria-expanded={p.id === unfolded} data-testid="pack-party" onClick={() => onToggle(p.id)} onKeyDown={(e) => e.key === 'Enter' && onToggle(p.id)}>
                <span>{p.name}</span>
                {bucketCells(p.buckets)}
              </div>
            );
          }
          const d = aging.parties[r.party].documents[r.index];
          return (
            <div className="books-row sub aging-document" data-testid="pack-document">
              <span>{d.dueDate ? formatShortDate(d.dueDate, language) : t('pack.before')}</span>
              <span>{isOpeningBalance(d) ? t('pack.opening') : documentReference(d)}</span>
              <span className="num">{t('pack.days', { count: d.ageDays })}</span>
              <span className="num">{money.plain(d.outstanding)}</span>
            </div>
          );
        }}
      />
    </>
  );
}

function CommitmentsTab({ pack }: { pack: Pack }) {
  const { t, language } = useT();
  const money = useMoney();
  const c = pack.commitments;
  return (
    <>
      <p className="muted">{t('pack.explain.commitments', { date: formatShortDate(pack.horizonDate, language) })}</p>
      <div className="books-figures">
        <Figure label={t('pack.fig.overdue')} value={money.amount(c.overdueTotal)} tone={c.overdueTotal > 0 ? 'destructive' : undefined} />
        <Figure label={t('pack.fig.due30')} value={money.amount(c.due30Total)} />
        <Figure label={t('pack.fig.later')} value={money.amount(c.laterTotal)} />
        <Figure label={t('pack.total')} value={money.amount(c.total)} strong />
      </div>
      <WindowedRows
        count={c.lines.length}
        rowHeight={46}
        maxHeight={46 * 10}
        testId="pack-commitments"
        row={(i) => {
          const l = c.lines[i];
          return (
            <div className="books-row commitment-row" data-testid="pack-commitment">
              <span>{formatShortDate(l.dueDate, language)}</span>
              <span>
                <strong>{l.label}</strong>
                <span className="muted small">
                  {' '}
                  {l.category}
                  {l.supplierName ? ` · ${l.supplierName}` : ''}
                </span>
              </span>
              <span className="num">{t('pack.paid', { amount: money.plain(l.amountPaid) })}</span>
              <span className="num">{t('pack.left', { amount: money.plain(l.outstanding) })}</span>
            </div>
          );
        }}
      />
    </>
  );
}

function StockTab({ pack }: { pack: Pack }) {
  const { t, language, formats } = useT();
  const money = useMoney();
  const s = pack.stockValuation;
  return (
    <>
      <p className="muted">{t('pack.explain.stock', { date: formatShortDate(pack.asOfDate, language) })}</p>
      <ReconciledCard r={s} />
      <div className="books-row head stock-row">
        <span>{t('pack.article')}</span>
        <span className="num">{t('pack.stock')}</span>
        <span className="num">{t('pack.batchQuantity')}</span>
        <span className="num">{t('pack.averageCost')}</span>
        <span className="num">{t('pack.value')}</span>
      </div>
      <WindowedRows
        count={s.lines.length}
        rowHeight={46}
        maxHeight={46 * 10}
        testId="pack-stock"
        row={(i) => {
          const l = s.lines[i];
          return (
            <div className="books-row stock-row" data-testid="pack-stock-line">
              <span>
                <strong>{l.productName}</strong>
                <div className="muted small">{l.sourceIds.length > 0 ? sourcesText(l, t) : t('pack.opening')}</div>
              </span>
              <span className="num">{formats.quantity(l.onHand)}</span>
              <span className="num">{formats.quantity(l.batchQuantity)}</span>
              <span className="num">{money.plain(l.averageUnitCost)}</span>
              <span className="num">{money.plain(l.value)}</span>
            </div>
          );
        }}
      />
    </>
  );
}
