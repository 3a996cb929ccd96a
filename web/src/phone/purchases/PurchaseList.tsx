// "Achats": the month's purchases and what is left to pay, the bons in
// progress, what a linked phone handed its PC and where each stands there,
// and the purchases with how far each is paid.
import { useMemo, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { useT } from '../../i18n/LanguageProvider';
import { owedOf } from '../../purchases/purchase_rules';
import { deleteDraft } from '../../purchases/purchase_data';
import { useQuestions } from '../../shell/QuestionDialog';
import { useUserStore } from '../../signin/UserStoreProvider';
import { localDay } from '../../stock/stock_rules';
import { daysBefore, dayText, timeText, shortDayText } from '../kit/dates';
import { useLinked } from '../kit/linked';
import { Amount, Chips, LoadFailed, PhonePage, useLoaded, useWindowEvents } from '../kit/ui';
import { PURCHASE_OUTBOX_EVENT } from '../link';
import { paidState } from '../contacts/contact_phone_rules';
import { entryState, readPurchaseOutbox, retryPurchase } from './purchase_outbox';
import { loadBons, loadPurchaseList } from './purchase_data';

export default function PurchaseList() {
  const { t, language } = useT();
  const navigate = useNavigate();
  const questions = useQuestions();
  const store = useUserStore();
  const linked = useLinked();
  const [unpaidOnly, setUnpaidOnly] = useState<'all' | 'unpaid'>('all');
  const [round, setRound] = useState(0);
  const purchases = useLoaded(loadPurchaseList, [round], 'the purchases');
  const bons = useLoaded(async () => loadBons(store.currentUser?.id, await loadPurchaseList()), [round, store.currentUser?.id], 'the bons');
  const [sent, setSent] = useState(readPurchaseOutbox);
  useWindowEvents([PURCHASE_OUTBOX_EVENT], () => setSent(readPurchaseOutbox()));
  const today = localDay(new Date());
  const since = daysBefore(today, 29);
  const all = useMemo(() => [...(purchases.data ?? [])].sort((a, b) => ((b.document_date || b.created_at) < (a.document_date || a.created_at) ? -1 : 1)), [purchases.data]);
  const month = all.filter((p) => (p.document_date || p.created_at).slice(0, 10) >= since).reduce((s, p) => s + p.total, 0);
  const left = all.reduce((s, p) => s + owedOf(p), 0);
  const shown = unpaidOnly === 'unpaid' ? all.filter((p) => owedOf(p) > 0.005) : all;

  const removeBon = async (id: string) => {
    if (!(await questions.confirm({ title: t('pbuy.bon.deleteAsk'), description: t('pbuy.bon.deleteText'), confirmLabel: t('pcat.delete'), destructive: true }))) return;
    await deleteDraft(id).catch(() => undefined);
    setRound((n) => n + 1);
  };

  return (
    <PhonePage
      title={t('phone.more.purchases')}
      parent="/m/plus"
      testId="purchase-list"
      actions={
        <button type="button" className="primary" onClick={() => navigate('/m/plus/achats/nouveau')}>
          {t('pcon.newPurchase')}
        </button>
      }
    >
      {purchases.failed && <LoadFailed onRetry={purchases.reload} />}
      <div className="ps-tiles">
        <div className="ps-tile">
          <small>{t('pbuy.month')}</small>
          <strong>
            <Amount value={month} />
          </strong>
        </div>
        <div className="ps-tile">
          <small>{t('pbuy.leftToPay')}</small>
          <strong>
            <Amount value={left} />
          </strong>
        </div>
      </div>
      {(bons.data ?? []).length > 0 && (
        <section>
          <h2>{t('pbuy.inProgress')}</h2>
          <ul className="ps-list" data-testid="bons">
            {(bons.data ?? []).map((d) => (
              <li key={d.id} className="phone-card">
                <button type="button" className="ghost" onClick={() => navigate(`/m/plus/achats/nouveau?bon=${encodeURIComponent(d.id)}`)}>
                  <strong>{d.supplierName || t('pbuy.noSupplier')}</strong>
                  <small>{t('pbuy.bon.summary', { n: d.items.lines.length, day: shortDayText(d.updatedAt, language) })}</small>
                </button>
                <button type="button" onClick={() => void removeBon(d.id)}>
                  {t('pcat.delete')}
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}
      {linked && sent.length > 0 && (
        <section>
          <h2>{t('pbuy.toPc')}</h2>
          <ul className="ps-list" data-testid="purchase-transfers">
            {sent.map((e) => {
              const state = entryState(e);
              return (
                <li key={e.id}>
                  <button type="button" onClick={() => state === 'check' && retryPurchase(e.id)}>
                    <strong>{e.input.supplierName || t('pbuy.noSupplier')}</strong>
                    <span className="ps-side">
                      <Amount value={e.input.items.reduce((s, l) => s + (l.cases > 0 ? l.cases * (l.unitsPerCase || 1) + l.looseUnits : l.quantity) * l.unitCost, 0) - e.input.discount} />
                    </span>
                    <small data-testid="transfer-state">
                      {state === 'received' && e.receivedAt
                        ? t('pbuy.state.received', { when: `${dayText(e.receivedAt, language)} ${timeText(e.receivedAt, language)}` })
                        : t(`pbuy.state.${state}`)}
                    </small>
                  </button>
                </li>
              );
            })}
          </ul>
        </section>
      )}
      <Chips
        label={t('pcat.filters')}
        value={unpaidOnly}
        onChange={setUnpaidOnly}
        chips={[
          { key: 'all', label: t('pcat.filter.all') },
          { key: 'unpaid', label: t('pbuy.unpaid') },
        ]}
      />
      {purchases.data && all.length === 0 && (
        <div className="ps-empty">
          <strong>{t('pbuy.none')}</strong>
          {t('pbuy.noneText')}
        </div>
      )}
      <ul className="ps-list" data-testid="purchase-rows">
        {shown.map((p) => (
          <li key={p.id}>
            <button type="button" onClick={() => navigate(`/m/plus/achats/${encodeURIComponent(p.id)}`)}>
              <strong>{p.supplier_name || t('pbuy.noSupplier')}</strong>
              <span className="ps-side">
                <Amount value={p.total} />
                <small>{t(`pcon.paid.${paidState(p, owedOf(p))}`)}</small>
              </span>
              <small>
                {dayText(p.document_date || p.created_at, language)} · {t('pbuy.lines', { n: p.items.length })}
              </small>
            </button>
          </li>
        ))}
      </ul>
    </PhonePage>
  );
}
