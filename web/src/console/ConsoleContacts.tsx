// The console contacts: tiles, chips by kind, a searchable list moved with
// the arrows, and an inspector to edit a contact or settle a customer's debt
// in cash at this till. The rules and writes are the contacts screen's.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { callCore } from '../data/commands';
import { subscribeLive } from '../data/live_relay';
import { failureMessage } from '../data/refusal';
import { contactMatches, newContact, debtOf, settlementAmount, type Contact } from '../contacts/contact_rules';
import { debtSettlementOfOpening, storeContact } from '../contacts/contact_writes';
import { readAmount } from '../purchases/purchase_rules';
import { boundRegisterId } from '../purchases/purchase_data';
import { useT } from '../i18n/LanguageProvider';
import { useRegisterBinding } from '../shell/RegisterBindingProvider';
import { useToast } from '../shell/Toasts';
import { useUserStore } from '../signin/UserStoreProvider';
import { useMoney } from '../till/TillDialog';
import { Keycap, SmallCaps } from './ConsoleChrome';
import { ResizablePane } from './ConsolePane';
import { moveSelection, PANES } from './console_panes';
import { isConsoleKey } from './console_modules';
import './console.css';

type Chip = 'all' | 'client' | 'supplier' | 'reseller' | 'debt';
const CHIPS: Chip[] = ['all', 'client', 'supplier', 'reseller', 'debt'];
const owes = (c: Contact) => c.type !== 'supplier' && c.balance < -0.004;
const inChip = (c: Contact, chip: Chip) => (chip === 'all' ? true : chip === 'debt' ? owes(c) : c.type === chip);

interface Sheet {
  original?: Contact;
  edited: Contact;
  opening: string;
  error: string;
  confirmDelete: boolean;
  settle: string;
  settleError: string;
  /** The sheet's one payment, until it is booked; the next is another. */
  collect: ReturnType<typeof debtSettlementOfOpening>;
}

const isField = (el: EventTarget | null) =>
  el instanceof HTMLElement && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT' || el.isContentEditable);

export default function ConsoleContacts() {
  const { t, dir } = useT();
  const { amount, currency } = useMoney();
  const toast = useToast();
  const { currentUser } = useUserStore();
  const { binding } = useRegisterBinding();
  const registerId = boundRegisterId(binding);
  const [contacts, setContacts] = useState<Contact[]>([]);
  const [chip, setChip] = useState<Chip>('all');
  const [search, setSearch] = useState('');
  const [selected, setSelected] = useState(-1);
  const [sheet, setSheet] = useState<Sheet | null>(null);
  const busy = useRef(false);
  const searchRef = useRef<HTMLInputElement>(null);
  const nameRef = useRef<HTMLInputElement>(null);

  const reload = useCallback(async () => {
    try {
      const list = await callCore<Contact[]>('get_contacts');
      setContacts(Array.isArray(list) ? list : []);
    } catch (e) {
      toast({ title: t('cs.readFailed'), description: failureMessage(e), variant: 'destructive' });
    }
  }, [toast, t]);
  useEffect(() => {
    void reload();
    return subscribeLive(['contacts'], () => void reload());
  }, [reload]);

  const counts = useMemo(() => Object.fromEntries(CHIPS.map((c) => [c, contacts.filter((x) => inChip(x, c)).length])) as Record<Chip, number>, [contacts]);
  const rows = useMemo(
    () => contacts.filter((c) => inChip(c, chip) && contactMatches(c, search.trim())).sort((a, b) => a.name.localeCompare(b.name)),
    [contacts, chip, search],
  );
  const debtors = contacts.filter(owes);
  const totalDebt = debtors.reduce((s, c) => s + debtOf(c), 0);

  const openSheet = (c: Contact | undefined) => {
    setSheet({ original: c, edited: c ? { ...c } : newContact('client'), opening: '', error: '', confirmDelete: false, settle: '', settleError: '', collect: debtSettlementOfOpening() });
    window.setTimeout(() => nameRef.current?.focus(), 0);
  };

  const save = async () => {
    if (!sheet || busy.current) return;
    if (!sheet.edited.name.trim()) {
      setSheet({ ...sheet, error: t('cs.ct.nameRequired') });
      return;
    }
    let edited = sheet.edited;
    if (!sheet.original && sheet.opening.trim() !== '') {
      const opening = readAmount(sheet.opening);
      if (!Number.isFinite(opening)) {
        setSheet({ ...sheet, error: t('ct.settle.invalid') });
        return;
      }
      // A supplier's opening figure is what the shop owes it, stored below
      // zero as the supplier screen stores it, whatever sign was typed.
      edited = { ...edited, balance: edited.type === 'supplier' ? -Math.abs(opening) : opening };
    }
    busy.current = true;
    try {
      await storeContact(edited, sheet.original);
      toast({ title: t(sheet.original ? 'cs.ct.saved' : 'cs.ct.created') });
      setSheet(null);
      await reload();
    } catch (e) {
      setSheet({ ...sheet, error: failureMessage(e) });
    } finally {
      busy.current = false;
    }
  };

  const remove = async () => {
    if (!sheet?.original || busy.current) return;
    if (!sheet.confirmDelete) {
      setSheet({ ...sheet, confirmDelete: true });
      return;
    }
    busy.current = true;
    try {
      await callCore('delete_contact', { id: sheet.original.id });
      toast({ title: t('ct.deleted') });
      setSheet(null);
      await reload();
    } catch (e) {
      setSheet({ ...sheet, error: failureMessage(e) });
    } finally {
      busy.current = false;
    }
  };

  const collect = async () => {
    if (!sheet?.original || busy.current) return;
    const owed = debtOf(sheet.original);
    const value = settlementAmount(sheet.settle, owed);
    if (value === undefined) {
      setSheet({ ...sheet, settleError: `${t('ct.settle.invalid')} — ${t('ct.settle.max', { amount: amount(owed), currency })}` });
      return;
    }
    busy.current = true;
    try {
      const { movement } = await sheet.collect({ contactId: sheet.original.id, amount: value, user: currentUser, registerId });
      toast({ title: t('ct.settle.done'), description: t('ct.settle.doneText', { amount: amount(movement.amount), currency }) });
      const list = await callCore<Contact[]>('get_contacts');
      setContacts(list);
      const fresh = list.find((c) => c.id === sheet.original!.id);
      setSheet(fresh ? { ...sheet, original: fresh, edited: { ...sheet.edited, balance: fresh.balance }, settle: '', settleError: '', collect: debtSettlementOfOpening() } : null);
    } catch (e) {
      setSheet({ ...sheet, settleError: failureMessage(e) });
    } finally {
      busy.current = false;
    }
  };

  const latest = useRef({ rows, selected, sheet, save, openSheet });
  latest.current = { rows, selected, sheet, save, openSheet };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const now = latest.current;
      if (e.key === 'Enter' && e.ctrlKey) {
        if (now.sheet) {
          e.preventDefault();
          void now.save();
        }
        return;
      }
      if (e.key === 'Escape') {
        if (isField(e.target)) (e.target as HTMLElement).blur();
        else if (now.sheet) setSheet(null);
        else return;
        e.preventDefault();
        return;
      }
      if (!isConsoleKey(e)) return;
      if (e.key === 'n') {
        e.preventDefault();
        now.openSheet(undefined);
      } else if (e.key === '/') {
        e.preventDefault();
        searchRef.current?.focus();
      } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        setSelected((s) => moveSelection(s, e.key === 'ArrowDown' ? 1 : -1, now.rows.length));
      } else if ((e.key === 'Enter' || e.key === 'f') && now.rows[now.selected]) {
        e.preventDefault();
        now.openSheet(now.rows[now.selected]);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const typeLabel = (c: Contact) => t(`cs.ct.type.${c.type}`);
  const edit = (patch: Partial<Contact>) => sheet && setSheet({ ...sheet, edited: { ...sheet.edited, ...patch }, error: '' });

  return (
    <section className="console-screen console-split" dir={dir} data-screen="console-contacts">
      <div className="console-list">
        <div className="console-tiles">
          {[
            ['customers', t('cs.ct.tile.customers'), String(contacts.filter((c) => c.type === 'client').length)],
            ['suppliers', t('cs.ct.tile.suppliers'), String(counts.supplier)],
            ['credits', t('cs.ct.tile.credits'), String(debtors.length)],
            ['debts', t('cs.ct.tile.debts'), amount(totalDebt)],
          ].map(([id, label, value]) => (
            <article key={id} className="console-tile" data-tile={id}>
              <SmallCaps>{label}</SmallCaps>
              <strong className="console-figure" data-testid="console-tile-value">{value}</strong>
            </article>
          ))}
        </div>
        <div className="console-toolbar">
          <div className="console-chips" role="group">
            {CHIPS.map((c) => (
              <button key={c} type="button" className={`console-chip${chip === c ? ' active' : ''}`} aria-pressed={chip === c} onClick={() => { setChip(c); setSelected(-1); }}>
                {t(`cs.ct.chip.${c}`, { count: counts[c] })}
              </button>
            ))}
          </div>
          <input ref={searchRef} type="search" placeholder={t('cs.search')} aria-label={t('cs.search')} value={search} onChange={(e) => { setSearch(e.target.value); setSelected(-1); }} />
          <button type="button" onClick={() => openSheet(undefined)}>
            {t('cs.ct.new')} <Keycap>n</Keycap>
          </button>
        </div>
        <table className="console-table" data-testid="console-contacts">
          <thead>
            <tr>
              <th>{t('cs.ct.col.name')}</th>
              <th>{t('cs.ct.col.type')}</th>
              <th>{t('cs.col.phone')}</th>
              <th className="num">{t('cs.ct.col.balance')}</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((c, i) => (
              <tr key={c.id} className={i === selected ? 'selected' : undefined} aria-selected={i === selected} data-contact-id={c.id} onClick={() => setSelected(i)} onDoubleClick={() => openSheet(c)}>
                <td>{c.name}</td>
                <td>{typeLabel(c)}</td>
                <td dir="ltr">{c.phone}</td>
                <td className={`num${c.balance < -0.004 ? ' destructive' : ''}`}>{amount(c.balance)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {sheet && (
        <ResizablePane pane={PANES.contacts} label={t(sheet.original ? 'cs.ct.sheet' : 'cs.ct.newSheet')} testId="console-contact-sheet">
          <SmallCaps>{t(sheet.original ? 'cs.ct.sheet' : 'cs.ct.newSheet')}</SmallCaps>
          <label>
            {t('cs.ct.name')}
            <input ref={nameRef} value={sheet.edited.name} onChange={(e) => edit({ name: e.target.value })} />
          </label>
          <label>
            {t('cs.ct.col.type')}
            <select value={sheet.edited.type} onChange={(e) => edit({ type: e.target.value as Contact['type'] })}>
              <option value="client">{t('cs.ct.kind.client')}</option>
              <option value="reseller">{t('cs.ct.kind.reseller')}</option>
              <option value="supplier">{t('cs.ct.kind.supplier')}</option>
            </select>
          </label>
          <label>
            {t('cs.col.phone')}
            <input value={sheet.edited.phone} onChange={(e) => edit({ phone: e.target.value })} dir="ltr" />
          </label>
          <label>
            {t('cs.ct.email')}
            <input value={sheet.edited.email} onChange={(e) => edit({ email: e.target.value })} dir="ltr" />
          </label>
          <label>
            {t('cs.ct.address')}
            <input value={sheet.edited.address} onChange={(e) => edit({ address: e.target.value })} />
          </label>
          <label>
            {t('cs.ct.notes')}
            <textarea value={sheet.edited.notes} onChange={(e) => edit({ notes: e.target.value })} rows={2} />
          </label>
          {!sheet.original && (
            <label>
              {t('cs.ct.opening', { currency })}
              <input inputMode="decimal" value={sheet.opening} onChange={(e) => setSheet({ ...sheet, opening: e.target.value, error: '' })} />
              <span className="muted">{t(sheet.edited.type === 'supplier' ? 'cs.ct.openingHintSupplier' : 'cs.ct.openingHint')}</span>
            </label>
          )}
          {sheet.error && <p className="console-error" role="alert">{sheet.error}</p>}
          <div className="console-actions">
            <button type="button" className="primary" onClick={() => void save()}>
              {t('cs.save')} <Keycap>Ctrl ⏎</Keycap>
            </button>
            {sheet.original && (
              <button type="button" className="destructive" onClick={() => void remove()}>
                {t(sheet.confirmDelete ? 'cs.confirmDelete' : 'cs.delete')}
              </button>
            )}
            <button type="button" onClick={() => setSheet(null)}>
              {t('cs.close')} <Keycap>Esc</Keycap>
            </button>
          </div>
          {sheet.original && owes(sheet.original) && (
            <div className="console-panel" data-testid="console-settle">
              <SmallCaps>{t('cs.ct.settle')}</SmallCaps>
              <p className="muted">{t('cs.ct.settleHint')}</p>
              <p>{t('ct.settle.owed', { amount: amount(debtOf(sheet.original)), currency })}</p>
              <label>
                {t('ct.settle.received')}
                <input
                  inputMode="decimal"
                  value={sheet.settle}
                  onChange={(e) => setSheet({ ...sheet, settle: e.target.value, settleError: '' })}
                  onKeyDown={(e) => {
                    if (e.key === 'Enter' && !e.ctrlKey) {
                      e.preventDefault();
                      void collect();
                    }
                  }}
                />
              </label>
              {sheet.settleError && <p className="console-error" role="alert">{sheet.settleError}</p>}
              <button type="button" onClick={() => void collect()}>
                {t('cs.ct.collect')}
              </button>
            </div>
          )}
        </ResizablePane>
      )}
    </section>
  );
}
