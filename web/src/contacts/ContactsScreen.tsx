// "Clients": customers and resellers with their balance and credit, the
// contact form, settling a debt or paying out a credit at this till, the
// customer statement, the CSV import and export, and the recycle bin.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { ModalDialog } from '../components/ModalDialog';
import { callCore } from '../data/commands';
import { unavailableSentence } from '../data/missing_command';
import { saveFile } from '../data/file_save';
import { escapeHtml, printHtml } from '../data/html';
import { preferences } from '../data/runtime';
import { saveWorkbook } from '../data/xlsx';
import { readAmount, shortReference } from '../books/amounts';
import { useT } from '../i18n/LanguageProvider';
import { formatBusinessDate, formatDateTime, instantDay } from '../i18n/formats';
import { documentAttributes } from '../i18n/translate';
import { useMoney } from '../shell/money';
import { localDay } from '../purchases/purchase_rules';
import { getPermissions } from '../shell/permissions';
import { useRegisterBinding } from '../shell/RegisterBindingProvider';
import { useToast } from '../shell/Toasts';
import { useUserStore } from '../signin/UserStoreProvider';
import { boundRegisterId } from '../purchases/purchase_data';
import {
  availableCredit,
  contactMatches,
  contactsCsv,
  creditOf,
  debtOf,
  exportFileName,
  importWrites,
  newContact,
  previewImport,
  settlementAmount,
  type Contact,
  type ImportPreview,
} from './contact_rules';
import { creditPayoutOfOpening, debtSettlementOfOpening, storeContact, type CreditOutcome } from './contact_writes';
// The tabs, the sorting headers and the screen's frame are the articles'
// styles: this screen is often opened before the articles ever were.
import '../products/products.css';
import '../purchases/purchases.css';

type Party = 'client' | 'reseller';
type SortKey = 'name' | 'phone' | 'email' | 'balance';
const SCREEN = 'contacts';
const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

interface StatementEntry {
  id: string;
  timestamp: string;
  kind: string;
  reference: string;
  label: string;
  dueDate: string | null;
  debit: number;
  credit: number;
  balance: number;
  outstanding: number;
  overdue: boolean;
}
interface Statement {
  openingBalance: number;
  closingBalance: number;
  overdueTotal: number;
  availableCredit: number | null;
  agingCurrent: number;
  aging130: number;
  aging3160: number;
  aging6190: number;
  agingOver90: number;
  entries: StatementEntry[];
}

/** The statement's ageing buckets, in their order. */
const AGES = ['agingCurrent', 'aging130', 'aging3160', 'aging6190', 'agingOver90'] as const;
const STATEMENT_COLUMNS = ['date', 'kind', 'reference', 'due', 'debit', 'credit', 'balance'] as const;
/** What the customer owes: the statement's closing balance counts a debt above 0. */
export const statementDue = (s: Pick<Statement, 'closingBalance'>) => Math.max(0, s.closingBalance);
/** An entry's reference as the screens show one: never a raw id. */
const entryReference = (e: Pick<StatementEntry, 'reference'>) => shortReference(e.reference, e.reference);

/** "releve_" + the name with blanks as "_" + ".xlsx". */
export const statementFileName = (name: string) => `releve_${name.trim().replace(/\s+/g, '_')}.xlsx`;


/** A typed figure ("50 000", "12,50"); NaN when it reads as no number. */
function typedNumber(text: string): number {
  return readAmount(text) ?? Number.NaN;
}

/** The label key of the first figure of the form that reads as no number. */
function unreadableField(c: Contact): string | undefined {
  if (!Number.isFinite(c.balance)) return 'ct.openingBalance';
  if (!Number.isFinite(c.creditLimit)) return 'ct.creditLimit';
  if (!Number.isFinite(c.paymentTermsDays) || c.paymentTermsDays < 0) return 'ct.terms';
  if (c.vatRate !== null && c.vatRate !== undefined && !Number.isFinite(c.vatRate)) return 'ct.vat';
  return undefined;
}
export default function ContactsScreen() {
  const { t, formats, language } = useT();
  const toast = useToast();
  const { currentUser } = useUserStore();
  const { binding } = useRegisterBinding();
  const registerId = boundRegisterId(binding);
  const [party, setPartyState] = useState<Party>(() => (preferences.read(SCREEN, 'party') === 'reseller' ? 'reseller' : 'client'));
  const [contacts, setContacts] = useState<Contact[]>([]);
  // Whether the core's list has arrived once: until then the import would
  // match the file against no contact (and create those that exist again)
  // and the export would write an empty file.
  const [listed, setListed] = useState(false);
  const [archived, setArchived] = useState<Contact[]>([]);
  const [bin, setBin] = useState(false);
  const [search, setSearch] = useState('');
  const [sort, setSort] = useState<{ key: SortKey; dir: 1 | -1 }>({ key: 'name', dir: 1 });
  const [form, setForm] = useState<{ original: Contact; edited: Contact; isNew: boolean } | null>(null);
  const [settle, setSettle] = useState<{ contact: Contact; kind: 'collect' | 'payout'; amount: string; error: string; send: (amount: number) => Promise<CreditOutcome> } | null>(null);
  const [statement, setStatement] = useState<{ contact: Contact; data: Statement | null } | null>(null);
  const [transfer, setTransfer] = useState<{ preview: ImportPreview | null } | null>(null);
  const sending = useRef(false);
  // A core without contacts: its sentence, once, in place of the list.
  const [unavailable, setUnavailable] = useState<string | null>(null);
  const { money: moneyText, currency } = useMoney();

  const setParty = (p: Party) => {
    setPartyState(p);
    preferences.write(SCREEN, 'party', p);
  };

  const reload = useCallback(async () => {
    try {
      const list = await callCore<Contact[]>('get_contacts');
      setContacts(Array.isArray(list) ? list : []);
      setListed(true);
    } catch (e) {
      const sentence = unavailableSentence(e);
      if (sentence) setUnavailable(sentence);
      else toast({ title: t('ct.loadFailed'), description: errorText(e), variant: 'destructive' });
    }
    callCore<Contact[]>('archived_contacts_list').then(
      (a) => setArchived(Array.isArray(a) ? a.filter((c) => c.type !== 'supplier') : []),
      () => setArchived([]),
    );
  }, [toast, t]);

  useEffect(() => {
    void reload();
  }, [reload]);

  const rows = useMemo(() => {
    const base = bin ? archived : contacts.filter((c) => c.type === party);
    const found = base.filter((c) => contactMatches(c, search));
    const value = (c: Contact) => c[sort.key];
    return [...found].sort((a, b) => {
      const va = value(a);
      const vb = value(b);
      const ea = va === '' || va === null || va === undefined;
      const eb = vb === '' || vb === null || vb === undefined;
      if (ea !== eb) return ea ? 1 : -1;
      if (typeof va === 'number' && typeof vb === 'number') return (va - vb) * sort.dir;
      return String(va).localeCompare(String(vb)) * sort.dir;
    });
  }, [contacts, archived, bin, party, search, sort]);

  const mayRefund = !currentUser || getPermissions(currentUser).canProcessRefund;

  const saveForm = async () => {
    if (!form) return;
    if (!form.edited.name.trim()) {
      toast({ title: t('ct.nameRequired'), variant: 'destructive' });
      return;
    }
    // A figure that does not read as a number is refused, not saved as 0
    // (a credit limit of 0 means no limit at all).
    const unreadable = unreadableField(form.edited);
    if (unreadable) {
      toast({ title: t('ct.notNumber', { field: t(unreadable, { currency }) }), variant: 'destructive' });
      return;
    }
    try {
      await storeContact(form.edited, form.isNew ? undefined : form.original);
      toast({ title: t(form.isNew ? 'ct.added' : 'ct.updated') });
      setForm(null);
      await reload();
    } catch (e) {
      toast({ title: t('ct.refused'), description: errorText(e), variant: 'destructive' });
    }
  };

  const remove = async (c: Contact) => {
    try {
      await callCore('delete_contact', { id: c.id });
      toast({ title: t('ct.deleted') });
      await reload();
    } catch (e) {
      toast({ title: t('ct.refused'), description: errorText(e), variant: 'destructive' });
    }
  };

  const restore = async (c: Contact) => {
    try {
      await callCore('archived_contact_restore', { id: c.id });
      toast({ title: t('ct.restored') });
      await reload();
    } catch (e) {
      toast({ title: t('ct.refused'), description: errorText(e), variant: 'destructive' });
    }
  };

  // One movement of cash per opening of the dialog: sent again after a lost
  // reply, its amount edited or not, the drawer moves once.
  const openSettle = (contact: Contact, kind: 'collect' | 'payout') => {
    let send: (amount: number) => Promise<CreditOutcome>;
    if (kind === 'collect') {
      const collect = debtSettlementOfOpening();
      send = (amount) => collect({ contactId: contact.id, amount, user: currentUser, registerId });
    } else {
      const payOut = creditPayoutOfOpening();
      send = (amount) => payOut(contact.id, amount, registerId);
    }
    setSettle({ contact, kind, amount: String(kind === 'collect' ? debtOf(contact) : creditOf(contact)), error: '', send });
  };

  const sendSettle = async () => {
    if (!settle || sending.current) return;
    const shown = settle.kind === 'collect' ? debtOf(settle.contact) : creditOf(settle.contact);
    const amount = settlementAmount(settle.amount, shown);
    if (amount === undefined) {
      setSettle({ ...settle, error: `${t('ct.settle.invalid')} — ${t('ct.settle.max', { amount: formats.amount(shown), currency })}` });
      toast({ title: t('ct.settle.invalid'), description: t('ct.settle.max', { amount: formats.amount(shown), currency }), variant: 'destructive' });
      return;
    }
    sending.current = true;
    try {
      // What the core booked: after a lost reply, the try it stored.
      const { movement } = await settle.send(amount);
      toast(
        settle.kind === 'collect'
          ? { title: t('ct.settle.done'), description: t('ct.settle.doneText', { amount: formats.amount(movement.amount), currency }) }
          : { title: t('ct.payout.done'), description: t('ct.payout.doneText', { amount: formats.amount(movement.amount), currency }) },
      );
      setSettle(null);
      await reload();
    } catch (e) {
      const text = errorText(e);
      toast({
        title: t('ct.settle.failed'),
        description: settle.kind === 'payout' && text.includes('autorisation') ? t('ct.payout.noRight') : text,
        variant: 'destructive',
      });
    } finally {
      sending.current = false;
    }
  };

  const openStatement = async (c: Contact) => {
    setStatement({ contact: c, data: null });
    try {
      const data = await callCore<Statement>('customer_statement_get', { customerId: c.id });
      setStatement({ contact: c, data });
    } catch (e) {
      setStatement(null);
      toast({ title: t('ct.refused'), description: errorText(e), variant: 'destructive' });
    }
  };

  const exportStatement = async () => {
    if (!statement?.data) return;
    const { contact, data } = statement;
    const title = t('ct.statement.title', { name: contact.name });
    await saveWorkbook(statementFileName(contact.name), {
      title,
      sheets: [
        {
          name: title,
          title,
          subtitle: `Solde d'ouverture ${formats.amount(data.openingBalance)} · Solde dû ${formats.amount(statementDue(data))} · En retard ${formats.amount(data.overdueTotal)}`,
          columns: [
            { key: 'date', header: 'Date', kind: 'datetime', width: 19 },
            { key: 'type', header: 'Type', width: 18 },
            { key: 'reference', header: 'Référence', width: 20 },
            { key: 'label', header: 'Libellé', width: 38 },
            { key: 'due', header: 'Échéance', kind: 'date', width: 16 },
            { key: 'debit', header: 'Débit', kind: 'currency', width: 18, total: 'sum' },
            { key: 'credit', header: 'Crédit', kind: 'currency', width: 18, total: 'sum' },
            { key: 'balance', header: 'Solde', kind: 'currency', width: 18 },
            { key: 'outstanding', header: 'Reste dû', kind: 'currency', width: 18 },
          ],
          rows: data.entries.map((e) => ({
            date: e.timestamp,
            type: t(`ct.kind.${e.kind}`),
            reference: entryReference(e),
            label: e.label,
            due: e.dueDate ?? '',
            debit: e.debit,
            credit: e.credit,
            balance: e.balance,
            outstanding: e.outstanding,
          })),
        },
      ],
    });
  };

  const printStatement = () => {
    if (!statement?.data) return;
    const { contact, data } = statement;
    const money = (n: number) => escapeHtml(moneyText(n));
    const rows = data.entries
      .map(
        (e) =>
          `<tr${e.overdue ? ' class="late"' : ''}><td>${escapeHtml(formatDateTime(new Date(e.timestamp), language))}</td><td>${escapeHtml(
            t(`ct.kind.${e.kind}`),
          )}</td><td>${escapeHtml(entryReference(e))}</td><td>${escapeHtml(formatBusinessDate(e.dueDate ?? '', language))}</td><td>${money(e.debit)}</td><td>${money(
            e.credit,
          )}</td><td>${money(e.balance)}</td><td>${money(e.outstanding)}</td></tr>`,
      )
      .join('');
    // In the window's language, right to left in Arabic.
    const { lang, dir } = documentAttributes(language);
    printHtml(`<!doctype html><html lang="${lang}"${dir ? ` dir="${dir}"` : ''}><head><meta charset="utf-8"><title>${escapeHtml(t('ct.statement.title', { name: contact.name }))}</title>
<style>@page { size: landscape; margin: 10mm; } body { font: 11px Arial, sans-serif; } table { width: 100%; border-collapse: collapse; }
td, th { border-bottom: 1px solid #ccc; padding: 3px; } .late { color: #b91c1c; }</style></head><body>
<h1>${escapeHtml(t('ct.statement.title', { name: contact.name }))}</h1>
<p>${escapeHtml(t('ct.statement.opening'))} ${money(data.openingBalance)} · ${escapeHtml(t('ct.statement.due'))} ${money(statementDue(data))}</p>
<table><thead><tr>${[...STATEMENT_COLUMNS, 'outstanding' as const].map((c) => `<th>${escapeHtml(t(`ct.statement.col.${c}`))}</th>`).join('')}</tr></thead><tbody>${rows}</tbody></table></body></html>`);
  };

  const exportCsv = async () => {
    if (!listed) return;
    const list = contacts.filter((c) => c.type === party);
    await saveFile(exportFileName(localDay()), contactsCsv(list));
  };

  const runImport = async () => {
    if (!transfer?.preview || !listed) return;
    let created = 0;
    let updated = 0;
    try {
      // The contacts as the core holds them now: the rows' fields are laid
      // over them, not over the list as the screen read it.
      const now = await callCore<Contact[]>('get_contacts');
      const stored = new Map((Array.isArray(now) ? now : []).map((c) => [c.id, c] as const));
      const writes = importWrites(transfer.preview.valid, contacts.filter((c) => c.type !== 'supplier'), stored);
      for (const { contact, created: made } of writes) {
        await callCore('upsert_contact', { contact });
        if (made) created += 1;
        else updated += 1;
      }
      toast({ title: t('ct.import.done'), description: t('ct.import.doneText', { created, updated }) });
      setTransfer(null);
    } catch (e) {
      toast({ title: t('ct.import.failed'), description: errorText(e), variant: 'destructive' });
    }
    await reload();
  };

  const header = (key: SortKey, label: string, right = false) => (
    <th className={right ? 'right' : undefined} aria-sort={sort.key === key ? (sort.dir === 1 ? 'ascending' : 'descending') : undefined}>
      <button type="button" className="head-button" onClick={() => setSort((s) => ({ key, dir: s.key === key ? (-s.dir as 1 | -1) : 1 }))}>
        {label}
      </button>
    </th>
  );

  return (
    <div className="contacts-screen" data-testid="contacts-screen">
      <header className="purchases-header">
        <h1>{t('ct.title')}</h1>
        <span className="muted small">{t('ct.subtitle')}</span>
      </header>
      {unavailable && (
        <p className="muted" data-testid="contacts-unavailable">
          {unavailable}
        </p>
      )}
      <div className="contacts-toolbar">
        <div className="tabs" role="tablist">
          {(['client', 'reseller'] as const).map((p) => (
            <button
              key={p}
              type="button"
              role="tab"
              aria-selected={!bin && party === p}
              onClick={() => {
                setBin(false);
                setParty(p);
              }}
            >
              {t(`ct.party.${p}`)}
            </button>
          ))}
          <button type="button" role="tab" aria-selected={bin} onClick={() => setBin(true)}>
            {t('ct.bin', { count: archived.length })}
          </button>
        </div>
        <input className="grow" aria-label={t('ct.search')} placeholder={t('ct.search')} value={search} onChange={(e) => setSearch(e.target.value)} />
        <button type="button" onClick={() => setTransfer({ preview: null })}>
          {t('ct.transfer')}
        </button>
        <button type="button" className="primary" data-tour="contacts.new" onClick={() => { const c = newContact(party); setForm({ original: c, edited: c, isNew: true }); }}>
          {t(party === 'client' ? 'ct.new.client' : 'ct.new.reseller')}
        </button>
      </div>
      <div className="table-scroll">
        <table className="contacts-table" data-testid="contacts-table" data-tour="contacts.list">
          <thead>
            <tr>
              {header('name', t('ct.name'))}
              {header('phone', t('ct.phone'))}
              {header('email', t('ct.email'))}
              {header('balance', `${t('ct.balance')} (${currency})`, true)}
              <th className="right">{t('ct.credit')}</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {rows.map((c) => {
              const available = availableCredit(c);
              return (
                <tr key={c.id} data-contact-id={c.id} onDoubleClick={() => !bin && setForm({ original: c, edited: { ...c }, isNew: false })}>
                  <td>{c.name}</td>
                  <td>{c.phone}</td>
                  <td>{c.email}</td>
                  <td className="right" data-col="balance">
                    {formats.amount(c.balance)}
                  </td>
                  <td className="right">
                    {available === undefined ? t('ct.noLimit') : `${formats.amount(available)} / ${formats.amount(c.creditLimit)} ${currency}`}
                    <span className="muted small"> · {c.paymentTermsDays > 0 ? t('ct.days', { count: c.paymentTermsDays }) : t('ct.cash')}</span>
                  </td>
                  <td className="row-buttons">
                    {bin ? (
                      <button type="button" onClick={() => void restore(c)}>
                        {t('ct.restore')}
                      </button>
                    ) : (
                      <>
                        {c.balance < 0 && (
                          <button type="button" onClick={() => openSettle(c, 'collect')}>
                            {t('ct.collect')}
                          </button>
                        )}
                        {c.balance > 0 && mayRefund && (
                          <button type="button" onClick={() => openSettle(c, 'payout')}>
                            {t('ct.payout')}
                          </button>
                        )}
                        <button type="button" onClick={() => void openStatement(c)}>
                          {t('ct.statement')}
                        </button>
                        <button type="button" onClick={() => setForm({ original: c, edited: { ...c }, isNew: false })}>
                          {t('pu.edit')}
                        </button>
                        <button type="button" onClick={() => void remove(c)}>
                          {t('pu.delete')}
                        </button>
                      </>
                    )}
                  </td>
                </tr>
              );
            })}
          </tbody>
          <tfoot>
            <tr>
              <td colSpan={6}>
                {t(bin ? 'ct.footer.bin' : party === 'reseller' ? 'ct.footer.reseller' : 'ct.footer', { count: rows.length })}
              </td>
            </tr>
          </tfoot>
        </table>
      </div>

      {form && (
        <ModalDialog
          title={form.isNew ? t(party === 'client' ? 'ct.new.client' : 'ct.new.reseller') : t('ct.edit')}
          className="contact-form"
          onClose={() => setForm(null)}
          testId="contact-form"
          tour="contacts.form"
        >
          {(['name', 'phone', 'email', 'address', 'notes'] as const).map((k) => (
            <label key={k}>
              {t(`ct.${k}`)}
              <input value={form.edited[k] ?? ''} onChange={(e) => setForm({ ...form, edited: { ...form.edited, [k]: e.target.value } })} />
            </label>
          ))}
          {form.isNew && (
            <label>
              {t('ct.openingBalance', { currency })}
              <input inputMode="decimal" defaultValue="0" onChange={(e) => setForm({ ...form, edited: { ...form.edited, balance: typedNumber(e.target.value) } })} />
              <span className="muted small">{t('ct.openingBalance.help')}</span>
            </label>
          )}
          <label>
            {t('ct.creditLimit', { currency })}
            <input
              inputMode="decimal"
              defaultValue={String(form.edited.creditLimit)}
              onChange={(e) => setForm({ ...form, edited: { ...form.edited, creditLimit: typedNumber(e.target.value) } })}
            />
            <span className="muted small">{t('ct.creditLimit.help')}</span>
          </label>
          <label>
            {t('ct.terms')}
            <input
              inputMode="numeric"
              defaultValue={String(form.edited.paymentTermsDays)}
              onChange={(e) => setForm({ ...form, edited: { ...form.edited, paymentTermsDays: e.target.value.trim() === '' ? 0 : Math.trunc(typedNumber(e.target.value)) } })}
            />
          </label>
          <label>
            {t('ct.vat')}
            <input
              inputMode="decimal"
              placeholder={t('ct.vat.placeholder')}
              defaultValue={form.edited.vatRate === null || form.edited.vatRate === undefined ? '' : String(form.edited.vatRate)}
              onChange={(e) => setForm({ ...form, edited: { ...form.edited, vatRate: e.target.value.trim() === '' ? null : typedNumber(e.target.value.replace(/%\s*$/, '')) } })}
            />
          </label>
          <div className="dialog-buttons">
            <button type="button" onClick={() => setForm(null)}>
              {t('pu.cancel')}
            </button>
            <button type="button" className="primary" onClick={() => void saveForm()}>
              {t('pu.save')}
            </button>
          </div>
        </ModalDialog>
      )}

      {settle && (
        <ModalDialog title={t(settle.kind === 'collect' ? 'ct.settle.title' : 'ct.payout.title')} className="settle-dialog" onClose={() => setSettle(null)} testId="settle-dialog">
          <p>
            {settle.kind === 'collect'
              ? t('ct.settle.owed', { amount: formats.amount(debtOf(settle.contact)), currency })
              : t('ct.payout.owed', { amount: formats.amount(creditOf(settle.contact)), currency })}
          </p>
          <label>
            {t(settle.kind === 'collect' ? 'ct.settle.received' : 'ct.payout.given')}
            <input inputMode="decimal" value={settle.amount} onChange={(e) => setSettle({ ...settle, amount: e.target.value, error: '' })} />
          </label>
          {settle.error && (
            <p className="error small" role="alert">
              {settle.error}
            </p>
          )}
          <p className="muted small">{t(settle.kind === 'collect' ? 'ct.settle.help' : 'ct.payout.help')}</p>
          <div className="dialog-buttons">
            <button type="button" onClick={() => setSettle(null)}>
              {t('pu.cancel')}
            </button>
            <button type="button" className="primary" onClick={() => void sendSettle()}>
              {t(settle.kind === 'collect' ? 'ct.collect' : 'ct.payout')}
            </button>
          </div>
        </ModalDialog>
      )}

      {statement && (
        <ModalDialog title={t('ct.statement.title', { name: statement.contact.name })} className="statement-dialog" onClose={() => setStatement(null)} testId="statement-dialog">
          {!statement.data ? (
            <p>{t('ct.statement.loading')}</p>
          ) : (
            <>
              <p>
                {t('ct.statement.opening')} {formats.amount(statement.data.openingBalance)} · {t('ct.statement.due')}{' '}
                {formats.amount(statementDue(statement.data))} · {t('ct.statement.available')}{' '}
                {statement.data.availableCredit === null ? t('ct.noLimit') : formats.amount(statement.data.availableCredit)}
              </p>
              <h3>{t('ct.statement.ages')}</h3>
              <table className="contacts-table" data-testid="statement-ages">
                <thead>
                  <tr>
                    {AGES.map((k) => (
                      <th key={k} className="right">
                        {t(`ct.statement.age.${k}`)}
                      </th>
                    ))}
                  </tr>
                </thead>
                <tbody>
                  <tr>
                    {AGES.map((k) => (
                      <td key={k} className="right">
                        {formats.amount(statement.data?.[k] ?? 0)}
                      </td>
                    ))}
                  </tr>
                </tbody>
              </table>
              {statement.data.entries.length === 0 ? (
                <p className="muted">{t('ct.statement.empty')}</p>
              ) : (
                <table className="contacts-table" data-testid="statement-entries">
                  <thead>
                    <tr>
                      {STATEMENT_COLUMNS.map((c) => (
                        <th key={c} className={['debit', 'credit', 'balance'].includes(c) ? 'right' : undefined}>
                          {t(`ct.statement.col.${c}`)}
                        </th>
                      ))}
                    </tr>
                  </thead>
                  <tbody>
                    {statement.data.entries.map((e) => (
                      <tr key={e.id}>
                        <td>{formatBusinessDate(instantDay(e.timestamp), language)}</td>
                        <td>{t(`ct.kind.${e.kind}`)}</td>
                        <td>{entryReference(e)}</td>
                        <td>
                          {formatBusinessDate(e.dueDate ?? '', language)}
                          {e.overdue ? ` · ${t('ct.statement.late')}` : ''}
                        </td>
                        <td className="right">{formats.amount(e.debit)}</td>
                        <td className="right">{formats.amount(e.credit)}</td>
                        <td className="right">{formats.amount(e.balance)}</td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              )}
            </>
          )}
          <div className="dialog-buttons">
            <button type="button" disabled={!statement.data} onClick={() => void exportStatement()}>
              Excel
            </button>
            <button type="button" disabled={!statement.data} onClick={printStatement}>
              {t('ct.print')}
            </button>
            <button type="button" onClick={() => setStatement(null)}>
              {t('pu.close')}
            </button>
          </div>
        </ModalDialog>
      )}

      {transfer && (
        <ModalDialog title={t('ct.transfer')} className="transfer-dialog" onClose={() => setTransfer(null)} testId="transfer-dialog">
          {!listed && (
            <p className="muted" role="status" data-testid="transfer-waiting">
              {t('ct.transfer.waiting')}
            </p>
          )}
          <button type="button" disabled={!listed} onClick={() => void exportCsv()}>
            {t('ct.export')}
          </button>
          <p className="muted small">{t('ct.export.help')}</p>
          <label>
            {t('ct.import')}
            <input
              type="file"
              accept=".csv,text/csv"
              onChange={async (e) => {
                const file = e.target.files?.[0];
                if (file) setTransfer({ preview: previewImport(await file.text()) });
              }}
            />
          </label>
          {transfer.preview && (
            <>
              {transfer.preview.notUtf8 && (
                <p role="alert" data-testid="import-not-utf8">
                  {t('ct.import.notUtf8')}
                </p>
              )}
              <p data-testid="import-preview">
                {t('ct.import.preview', { count: transfer.preview.valid.length })}
                {transfer.preview.skipped.length > 0 ? ` · ${t('ct.import.skipped', { count: transfer.preview.skipped.length })}` : ''}
              </p>
              <ul className="small">
                {transfer.preview.skipped.map((s) => (
                  <li key={s.line}>
                    {s.line} : {s.reason}
                  </li>
                ))}
              </ul>
              <button type="button" className="primary" disabled={!listed || transfer.preview.valid.length === 0} onClick={() => void runImport()}>
                {t('ct.import.run', { count: transfer.preview.valid.length })}
              </button>
            </>
          )}
        </ModalDialog>
      )}
    </div>
  );
}
