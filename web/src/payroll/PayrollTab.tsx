// The "Paie" tab of the team screen: the month's pay lines as the core
// computes them, decided, adjusted and paid from a safe or a bank account,
// with advances, cancellations and the pay slip. The chosen account's
// balance is checked before any money leaves.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { callCore } from '../data/commands';
import { failureMessage } from '../data/refusal';
import { printHtml } from '../data/html';
import { subscribeLive } from '../data/live_relay';
import { addToMonth } from '../books/dates';
import { formatBusinessDate } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import { PayDialogs, type Dialog } from './PayDialogs';
import { paySlipHtml } from './pay_slip';
import {
  advanceKeptBack,
  currentMonth,
  dueLines,
  lineButtons,
  lineExplanation,
  monthTitle,
  payingAccount,
  usableAccounts,
  type CashLocation,
  type LineButton,
  type PayLine,
  type PayMonth,
  type Text,
} from './payroll_rules';
import '../books/books.css';
import './payroll.css';

export type Notify = (title: string, text: string | undefined, bad: boolean) => void;

type Loaded = { month: string; pay: PayMonth; locations: CashLocation[] };

export function PayrollTab({ notify }: { notify: Notify }) {
  const { t, language, formats } = useT();
  const today = currentMonth();
  const [month, setMonth] = useState(today);
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [chosen, setChosen] = useState<string | undefined>(undefined);
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const latest = useRef(0);
  const amount = formats.amount;
  const say = useCallback((x: Text) => t(x.key, x.values), [t]);

  const load = useCallback(
    async (which: string, prepare = false) => {
      const number = ++latest.current;
      const [pay, locations] = await Promise.all([
        callCore<PayMonth>('pay_month_open', { month: which, prepare }),
        callCore<CashLocation[]>('cash_locations_list'),
      ]);
      if (number !== latest.current) return;
      setLoaded({ month: which, pay, locations: Array.isArray(locations) ? locations : [] });
      setLoadError(null);
    },
    [],
  );
  const reload = useCallback(() => {
    load(month).catch((failure) => setLoadError(failureMessage(failure)));
  }, [load, month]);
  useEffect(() => {
    reload();
    const stop = subscribeLive(['staff', 'cash'], reload);
    return stop;
  }, [reload]);

  /** One operation at a time; the month reloads after it and a failure says why. */
  const operate = async (work: () => Promise<string | undefined>, refusedTitle: string): Promise<boolean> => {
    if (running.current) return false;
    running.current = true;
    setBusy(true);
    try {
      const done = await work();
      if (done) notify(done, undefined, false);
      await load(month).catch(() => undefined);
      return true;
    } catch (failure) {
      notify(refusedTitle, failureMessage(failure), true);
      await load(month).catch(() => undefined);
      return false;
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  const view = loaded && loaded.month === month ? loaded : null;
  const account = view ? payingAccount(chosen, view.locations) : undefined;
  const accounts = view ? usableAccounts(view.locations) : [];
  const locationName = (id: string | null) => view?.locations.find((l) => l.id === id)?.name ?? '';
  const due = view ? dueLines(view.pay.lines) : [];
  const markers = useMemo(() => {
    const lines = view?.pay.lines ?? [];
    const first = (b: LineButton[]) => lines.find((l) => lineButtons(l).some((x) => b.includes(x)))?.employeeId;
    return { pay: first(['pay', 'close']), adjust: first(['adjust', 'change', 'decide']), advance: lines[0]?.employeeId };
  }, [view]);

  const printSlip = (line: PayLine) => {
    const explanation = view ? lineExplanation(line, view.pay, amount).map(say).join(' · ') : '';
    printHtml(
      paySlipHtml(line, {
        lang: language,
        dir: language === 'ar' ? 'rtl' : 'ltr',
        t,
        amount,
        date: (d) => formatBusinessDate(d, language),
        explanation,
      }),
    );
  };

  const press = (line: PayLine, button: LineButton) => {
    if (button === 'slip') return printSlip(line);
    if (button === 'reopen')
      return void operate(async () => {
        await callCore('payroll_period_reopen', { id: line.periodId });
        return t('payroll.reopened');
      }, t('payroll.reopenRefused'));
    setDialog({ kind: button, line });
  };

  const prepare = () =>
    void operate(async () => {
      await callCore('pay_month_open', { month, prepare: true });
      return t('payroll.prepared');
    }, t('payroll.prepareRefused'));

  return (
    <div className="payroll" data-testid="payroll">
      <div className="payroll-month" data-tour="payroll.month">
        <button type="button" aria-label={t('payroll.previous')} onClick={() => setMonth((m) => addToMonth(m, -1))}>
          {language === 'ar' ? '›' : '‹'}
        </button>
        <h2 data-testid="payroll-title">{monthTitle(month, language)}</h2>
        <button type="button" aria-label={t('payroll.next')} disabled={month >= today} onClick={() => setMonth((m) => (m >= today ? m : addToMonth(m, 1)))}>
          {language === 'ar' ? '‹' : '›'}
        </button>
      </div>
      {loadError && (
        <p className="destructive" role="alert">
          {loadError}
        </p>
      )}
      {!view ? (
        !loadError && <p className="muted">{t('common.loading')}</p>
      ) : (
        <>
          {view.pay.earlierUnpaid.map((e) => (
            <p key={e.month} className="books-note warning" data-testid="payroll-earlier">
              {t('payroll.earlier', { month: monthTitle(e.month, language), total: amount(e.total), count: e.people })}{' '}
              <button type="button" className="link" onClick={() => setMonth(e.month)}>
                {t('payroll.seeMonth')}
              </button>
            </p>
          ))}
          {view.pay.lines.length === 0 ? (
            month < today ? (
              <div className="books-note">
                <p>{t('payroll.notPrepared', { month: monthTitle(month, language) })}</p>
                <button type="button" className="primary" disabled={busy} onClick={prepare}>
                  {t('payroll.prepare')}
                </button>
              </div>
            ) : (
              <p className="muted">{t('payroll.nobody')}</p>
            )
          ) : (
            <>
              <div className="payroll-header">
                <label className="books-field" data-tour="payroll.account">
                  <span>{t('payroll.payFrom')}</span>
                  <select value={account?.id ?? ''} onChange={(e) => setChosen(e.target.value)}>
                    {!account && <option value="">—</option>}
                    {accounts.map((l) => (
                      <option key={l.id} value={l.id}>
                        {l.name} · {amount(l.balance)}
                      </option>
                    ))}
                  </select>
                </label>
                <span>{t('payroll.toDecide', { count: view.pay.toDecide })}</span>
                <span>{t('payroll.alreadyPaid', { total: amount(view.pay.totalPaid) })}</span>
                <button type="button" className="primary" data-tour="payroll.pay-all" disabled={busy || due.length === 0} onClick={() => setDialog({ kind: 'payAll' })}>
                  {t('payroll.payAll', { total: amount(view.pay.totalDue) })}
                </button>
              </div>
              {!account && <p className="books-note warning">{t('payroll.chooseAccount')}</p>}
              <ul className="payroll-lines" data-tour="payroll.lines">
                {view.pay.lines.map((line) => (
                  <LineRow
                    key={`${line.periodId}:${line.employeeId}`}
                    line={line}
                    month={view.pay}
                    busy={busy}
                    markers={markers}
                    accountName={locationName(line.paymentLocationId)}
                    onPress={press}
                  />
                ))}
              </ul>
            </>
          )}
        </>
      )}
      {dialog && view && (
        <PayDialogs
          dialog={dialog}
          month={month}
          pay={view.pay}
          account={account}
          accounts={accounts}
          busy={busy}
          locationName={locationName}
          onClose={() => setDialog(null)}
          operate={async (work, refused) => {
            if (await operate(work, refused)) setDialog(null);
          }}
        />
      )}
    </div>
  );
}

function LineRow({
  line,
  month,
  busy,
  markers,
  accountName,
  onPress,
}: {
  line: PayLine;
  month: PayMonth;
  busy: boolean;
  markers: { pay?: string; adjust?: string; advance?: string };
  accountName: string;
  onPress: (line: PayLine, button: LineButton) => void;
}) {
  const { t, language, formats } = useT();
  const amount = formats.amount;
  const explanation = lineExplanation(line, month, amount).map((x) => t(x.key, x.values)).join(' · ');
  const marker = (b: LineButton) => {
    if ((b === 'pay' || b === 'close') && markers.pay === line.employeeId) return 'payroll.pay';
    if ((b === 'adjust' || b === 'change' || b === 'decide') && markers.adjust === line.employeeId) return 'payroll.adjust';
    if (b === 'advance' && markers.advance === line.employeeId) return 'payroll.advance';
    return undefined;
  };
  return (
    <li className="payroll-line" data-testid="pay-line" data-state={line.state}>
      <div className="payroll-line-main">
        <strong>{line.employeeName}</strong>
        {line.jobTitle && <span className="muted"> · {line.jobTitle}</span>}
        <div className="muted small">{explanation}</div>
        <div className="small payroll-details">
          {line.allowances > 0 && <span>{t('payroll.allowance', { amount: amount(line.allowances) })}</span>}
          {line.deductions > 0 && (
            <span>
              {t('payroll.deductions', { amount: amount(line.deductions) })}
              {line.absenceDeductions > 0 && ` (${t('payroll.ofAbsences', { amount: amount(line.absenceDeductions) })})`}
            </span>
          )}
          {advanceKeptBack(line) > 0 && <span>{t('payroll.advanceTaken', { amount: amount(advanceKeptBack(line)) })}</span>}
          {line.frozen && line.state !== 'paid' && <span>{t('payroll.frozen')}</span>}
          {line.note && <span>{line.note}</span>}
        </div>
      </div>
      <div className="payroll-line-side">
        {line.state === 'paid' ? (
          <>
            <strong>{amount(line.paidAmount ?? 0)}</strong>
            <span className="muted small">
              {t('payroll.paidOn', { date: line.paidAt ? formatBusinessDate(line.paidAt, language) : '', account: accountName })}
            </span>
          </>
        ) : line.state === 'to-decide' ? (
          <strong className="payroll-to-decide">{t('payroll.amountToDecide')}</strong>
        ) : (
          <>
            <span className="muted small">{t('payroll.toPay')}</span>
            <strong>{amount(line.toPay)}</strong>
          </>
        )}
      </div>
      <div className="payroll-line-buttons">
        {lineButtons(line).map((b) => (
          <button key={b} type="button" className={b === 'pay' || b === 'decide' ? 'primary' : undefined} data-tour={marker(b)} disabled={busy && b !== 'slip'} onClick={() => onPress(line, b)}>
            {t(`payroll.button.${b}`)}
          </button>
        ))}
      </div>
    </li>
  );
}
