// "Charges récurrentes": the rules of regular payments and the due dates
// they create, paid (in part or whole) or cancelled here.
import { useMemo, useState } from 'react';
import { ModalDialog } from '../components/ModalDialog';
import { useCachedValue } from '../data/use_cached';
import { newId } from '../data/new_id';
import { localToday, noon } from '../books/dates';
import { ReasonDialog } from '../books/ReasonDialog';
import { SupplierPicker } from '../books/SupplierPicker';
import { Figure, PanelHead, Tabs, useBooksToasts, useRights } from '../books/ui';
import { currencyLabel, decimalSign, formatDate } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import { DayForward, useDayForward } from '../till/protocol/DayForward';
import { useStoreProfile } from '../shell/StoreProfileProvider';
import { EXPENSE_DOMAINS, cancelObligation, chargesValue, obligationPaymentOfOpening, obligationsValue, saveCharge } from './expense_data';
import {
  FREQUENCIES,
  PAYMENT_METHODS,
  RULE_CATEGORY_SUGGESTIONS,
  groupObligations,
  intervalOf,
  isRefusal,
  livePayments,
  newRuleForm,
  outstandingOf,
  paymentAmount,
  repetition,
  ruleDraft,
  ruleForm,
  statusKey,
  type Frequency,
  type Obligation,
  type PaymentMethod,
  type RecurringCharge,
  type RuleForm,
} from './expense_rules';

type Tab = 'open' | 'history' | 'rules';

/** Whole amounts and dates as this panel shows them. */
function useChargeFormats() {
  const { formats, language } = useT();
  const { profile } = useStoreProfile();
  const currency = currencyLabel(profile.defaults.currency, language);
  return {
    amount: (v: number) => `${formats.roundAmount(v)} ${currency}`,
    date: (d: string) => formatDate(noon(d), language, { day: 'numeric', month: 'short', year: 'numeric' }),
  };
}

export default function RecurringChargesPanel() {
  const { t } = useT();
  const f = useChargeFormats();
  const rights = useRights();
  const canPay = rights.can('canPerformCashOut');
  const canCancel = rights.can('canReverseExpense');
  const charges = useCachedValue(chargesValue(), EXPENSE_DOMAINS);
  const obligations = useCachedValue(obligationsValue(), EXPENSE_DOMAINS);
  const [tab, setTab] = useState<Tab>('open');
  const [form, setForm] = useState<RuleForm | null>(null);
  const [paying, setPaying] = useState<Obligation | null>(null);
  const [cancelling, setCancelling] = useState<Obligation | null>(null);
  const [menu, setMenu] = useState<string | null>(null);
  const today = localToday();
  const groups = useMemo(() => groupObligations(obligations.data, today), [obligations.data, today]);
  const loading = !charges.loaded || !obligations.loaded;

  const cards: { key: string; list: Obligation[]; alert?: boolean }[] = [
    { key: 'recurring.card.overdue', list: groups.overdue, alert: groups.overdue.length > 0 },
    { key: 'recurring.card.today', list: groups.dueNow },
    { key: 'recurring.card.upcoming', list: groups.upcoming },
    { key: 'recurring.card.open', list: groups.open },
  ];
  const shown = tab === 'open' ? groups.open : groups.history;

  return (
    <div className="books-panel" data-testid="recurring-panel">
      <PanelHead title={t('recurring.title')} subtitle={t('recurring.subtitle')}>
        {canPay && (
          <button type="button" className="primary" data-tour="recurring.new" onClick={() => setForm(newRuleForm(today))}>
            {t('recurring.new')}
          </button>
        )}
      </PanelHead>
      <div className="books-figures" data-tour="recurring.summary">
        {cards.map((c) => (
          <Figure
            key={c.key}
            label={t(c.key)}
            value={f.amount(outstandingOf(c.list))}
            detail={t('recurring.count', { count: c.list.length })}
            tone={c.alert ? 'destructive' : undefined}
          />
        ))}
      </div>
      <Tabs
        ids={['open', 'history', 'rules'] as const}
        value={tab}
        label={(id) => t(`recurring.tab.${id}`)}
        tourOf={(id) => (id === 'rules' ? 'recurring.tab-contracts' : id === 'history' ? 'recurring.tab-history' : undefined)}
        onChange={setTab}
      />
      {loading ? (
        <p className="muted">{t('common.loading')}</p>
      ) : tab === 'rules' ? (
        <RulesList rules={charges.data} canEdit={canPay} onEdit={(r) => setForm(ruleForm(r))} onNew={() => setForm(newRuleForm(today))} />
      ) : shown.length === 0 ? (
        <p className="muted">{t(tab === 'open' ? 'recurring.noneOpen' : 'recurring.noneHistory')}</p>
      ) : (
        <ul className="books-list" data-tour="recurring.list" data-testid="obligations">
          {shown.map((o, index) => (
            <li key={o.id} className="obligation" data-testid="obligation" data-status={o.status}>
              <div className="obligation-main">
                <strong>{o.label}</strong> <span className={`books-badge ${o.overdue && tab === 'open' ? 'overdue' : o.status}`}>{t(statusKey(o))}</span>
                <div className="muted small">
                  {t('recurring.due', { date: f.date(o.dueDate) })} · {o.category}
                  {o.supplierName ? ` · ${o.supplierName}` : ''}
                </div>
                {o.status === 'cancelled' && o.cancelledReason && (
                  <div className="small">
                    {t('books.reason')} : {o.cancelledReason}
                  </div>
                )}
                <div className="muted small">{t('recurring.payments', { count: livePayments(o) })}</div>
              </div>
              <dl className="obligation-figures">
                <div>
                  <dt>{t('recurring.col.due')}</dt>
                  <dd>{f.amount(o.amountDue)}</dd>
                </div>
                <div>
                  <dt>{t('recurring.col.paid')}</dt>
                  <dd>{f.amount(o.amountPaid)}</dd>
                </div>
                <div className={o.outstanding > 0 ? 'highlight' : undefined}>
                  <dt>{t('recurring.col.left')}</dt>
                  <dd>{f.amount(o.outstanding)}</dd>
                </div>
              </dl>
              {tab === 'open' && o.outstanding > 0 && (
                <div className="obligation-actions">
                  {canPay && (
                    <button type="button" className="primary" data-tour={index === 0 ? 'recurring.pay' : undefined} onClick={() => setPaying(o)}>
                      {t('recurring.pay')}
                    </button>
                  )}
                  {canCancel && o.amountPaid <= 0 && livePayments(o) === 0 && (
                    <span className="menu-anchor">
                      <button type="button" aria-expanded={menu === o.id} onClick={() => setMenu((m) => (m === o.id ? null : o.id))}>
                        {t('recurring.more')}
                      </button>
                      {menu === o.id && (
                        <span className="row-menu" role="menu">
                          <button
                            type="button"
                            role="menuitem"
                            onClick={() => {
                              setMenu(null);
                              setCancelling(o);
                            }}
                          >
                            {t('recurring.cancelDue')}
                          </button>
                        </span>
                      )}
                    </span>
                  )}
                </div>
              )}
            </li>
          ))}
        </ul>
      )}
      {form && <RuleDialog form={form} onChange={setForm} onClose={() => setForm(null)} />}
      {paying && <PayDialog obligation={paying} onClose={() => setPaying(null)} />}
      {cancelling && <CancelDialog obligation={cancelling} onClose={() => setCancelling(null)} />}
    </div>
  );
}

export function repetitionText(t: (k: string, v?: Record<string, unknown>) => string, frequency: Frequency, interval: number): string {
  const r = repetition(frequency, interval);
  return t(r.key, { count: r.count });
}

function RulesList({ rules, canEdit, onEdit, onNew }: { rules: RecurringCharge[]; canEdit: boolean; onEdit: (r: RecurringCharge) => void; onNew: () => void }) {
  const { t } = useT();
  const f = useChargeFormats();
  if (rules.length === 0)
    return (
      <div className="muted">
        <p>{t('recurring.noRules')}</p>
        {canEdit && (
          <button type="button" onClick={onNew}>
            {t('recurring.firstRule')}
          </button>
        )}
      </div>
    );
  return (
    <ul className="books-list" data-testid="rules">
      {rules.map((r) => (
        <li key={r.id} className="obligation" data-testid="rule">
          <div className="obligation-main">
            <strong>{r.label}</strong> {!r.active && <span className="books-badge cancelled">{t('recurring.inactive')}</span>}
            <div className="muted small">
              {r.category}
              {r.supplierName ? ` · ${r.supplierName}` : ''}
            </div>
            <div className="small">
              {repetitionText(t, r.frequency, r.intervalCount)} · {t('recurring.from', { date: f.date(r.startDate) })}
              {r.endDate ? ` · ${t('recurring.until', { date: f.date(r.endDate) })}` : ''}
            </div>
          </div>
          <strong>{f.amount(r.amount)}</strong>
          {canEdit && (
            <button type="button" onClick={() => onEdit(r)}>
              {t('recurring.edit')}
            </button>
          )}
        </li>
      ))}
    </ul>
  );
}

function RuleDialog({ form, onChange, onClose }: { form: RuleForm; onChange: (f: RuleForm) => void; onClose: () => void }) {
  const { t } = useT();
  const f = useChargeFormats();
  const toasts = useBooksToasts();
  const [busy, setBusy] = useState(false);
  // One new charge per opening, however often it is saved.
  const [requestId] = useState(() => newId('charge'));
  const set = (patch: Partial<RuleForm>) => onChange({ ...form, ...patch });
  const save = async () => {
    if (busy) return;
    const draft = ruleDraft(form);
    if (isRefusal(draft)) {
      toasts.refused(t(draft.title), t(draft.text));
      return;
    }
    setBusy(true);
    try {
      const stored = await saveCharge(draft, requestId);
      toasts.ok(t('recurring.saved'), `${stored.label} · ${f.amount(stored.amount)}`);
      onClose();
    } catch (failure) {
      toasts.refused(t('expense.notSaved'), failure);
    } finally {
      setBusy(false);
    }
  };
  return (
    <ModalDialog title={t(form.id ? 'recurring.form.edit' : 'recurring.form.new')} className="books-dialog wide" onClose={onClose} testId="rule-form">
      <form
        noValidate
        className="books-form"
        data-tour="recurring.form"
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <h3 className="wide">{t('recurring.form.expense')}</h3>
        <label className="books-field">
          <span>{t('recurring.form.label')}</span>
          <input placeholder={t('recurring.form.labelPlaceholder')} value={form.label} onChange={(e) => set({ label: e.target.value })} />
        </label>
        <label className="books-field">
          <span>{t('recurring.form.amount')}</span>
          <input inputMode="decimal" placeholder="0,00" value={form.amount} onChange={(e) => set({ amount: e.target.value })} />
        </label>
        <label className="books-field">
          <span>{t('expense.category')}</span>
          <input list="rule-categories" placeholder={t('recurring.form.categoryPlaceholder')} value={form.category} onChange={(e) => set({ category: e.target.value })} />
          <datalist id="rule-categories">
            {RULE_CATEGORY_SUGGESTIONS.map((c) => (
              <option key={c} value={c} />
            ))}
          </datalist>
        </label>
        <SupplierPicker
          label={t('recurring.form.supplier')}
          noneLabel={t('recurring.form.noSupplier')}
          value={form.supplierId ? { id: form.supplierId, name: form.supplierName ?? '' } : null}
          onChange={(c) => set({ supplierId: c?.id ?? null, supplierName: c?.name ?? null })}
        />
        <label className="books-field">
          <span>{t('recurring.form.method')}</span>
          <select value={form.paymentMethod} onChange={(e) => set({ paymentMethod: e.target.value as PaymentMethod })}>
            {PAYMENT_METHODS.map((m) => (
              <option key={m} value={m}>
                {t(`expense.method.${m}`)}
              </option>
            ))}
          </select>
        </label>
        <h3 className="wide">{t('recurring.form.calendar')}</h3>
        <label className="books-field">
          <span>{t('recurring.form.frequency')}</span>
          <select value={form.frequency} onChange={(e) => set({ frequency: e.target.value as Frequency })}>
            {FREQUENCIES.map((q) => (
              <option key={q} value={q}>
                {t(`recurring.frequency.${q}`)}
              </option>
            ))}
          </select>
        </label>
        <label className="books-field">
          <span>{t('recurring.form.interval')}</span>
          <input inputMode="numeric" value={form.interval} onChange={(e) => set({ interval: e.target.value })} />
          <small className="muted">{repetitionText(t, form.frequency, Math.max(1, intervalOf(form.interval)))}</small>
        </label>
        <label className="books-field">
          <span>{t('recurring.form.start')}</span>
          <input type="date" value={form.startDate} onChange={(e) => set({ startDate: e.target.value })} />
        </label>
        <label className="books-field">
          <span>{t('recurring.form.end')}</span>
          <input type="date" min={form.startDate} value={form.endDate} onChange={(e) => set({ endDate: e.target.value })} />
        </label>
        <label className="books-field wide">
          <span>{t('recurring.form.note')}</span>
          <input value={form.note} onChange={(e) => set({ note: e.target.value })} />
        </label>
        <label className="books-check wide">
          <input type="checkbox" checked={form.active} onChange={(e) => set({ active: e.target.checked })} />
          {t('recurring.form.active')}
        </label>
        <div className="dialog-buttons wide">
          <button type="button" onClick={onClose}>
            {t('common.cancel')}
          </button>
          <button type="submit" className="primary" disabled={busy}>
            {t('recurring.form.save')}
          </button>
        </div>
      </form>
    </ModalDialog>
  );
}

function PayDialog({ obligation, onClose }: { obligation: Obligation; onClose: () => void }) {
  const { t, language } = useT();
  const f = useChargeFormats();
  const toasts = useBooksToasts();
  const start = obligation.outstanding.toFixed(2).replace('.', decimalSign(language));
  const [amount, setAmount] = useState(start);
  const [busy, setBusy] = useState(false);
  const [pay] = useState(obligationPaymentOfOpening);
  // Refused for its day, the payment says what to do and is sent again.
  const forward = useDayForward();
  const send = async () => {
    if (busy) return;
    forward.clear();
    const value = paymentAmount(amount, obligation.outstanding);
    if (isRefusal(value)) {
      toasts.refused(t(value.title), t(value.text));
      return;
    }
    setBusy(true);
    try {
      // The payment the core stored: after a lost reply, the first try's.
      const stored = await pay(obligation.id, value);
      toasts.ok(t('recurring.paid'), `${obligation.label} · ${f.amount(stored.amount)}`);
      onClose();
    } catch (failure) {
      toasts.refused(t('recurring.payRefused'), failure);
      await forward.consider(failure, { drawer: obligation.paymentMethod === 'cash' });
    } finally {
      setBusy(false);
    }
  };
  return (
    <ModalDialog title={t('recurring.payTitle')} className="books-dialog" onClose={onClose} testId="pay-obligation">
      <div data-tour="recurring.pay-form">
        <p>{t('recurring.payLine', { label: obligation.label, date: f.date(obligation.dueDate), amount: f.amount(obligation.outstanding) })}</p>
        <p className="muted">{t('recurring.payHint')}</p>
        <label className="books-field">
          <span>{t('books.amount')}</span>
          <input inputMode="decimal" value={amount} onChange={(e) => setAmount(e.target.value)} />
        </label>
        <button type="button" className="link" onClick={() => setAmount(start)}>
          {t('recurring.payAll')}
        </button>
        <DayForward refusal={forward.refusal} clear={forward.clear} retry={send} />
        <div className="dialog-buttons">
          <button type="button" onClick={onClose}>
            {t('common.cancel')}
          </button>
          <button type="button" className="primary" disabled={busy} onClick={() => void send()}>
            {t('recurring.paySave')}
          </button>
        </div>
      </div>
    </ModalDialog>
  );
}

function CancelDialog({ obligation, onClose }: { obligation: Obligation; onClose: () => void }) {
  const { t } = useT();
  const f = useChargeFormats();
  const toasts = useBooksToasts();
  return (
    <ReasonDialog
      title={t('recurring.cancelTitle')}
      placeholder={t('recurring.cancelPlaceholder')}
      confirmLabel={t('recurring.cancelConfirm')}
      refusedTitle={t('expense.reverseRefused')}
      testId="cancel-obligation"
      onClose={onClose}
      send={async (reason) => {
        await cancelObligation(obligation.id, reason);
        toasts.ok(t('recurring.cancelled'), `${obligation.label} · ${f.date(obligation.dueDate)}`);
        onClose();
      }}
    >
      <p>
        {obligation.label} · {f.date(obligation.dueDate)}. {t('recurring.cancelText')}
      </p>
    </ReasonDialog>
  );
}
