// "Périodes comptables": periods opened on their first day, which freezes
// the opening position, and closed after their last, which freezes the
// result and its sources. The core decides whether either can be done now;
// the panel asks it (again every 30 s) and says why not.
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { callCore } from '../data/commands';
import { cachedValue, refreshCached, useCachedValue } from '../data/use_cached';
import { localToday } from '../books/dates';
import { DateField, Figure, Fold, PanelHead, TextField, useBooksToasts, useMoney, useOneAtATime, useRights } from '../books/ui';
import { formatBusinessDate, formatBusinessRange } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import { BOOKS_DOMAINS } from './ledger_data';
import {
  balanceType,
  checkMessage,
  closeMessages,
  hasOpenPeriod,
  inventoryCount,
  newPeriodForm,
  openMessage,
  positionFigures,
  resultFigures,
  sourceReference,
  type Availability,
  type Message,
  type Period,
  type PeriodDetail,
} from './period_rules';

const AVAILABILITY_POLL_MS = 30_000;

const listValue = () =>
  cachedValue(['accounting-periods'], async () => {
    const list = await callCore<Period[]>('accounting_periods_list');
    return Array.isArray(list) ? list : [];
  }, [] as Period[]);

const detailValue = (id: string) =>
  cachedValue(['accounting-period', id], () => (id === '' ? Promise.resolve(null) : callCore<PeriodDetail>('accounting_period_get', { id })), null as PeriodDetail | null);

const availabilityValue = (startDate: string, endDate: string, periodId: string) =>
  cachedValue(
    ['accounting-period-availability', startDate, endDate, periodId],
    () => callCore<Availability>('accounting_period_availability', { startDate, endDate, ...(periodId ? { periodId } : {}) }),
    null as Availability | null,
  );

/** A reader who may not manage periods never asks for the availability. */
const NO_AVAILABILITY = cachedValue(['accounting-period-availability', 'none'], () => Promise.resolve(null), null as Availability | null);

export default function PeriodsPanel() {
  const { t, language } = useT();
  const money = useMoney();
  const rights = useRights();
  const toasts = useBooksToasts();
  const localDay = localToday();
  const defaults = newPeriodForm(localDay);
  const list = useCachedValue(listValue(), BOOKS_DOMAINS);
  const periods = list.data;
  const [chosen, setChosen] = useState<string | undefined>(undefined);
  const selectedId = chosen && periods.some((p) => p.id === chosen) ? chosen : periods[0]?.id ?? chosen ?? '';
  const detailResource = detailValue(selectedId);
  const detail = useCachedValue(detailResource, BOOKS_DOMAINS);
  const [form, setForm] = useState<{ name: string; endDate: string } | null>(null);
  const [note, setNote] = useState('');
  const { busy, run } = useOneAtATime();

  const endDate = form?.endDate ?? defaults.endDate;
  const availabilityResource = rights.manager ? availabilityValue(localDay, endDate, selectedId) : NO_AVAILABILITY;
  const availability = useCachedValue(availabilityResource, BOOKS_DOMAINS);
  useEffect(() => {
    if (!rights.manager) return;
    const timer = setInterval(() => void availabilityResource.refresh(), AVAILABILITY_POLL_MS);
    return () => clearInterval(timer);
  }, [rights.manager, availabilityResource]);

  useEffect(() => {
    if (list.error !== undefined) toasts.refused(t('periods.unavailable'), list.error);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [list.error]);
  useEffect(() => {
    if (detail.error !== undefined) toasts.refused(t('periods.unavailable'), detail.error);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [detail.error]);

  const say = (m: Message) => t(m.key, m.key.startsWith('periods.open.') || m.key.startsWith('periods.close.') ? { ...m.values, date: formatBusinessDate(String(m.values?.date ?? ''), language) } : m.values);
  const a = availability.data;
  const checking = rights.manager ? checkMessage(availability) : undefined;
  const openBlock = checking ?? openMessage(form?.name ?? t('periods.defaultName', { month: defaults.month }), a);
  const anyOpen = hasOpenPeriod(periods);
  const waiting = busy || list.loading || detail.loading || availability.loading;

  const shown: Period | undefined = (detail.data?.period.id === selectedId ? detail.data.period : undefined) ?? periods.find((p) => p.id === selectedId);
  const closeBlock = shown ? (checking ? [checking] : closeMessages(shown, a)) : [];

  const afterWrite = (d: PeriodDetail) => {
    detailValue(d.period.id).update(() => d);
    setChosen(d.period.id);
    refreshCached('accounting-periods');
    refreshCached('accounting-period-availability');
  };

  const openPeriod = () =>
    run(async () => {
      if (!form || openBlock) return;
      try {
        const d = await callCore<PeriodDetail>('accounting_period_open', { name: form.name.trim(), startDate: a?.today ?? localDay, endDate: form.endDate });
        afterWrite(d);
        setForm(null);
        toasts.ok(t('periods.opened'), t('periods.openedText'));
      } catch (failure) {
        toasts.refused(t('periods.openRefused'), failure);
        void availabilityResource.refresh();
      }
    });

  const closePeriod = () =>
    run(async () => {
      if (!shown || closeBlock.length > 0) return;
      try {
        const d = await callCore<PeriodDetail>('accounting_period_finalize', { id: shown.id, note });
        afterWrite(d);
        setNote('');
        toasts.ok(t('periods.closed'), t('periods.closedText'));
      } catch (failure) {
        toasts.refused(t('periods.closeRefused'), failure);
        void availabilityResource.refresh();
      }
    });

  const hint = !rights.manager || form ? undefined : anyOpen ? t('periods.alreadyOpen') : openBlock ? say(openBlock) : t('periods.startToday');

  return (
    <div className="books-panel" data-tour="periods.panel" data-testid="periods-panel">
      <PanelHead title={t('periods.title')} subtitle={t('periods.subtitle')}>
        {rights.manager && !anyOpen && (
          <button
            type="button"
            data-tour="periods.open"
            aria-expanded={form !== null}
            disabled={waiting && !form}
            onClick={() => setForm((f) => (f ? null : { name: t('periods.defaultName', { month: defaults.month }), endDate: defaults.endDate }))}
          >
            {t('periods.openButton')}
          </button>
        )}
        {rights.manager && (
          <button type="button" disabled={busy} onClick={() => void availabilityResource.refresh()}>
            {t('periods.refresh')}
          </button>
        )}
      </PanelHead>
      {form && (
        <section className="books-note" data-tour="periods.open-form" data-testid="periods-open-form">
          <div className="books-bar">
            <TextField label={t('periods.name')} value={form.name} onChange={(name) => setForm({ ...form, name })} wide />
            <DateField label={t('periods.endDate')} value={form.endDate} min={a?.today ?? localDay} onChange={(d) => setForm({ ...form, endDate: d })} />
            <button type="button" className="primary" disabled={waiting || !!openBlock} onClick={() => void openPeriod()}>
              {t(busy ? 'periods.saving' : 'periods.freeze')}
            </button>
          </div>
          {openBlock && (
            <p className="muted" data-testid="periods-open-message">
              {say(openBlock)}
            </p>
          )}
        </section>
      )}
      {list.loaded && periods.length === 0 && (
        <p className="books-note warning" role="note" data-testid="periods-first">
          {t('periods.first')}
        </p>
      )}
      {hint && (
        <p className="muted" data-testid="periods-hint">
          {hint}
        </p>
      )}
      <div className="periods-layout">
        <ul className="books-list periods-list" data-tour="periods.list" data-testid="periods-list">
          {periods.length === 0 && list.loaded && <li className="muted">{t('periods.empty')}</li>}
          {periods.map((p) => (
            <li key={p.id}>
              <button type="button" className={`periods-item${p.id === selectedId ? ' active' : ''}`} aria-current={p.id === selectedId ? 'true' : undefined} onClick={() => setChosen(p.id)}>
                <strong>{p.name}</strong>
                <span className={`books-badge ${p.state === 'final' ? 'success' : 'warning'}`}>{t(p.state === 'final' ? 'periods.state.final' : 'periods.state.open')}</span>
                <span className="muted small">{formatBusinessRange(p.startDate, p.endDate, language)}</span>
              </button>
            </li>
          ))}
        </ul>
        {shown ? (
          <PeriodView
            period={shown}
            detail={detail.data?.period.id === shown.id ? detail.data : null}
            money={money}
            closing={
              rights.manager && shown.state === 'open' ? (
                <section className="books-note" data-tour="periods.close" data-testid="periods-close">
                  <div className="books-bar">
                    <TextField label={t('periods.note')} value={note} onChange={setNote} wide />
                    <button type="button" className="primary" disabled={waiting || closeBlock.length > 0} onClick={() => void closePeriod()}>
                      {t(busy ? 'periods.saving' : 'periods.closeButton')}
                    </button>
                  </div>
                  <div className="muted" data-testid="periods-close-message">
                    {closeBlock.length > 0 ? closeBlock.map((m) => <p key={m.key}>{say(m)}</p>) : <p>{t('periods.ready')}</p>}
                  </div>
                </section>
              ) : null
            }
          />
        ) : (
          list.loaded && periods.length > 0 && <p className="muted">{t('periods.none')}</p>
        )}
      </div>
    </div>
  );
}

function PeriodView({ period, detail, money, closing }: { period: Period; detail: PeriodDetail | null; money: ReturnType<typeof useMoney>; closing: ReactNode }) {
  const { t, language, formats } = useT();
  const position = positionFigures(period);
  const results = resultFigures(period);
  const inventory = detail?.inventory ?? [];
  const balances = detail?.balances ?? [];
  const sources = detail?.sources ?? [];
  const phase = (p: string) => t(p === 'closing' ? 'periods.phase.closing' : 'periods.phase.opening');
  const people = useMemo(
    () => `${t('periods.openedBy', { name: period.openedByName })}${period.state === 'final' && period.closedByName ? ` · ${t('periods.closedBy', { name: period.closedByName })}` : ''}`,
    [t, period],
  );
  return (
    <section className="periods-detail" data-testid="period-detail">
      <h3>{period.name}</h3>
      <p className="muted">{people}</p>
      <div className="books-figures" data-tour="periods.metrics" data-testid="period-position">
        {position.map((f) => (
          <Figure key={f.key} label={t(f.key)} value={money.whole(f.shown)} detail={t('periods.openingValue', { amount: money.whole(f.opening) })} />
        ))}
      </div>
      {results.length > 0 && (
        <div className="books-figures" data-testid="period-results">
          {results.map((f) => (
            <Figure key={f.key} label={t(f.key)} value={money.whole(f.value)} strong={f.strong} tone={f.strong ? (f.value < 0 ? 'destructive' : 'success') : undefined} />
          ))}
        </div>
      )}
      {closing}
      <Fold title={t('periods.sources', { count: sources.length })} tour="periods.sources" testId="period-sources">
        <table className="books-table">
          <thead>
            <tr>
              <th>{t('periods.col.source')}</th>
              <th>{t('periods.col.label')}</th>
              <th className="num">{t('periods.col.amount')}</th>
              <th className="num">{t('periods.col.cost')}</th>
              <th className="num">{t('periods.col.net')}</th>
            </tr>
          </thead>
          <tbody>
            {sources.map((s) => (
              <tr key={`${s.kind}:${s.sourceId}`} data-testid="period-source">
                <td>
                  {formatBusinessDate(s.postingDay, language)} {t(s.kind === 'expense' ? 'periods.kind.expense' : 'periods.kind.sale')} · <span className="mono">{sourceReference(s)}</span>
                </td>
                <td>{s.label}</td>
                <td className="num">{money.whole(s.amount)}</td>
                <td className="num">{money.whole(s.cost)}</td>
                <td className="num">{money.whole(s.net)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </Fold>
      <Fold title={t('periods.inventory', { lines: inventoryCount(inventory) })} testId="period-inventory">
        <table className="books-table">
          <thead>
            <tr>
              <th>{t('periods.col.phase')}</th>
              <th>{t('periods.col.product')}</th>
              <th className="num">{t('periods.col.quantity')}</th>
              <th className="num">{t('periods.col.cost')}</th>
              <th className="num">{t('periods.col.value')}</th>
            </tr>
          </thead>
          <tbody>
            {inventory.map((l, i) => (
              <tr key={`${l.phase}:${l.productId}:${i}`}>
                <td>{phase(l.phase)}</td>
                <td>{l.productName}</td>
                <td className="num">{formats.quantity(l.quantity)}</td>
                <td className="num">{money.whole(l.unitCost)}</td>
                <td className="num">{money.whole(l.value)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </Fold>
      <Fold title={t('periods.balances', { count: balances.length })} testId="period-balances">
        <table className="books-table">
          <thead>
            <tr>
              <th>{t('periods.col.phase')}</th>
              <th>{t('periods.col.type')}</th>
              <th>{t('periods.col.entity')}</th>
              <th className="num">{t('periods.col.balance')}</th>
            </tr>
          </thead>
          <tbody>
            {balances.map((b, i) => (
              <tr key={`${b.phase}:${b.kind}:${b.entityId}:${i}`}>
                <td>{phase(b.phase)}</td>
                <td>{t(balanceType(b))}</td>
                <td>{b.entityName}</td>
                <td className="num">{money.whole(b.amount)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </Fold>
    </section>
  );
}
