// The repairs tab (`/management/repairs`): the shop's repair tickets, taken
// when a device is left, followed through the workshop, given a deposit and
// handed to the till to be sold back to the customer.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import type { Contact } from '../contacts/contact_rules';
import { callCore } from '../data/commands';
import { newId } from '../data/new_id';
import { oneWritePerOpening } from '../data/write_once';
import { printHtml } from '../data/html';
import { openLink } from '../data/open_link';
import { failureMessage } from '../data/refusal';
import { preferences, readSettingsDoc } from '../data/runtime';
import { formatDateTime } from '../i18n/formats';
import { receiptCurrency, receiptMoney } from '../receipts/money_text';
import { useT } from '../i18n/LanguageProvider';
import { ColumnsMenu } from '../products/ColumnsMenu';
import type { SortState } from '../products/list_columns';
import { SortHeader } from '../products/SortHeader';
import { useListColumns } from '../products/use_column_layout';
import '../products/products.css';
import { useUserStore } from '../signin/UserStoreProvider';
import { canvasRasteriser, jobFailureNotice, printErrorNotice, readPrintSettings, readShopIdentity, repairPrintRequest, submitPrintJob } from '../receipts';
import { boundRegisterId, businessDayOf } from '../purchases/purchase_data';
import { useRegisterBinding } from '../shell/RegisterBindingProvider';
import { useStoreProfile } from '../shell/StoreProfileProvider';
import { useMoney } from '../till/TillDialog';
import { handRepairToTill } from '../till/services/repair_handoff';
import {
  balance,
  canReturnWithoutPay,
  customerMessage,
  depositFailureKey,
  figures,
  isLate,
  isOpen,
  knownCustomerByPhone,
  messageLink,
  readRepairSort,
  REPAIR_COLUMNS,
  shownTickets,
  sortTickets,
  type RepairFilter,
  type RepairTicket,
} from './repair_rules';
import { repairTicketBytes, repairTicketCopies, repairTicketHtml } from './repair_ticket';
import '../cash/cash.css';

interface Draft {
  id?: string;
  customerId: string | null;
  customerName: string;
  customerPhone: string;
  device: string;
  serial: string;
  fault: string;
  accessories: string;
  notes: string;
  quote: string;
  promisedFor: string;
}
/** The core's answer to a deposit: the ticket as it left it and the drawer's movement. */
interface DepositTaken {
  ticket: RepairTicket;
  movement: { amount: number };
}
const EMPTY: Draft = { customerId: null, customerName: '', customerPhone: '', device: '', serial: '', fault: '', accessories: '', notes: '', quote: '', promisedFor: '' };
const FILTERS: RepairFilter[] = ['workshop', 'ready', 'returned', 'cancelled', 'all'];
const readFilter = (v: unknown): RepairFilter => (FILTERS.includes(v as RepairFilter) ? (v as RepairFilter) : 'workshop');

function today(): string {
  const d = new Date();
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

export default function RepairsScreen() {
  const { t, dir, language } = useT();
  const { money } = useMoney();
  const { profile } = useStoreProfile();
  const currency = profile.defaults.currency || 'DA';
  const navigate = useNavigate();
  const { currentUser } = useUserStore();
  const { binding } = useRegisterBinding();
  const registerId = boundRegisterId(binding);
  const [tickets, setTickets] = useState<RepairTicket[]>([]);
  // The filter is the account's own choice, kept with its screen preferences.
  const [filter, setFilterState] = useState<RepairFilter>(() => readFilter(preferences.read('repairs', 'filter')));
  const setFilter = (f: RepairFilter) => {
    setFilterState(f);
    preferences.write('repairs', 'filter', f);
  };
  const [search, setSearch] = useState('');
  const [draft, setDraft] = useState<Draft | null>(null);
  const [open, setOpen] = useState<RepairTicket | null>(null);
  const [deposit, setDeposit] = useState<string | null>(null);
  // The deposit form's one write: sent again after a lost reply, its amount
  // edited or not, the deposit is taken once. Once taken, or on another
  // ticket, the next is another deposit.
  const depositWrite = useRef<{ ticketId: string; take: (args: { id: string; amount: number; businessDate: string }) => Promise<DepositTaken> } | null>(null);
  const [message, setMessage] = useState<{ text: string; bad: boolean } | null>(null);
  const [busy, setBusy] = useState(false);
  const [contacts, setContacts] = useState<Contact[]>([]);
  const [messageNote, setMessageNote] = useState<string | null>(null);
  const [askCancel, setAskCancel] = useState(false);
  const day = today();

  const load = useCallback(async () => {
    // The contacts only serve to recognise a known customer: their failure leaves the tab usable.
    void callCore<Contact[]>('get_contacts').then(
      (list) => setContacts(Array.isArray(list) ? list : []),
      () => undefined,
    );
    try {
      const list = await callCore<RepairTicket[]>('repairs_list');
      setTickets(Array.isArray(list) ? list : []);
    } catch (failure) {
      setMessage({ text: `${t('repairs.failed')} : ${failureMessage(failure)}`, bad: true });
    }
  }, [t]);
  useEffect(() => {
    void load();
  }, [load]);

  // Shown columns and the sort are the account's own, like the filter.
  const columns = useListColumns('repairs', REPAIR_COLUMNS);
  const visible = columns.layout.filter((c) => c.visible).map((c) => c.id);
  const [sort, setSortState] = useState<SortState | null>(() => readRepairSort(preferences.read('repairs', 'sort')));
  const setSort = (next: SortState | null) => {
    setSortState(next);
    preferences.write('repairs', 'sort', next ?? undefined);
  };
  const shown = useMemo(() => sortTickets(shownTickets(tickets, filter, search), sort, language), [tickets, filter, search, sort, language]);
  const head = useMemo(() => figures(tickets, day), [tickets, day]);

  const run = async (what: () => Promise<RepairTicket | unknown>, done: (r: unknown) => string, failKey?: (text: string) => string) => {
    if (busy) return;
    setBusy(true);
    setMessage(null);
    try {
      const r = await what();
      setMessage({ text: done(r), bad: false });
      await load();
      return r;
    } catch (failure) {
      const text = failureMessage(failure);
      const key = failKey ? failKey(text) : 'repairs.failed';
      setMessage({ text: key === 'repairs.failed' ? `${t(key)} : ${text}` : t(key), bad: true });
      return undefined;
    } finally {
      setBusy(false);
    }
  };

  // A new ticket is one write per opening of its form: sent again after a
  // lost reply, edited or not, it is one ticket with one number, not a twin
  // (with a twin customer) a deposit could land on.
  const ticketWrite = useRef<((args: { ticket: unknown }) => Promise<RepairTicket>) | null>(null);
  const drafting = draft !== null;
  useEffect(() => {
    if (!drafting) ticketWrite.current = null;
  }, [drafting]);
  const save = async () => {
    if (!draft) return;
    const quote = draft.quote.trim() === '' ? 0 : Number(draft.quote.replace(',', '.'));
    if ((draft.customerName.trim() === '' && !draft.customerId) || draft.device.trim() === '' || !Number.isFinite(quote) || quote < 0) {
      setMessage({ text: t('repairs.form.required'), bad: true });
      return;
    }
    const ticket = {
      ...(draft.id ? { id: draft.id } : {}),
      customerId: draft.customerId,
      customerName: draft.customerName.trim(),
      customerPhone: draft.customerPhone.trim(),
      device: draft.device.trim(),
      serial: draft.serial.trim(),
      fault: draft.fault.trim(),
      accessories: draft.accessories.trim(),
      notes: draft.notes.trim(),
      quote,
      promisedFor: draft.promisedFor || null,
    };
    const saved = (await run(
      () => {
        if (draft.id) return callCore<RepairTicket>('repairs_save', { ticket });
        ticketWrite.current ??= oneWritePerOpening<RepairTicket>('repairs_save', newId('repair'));
        return ticketWrite.current({ ticket });
      },
      (r) => t(draft.id ? 'repairs.saved' : 'repairs.created', { number: (r as RepairTicket).number }),
    )) as RepairTicket | undefined;
    if (saved) {
      setDraft(null);
      setOpen(saved);
    }
  };

  const setStatus = async (tk: RepairTicket, status: string) => {
    const r = (await run(
      () => callCore<RepairTicket>('repairs_set_status', { id: tk.id, status }),
      (x) => (status === 'ready' ? t('repairs.readyNotice', { number: (x as RepairTicket).number }) : t('repairs.statusSaved')),
    )) as RepairTicket | undefined;
    if (r) setOpen(r);
  };

  // Each opening of the deposit form is one deposit: a later deposit on the
  // same ticket, the form opened again, is another write, not answered as
  // the one whose reply was lost.
  const newDepositWrite = (tk: RepairTicket) => {
    const send = oneWritePerOpening<DepositTaken>('repairs_take_deposit', newId('deposit'));
    depositWrite.current = { ticketId: tk.id, take: (args) => send({ ...args }) };
  };
  const openDeposit = (tk: RepairTicket) => {
    if (deposit === null || depositWrite.current?.ticketId !== tk.id) newDepositWrite(tk);
    setDeposit('');
  };

  const takeDeposit = async (tk: RepairTicket) => {
    const amount = Number((deposit ?? '').replace(',', '.'));
    if (!Number.isFinite(amount) || amount <= 0) {
      setMessage({ text: t('repairs.deposit.invalid'), bad: true });
      return;
    }
    if (depositWrite.current?.ticketId !== tk.id) newDepositWrite(tk);
    const { take } = depositWrite.current!;
    const r = await run(
      // Dated on the register's open day, as every cash write on a customer's
      // account: a day left open past midnight is still the current one.
      async () => take({ id: tk.id, amount, businessDate: (await businessDayOf(registerId)) ?? day }),
      // What the core took: after a lost reply, the try it stored.
      (x) => t('repairs.deposit.done', { amount: money((x as DepositTaken).movement.amount), number: (x as DepositTaken).ticket.number }),
      depositFailureKey,
    );
    if (r !== undefined) {
      depositWrite.current = null;
      setDeposit(null);
      const list = await callCore<RepairTicket[]>('repairs_list').catch(() => null);
      const fresh = list?.find((x) => x.id === tk.id);
      if (fresh) setOpen(fresh);
    }
  };

  // The ticket goes to the receipt printer when one is enabled with a port, else to the system print dialog.
  const printTicket = async (tk: RepairTicket) => {
    const copies = repairTicketCopies(tk, readShopIdentity(), language, currency);
    const { printer } = readPrintSettings(readSettingsDoc());
    if (!printer.enabled || printer.port === '') {
      printHtml(repairTicketHtml(copies, language));
      return;
    }
    try {
      const job = await submitPrintJob(repairPrintRequest(tk.id), printer.port, repairTicketBytes(copies, canvasRasteriser()));
      const notice = jobFailureNotice(job, language);
      setMessage(notice ? { text: `${notice.title} : ${notice.message}`, bad: true } : { text: t('repairs.print.sent'), bad: false });
    } catch (failure) {
      const notice = printErrorNotice(failure, language);
      setMessage({ text: `${notice.title} : ${notice.message}`, bad: true });
    }
  };

  const messageOf = (tk: RepairTicket, note: string) =>
    customerMessage(
      tk,
      note,
      { ready: (v) => t('repairs.message.ready', v), rest: (amount) => t('repairs.message.rest', { amount }) },
      (n) => `${receiptMoney(n, language)} ${receiptCurrency(currency, language)}`,
    );
  const sendMessage = (tk: RepairTicket) => {
    const link = messageLink(tk.customerPhone, messageOf(tk, messageNote ?? ''));
    if (link) void openLink(link);
    setMessageNote(null);
  };

  const known = draft && !draft.customerId ? knownCustomerByPhone(contacts, draft.customerPhone) : undefined;
  const locked = (d: Draft) => {
    const saved = d.id ? tickets.find((x) => x.id === d.id) : undefined;
    return !!saved && (saved.status === 'returned' || saved.deposit > 0);
  };

  const statusText = (tk: RepairTicket) => {
    const label = t(`repairs.status.${tk.status}`);
    if (isLate(tk, day)) return `${label} · ${t('repairs.late', { date: tk.promisedFor ?? '' })}`;
    return tk.promisedFor && isOpen(tk.status) ? `${label} · ${t('repairs.promised', { date: tk.promisedFor })}` : label;
  };

  // A hidden column's fact joins its neighbour: the phone the customer, the fault (else the serial) the device,
  // the promised date the status, the deposit the price.
  const hidden = (c: string) => !visible.includes(c);
  const when = (iso: string | null | undefined) => (iso ? formatDateTime(new Date(iso), language) : '—');
  const cell = (tk: RepairTicket, c: string): ReactNode => {
    switch (c) {
      case 'number':
        return <button type="button">{tk.number}</button>;
      case 'customer':
        return `${tk.customerName}${hidden('phone') && tk.customerPhone ? ` · ${tk.customerPhone}` : ''}`;
      case 'device': {
        const extra = hidden('fault') && tk.fault ? tk.fault : hidden('serial') && tk.serial ? tk.serial : '';
        return `${tk.device}${extra ? ` · ${extra}` : ''}`;
      }
      case 'status':
        return hidden('promised') ? statusText(tk) : t(`repairs.status.${tk.status}`);
      case 'price':
        return `${tk.quote > 0 ? money(tk.quote) : t('repairs.toEstimate')}${hidden('deposit') && tk.deposit > 0 ? ` · ${t('repairs.depositOf', { amount: money(tk.deposit) })}` : ''}`;
      case 'phone':
        return tk.customerPhone || '—';
      case 'serial':
        return tk.serial || '—';
      case 'fault':
        return tk.fault || '—';
      case 'accessories':
        return tk.accessories || '—';
      case 'deposit':
        return tk.deposit > 0 ? money(tk.deposit) : '—';
      case 'remaining': {
        const rest = balance(tk.quote, tk.deposit);
        return rest === null ? '—' : money(rest);
      }
      case 'promised':
        return isLate(tk, day) ? t('repairs.late', { date: tk.promisedFor ?? '' }) : tk.promisedFor || '—';
      case 'createdAt':
        return when(tk.createdAt);
      case 'createdBy':
        return tk.createdBy || '—';
      case 'readyAt':
        return when(tk.readyAt);
      default:
        return tk.notes || '—';
    }
  };

  const field = (key: keyof Draft, label: string, placeholder?: string, type = 'text') =>
    draft && (
      <label key={key}>
        {t(label)}
        <input
          type={type}
          value={draft[key] ?? ''}
          placeholder={placeholder ? t(placeholder) : undefined}
          onChange={(e) => setDraft({ ...draft, [key]: e.target.value })}
        />
      </label>
    );

  return (
    <section className="screen treasury" dir={dir} data-screen="repairs">
      <h1>{t('dock.repairs')}</h1>
      <div className="treasury-figures" data-testid="repair-figures">
        <div className="treasury-figure"><span>{t('repairs.fig.workshop')}</span><strong>{head.workshop}</strong></div>
        <div className="treasury-figure"><span>{t('repairs.fig.ready')}</span><strong>{head.ready}</strong></div>
        <div className="treasury-figure"><span>{t('repairs.fig.late')}</span><strong>{head.late}</strong></div>
        <div className="treasury-figure"><span>{t('repairs.fig.deposits')}</span><strong>{money(head.deposits)}</strong></div>
      </div>
      {message && (
        <p className={message.bad ? 'destructive' : 'success'} role={message.bad ? 'alert' : 'status'} data-testid="repairs-message">
          {message.text}
        </p>
      )}
      <div className="treasury-form">
        {FILTERS.map((f) => (
          <button key={f} type="button" className={f === filter && search.trim() === '' ? 'primary' : ''} onClick={() => setFilter(f)}>
            {t(`repairs.filter.${f}`)}
          </button>
        ))}
        <input type="search" aria-label={t('repairs.search')} placeholder={t('repairs.search')} value={search} onChange={(e) => setSearch(e.target.value)} />
        <button type="button" className="primary" onClick={() => { setOpen(null); setDraft({ ...EMPTY }); }}>
          {t('repairs.new')}
        </button>
        <ColumnsMenu columns={columns} declared={REPAIR_COLUMNS} canShare={currentUser?.role === 'manager'} />
      </div>

      {shown.length === 0 ? (
        <p className="muted">{t(search.trim() ? 'repairs.noneMatch' : 'repairs.none')}</p>
      ) : (
        <table className="treasury-table" data-testid="repair-list">
          <thead>
            <tr>
              {visible.map((c) => (
                <SortHeader key={c} column={c} sort={sort} onSort={setSort}>
                  {t(`repairs.col.${c}`)}
                </SortHeader>
              ))}
            </tr>
          </thead>
          <tbody>
            {shown.map((tk) => (
              <tr key={tk.id} data-testid="repair-row" onClick={() => { setDraft(null); setOpen(tk); }} className={isLate(tk, day) ? 'destructive' : ''}>
                {visible.map((c) => (
                  <td key={c} data-col={c} data-testid={c === 'remaining' ? 'repair-rest' : undefined}>
                    {cell(tk, c)}
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      )}

      {draft && (
        <div className="treasury-confirm" data-testid="repair-form">
          <h2>{draft.id ? t('repairs.form.edit') : t('repairs.new')}</h2>
          <h3>{t('repairs.form.customer')}</h3>
          <fieldset disabled={locked(draft)} className="treasury-form">
            <label>
              {t('repairs.form.chooseCustomer')}
              <select
                value={draft.customerId ?? ''}
                onChange={(e) => {
                  const c = contacts.find((x) => x.id === e.target.value);
                  setDraft(c ? { ...draft, customerId: c.id, customerName: c.name, customerPhone: c.phone } : { ...draft, customerId: null });
                }}
              >
                <option value="">—</option>
                {contacts
                  .filter((c) => c.type !== 'supplier')
                  .map((c) => (
                    <option key={c.id} value={c.id}>
                      {c.name}
                    </option>
                  ))}
              </select>
            </label>
            {field('customerName', 'repairs.form.name')}
            {field('customerPhone', 'repairs.form.phone', undefined, 'tel')}
          </fieldset>
          {known && (
            <button
              type="button"
              data-testid="repair-known-customer"
              onClick={() => setDraft({ ...draft, customerId: known.id, customerName: known.name, customerPhone: known.phone })}
            >
              {t('repairs.form.known', { name: known.name })}
            </button>
          )}
          <h3>{t('repairs.form.device')}</h3>
          {field('device', 'repairs.form.deviceName', 'repairs.form.devicePlaceholder')}
          {field('serial', 'repairs.form.serial')}
          {field('fault', 'repairs.form.fault')}
          {field('accessories', 'repairs.form.accessories', 'repairs.form.accessoriesPlaceholder')}
          <h3>{t('repairs.form.price')}</h3>
          {field('quote', 'repairs.form.quote', 'repairs.form.quotePlaceholder')}
          {(() => {
            const held = draft.id ? (tickets.find((x) => x.id === draft.id)?.deposit ?? 0) : 0;
            if (!(held > 0)) return null;
            const rest = balance(Number(draft.quote.replace(',', '.')) || 0, held);
            return (
              <p className="muted" data-testid="repair-form-deposit">
                {t('repairs.depositOf', { amount: money(held) })}
                {rest !== null && ` · ${t('repairs.rest', { amount: money(rest) })}`}
              </p>
            );
          })()}
          {field('promisedFor', 'repairs.form.promised', undefined, 'date')}
          {field('notes', 'repairs.form.notes')}
          <div className="dialog-buttons">
            <button type="button" onClick={() => setDraft(null)}>{t('common.cancel')}</button>
            <button type="button" className="primary" disabled={busy} onClick={() => void save()}>{t('repairs.form.save')}</button>
          </div>
        </div>
      )}

      {open && !draft && (
        <div className="treasury-confirm" data-testid="repair-ticket">
          <h2>{t('repairs.ticket', { number: open.number })} · {t(`repairs.status.${open.status}`)}</h2>
          <p>{open.customerName} · {open.device}</p>
          {open.deposit > 0 && (
            <p data-testid="repair-deposit-line">
              {t('repairs.depositOf', { amount: money(open.deposit) })}
              {balance(open.quote, open.deposit) !== null && ` · ${t('repairs.rest', { amount: money(balance(open.quote, open.deposit) ?? 0) })}`}
            </p>
          )}
          <div className="dialog-buttons">
            <button type="button" onClick={() => void printTicket(open)}>{t('repairs.action.print')}</button>
            {open.status === 'ready' && messageLink(open.customerPhone, '') && (
              <button type="button" onClick={() => setMessageNote('')}>{t('repairs.action.message')}</button>
            )}
            {open.status !== 'returned' && (
              <button type="button" onClick={() => setDraft({ ...EMPTY, ...open, id: open.id, quote: open.quote > 0 ? String(open.quote) : '', promisedFor: open.promisedFor ?? '', customerId: open.customerId ?? null })}>
                {t('repairs.action.edit')}
              </button>
            )}
            {isOpen(open.status) && <button type="button" disabled={busy} onClick={() => openDeposit(open)}>{t('repairs.action.deposit')}</button>}
            {open.status === 'received' && <button type="button" disabled={busy} onClick={() => void setStatus(open, 'in_repair')}>{t('repairs.action.start')}</button>}
            {(open.status === 'received' || open.status === 'in_repair') && <button type="button" disabled={busy} onClick={() => void setStatus(open, 'ready')}>{t('repairs.action.ready')}</button>}
            {open.status === 'ready' && <button type="button" disabled={busy} onClick={() => void setStatus(open, 'in_repair')}>{t('repairs.action.back')}</button>}
            {isOpen(open.status) && (
              <button type="button" className="primary" disabled={busy} onClick={() => { handRepairToTill(open); navigate('/register'); }}>
                {t('repairs.action.sell')}
              </button>
            )}
            {canReturnWithoutPay(open) && <button type="button" disabled={busy} onClick={() => void setStatus(open, 'returned')}>{t('repairs.action.returnFree')}</button>}
            {isOpen(open.status) && <button type="button" disabled={busy} onClick={() => setAskCancel(true)}>{t('repairs.action.cancel')}</button>}
            {open.status === 'cancelled' && <button type="button" disabled={busy} onClick={() => void setStatus(open, 'received')}>{t('repairs.action.reopen')}</button>}
          </div>
          {open.status === 'cancelled' && open.deposit > 0 && (
            <p className="muted">{t('repairs.cancelledDeposit', { amount: money(open.deposit), name: open.customerName })}</p>
          )}
          {askCancel && isOpen(open.status) && (
            <div role="alertdialog" aria-label={t('repairs.cancel.ask', { number: open.number })}>
              <strong>{t('repairs.cancel.ask', { number: open.number })}</strong>
              {open.deposit > 0 && <p>{t('repairs.cancel.deposit', { amount: money(open.deposit), name: open.customerName })}</p>}
              <button type="button" onClick={() => setAskCancel(false)}>{t('common.cancel')}</button>
              <button
                type="button"
                className="primary"
                disabled={busy}
                onClick={() => {
                  setAskCancel(false);
                  void setStatus(open, 'cancelled');
                }}
              >
                {t('repairs.action.cancel')}
              </button>
            </div>
          )}
          {messageNote !== null && (
            <div data-testid="repair-message">
              <p className="muted" style={{ whiteSpace: 'pre-line' }}>{messageOf(open, messageNote)}</p>
              <label>
                {t('repairs.message.note')}
                <input value={messageNote} onChange={(e) => setMessageNote(e.target.value)} />
              </label>
              <a
                className="primary"
                href={messageLink(open.customerPhone, messageOf(open, messageNote)) ?? undefined}
                onClick={(e) => {
                  e.preventDefault();
                  sendMessage(open);
                }}
              >
                {t('repairs.message.send')}
              </a>
            </div>
          )}
          {deposit !== null && (
            <div data-testid="repair-deposit">
              <h3>{t('repairs.deposit.title', { number: open.number })}</h3>
              <p className="muted">{t('repairs.deposit.hint', { name: open.customerName })}</p>
              <label>
                {t('repairs.deposit.amount')}
                <input inputMode="decimal" value={deposit} onChange={(e) => setDeposit(e.target.value)} />
              </label>
              <button type="button" className="primary" disabled={busy} onClick={() => void takeDeposit(open)}>{t('repairs.deposit.take')}</button>
            </div>
          )}
        </div>
      )}
    </section>
  );
}
