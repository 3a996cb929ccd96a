// The console till: the till's own state, pricing, payment, journal and
// drawer (the hooks of the standard till), presented as a command line,
// six carts, the lines, a payment panel armed by the payment key, the
// drawer and the session, and a status bar.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { readSettingsDoc } from '../data/runtime';
import { formatTime } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import { effectiveHotkeys } from '../settings/settings_doc';
import { managementRule } from '../shell/guards';
import { useRegisterBinding } from '../shell/RegisterBindingProvider';
import { useToast } from '../shell/Toasts';
import { useTillUser, useUserStore } from '../signin/UserStoreProvider';
import { hotKeys } from '../till/actions';
import { assignCustomer, selectLine, switchCart } from '../till/cart/carts';
import { CART_NUMBERS, type CartItem } from '../till/cart/cart_types';
import { UnreadStateBanner } from '../till/cart/UnreadStateBanner';
import { keyCombo, pickOfRow, readQuickKeyPages, readQuickKeys, rowLabel, rowPrice, searchList } from '../till/input';
import { useTillKeys } from '../till/register/keys';
import { SessionDialogs, sessionStart, useSignOut } from '../till/register/session';
import { TillDialogs } from '../till/register/TillDialogs';
import { useTillSession } from '../till/register/till_session';
import { useMoney } from '../till/TillDialog';
import { hasMultiplier, multiplierValue } from '../till/input/scanner';
import '../till/till.css';
import { ConsoleCartCustomer } from './ConsoleCartCustomer';
import { ConsoleHeader, ConsoleStatusBar, Keycap, SmallCaps } from './ConsoleChrome';
import { ResizablePane } from './ConsolePane';
import { PANES } from './console_panes';
import { useSessionTickets } from './useSessionTickets';
import { readCommandLine, readFloatText, sessionLength } from './console_till';
import './console.css';


/** Whether a key went to a field that takes typing (a text box, a list to choose from). */
function typedInField(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && (target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.tagName === 'SELECT' || target.isContentEditable);
}
export default function ConsoleRegister() {
  const { binding } = useRegisterBinding();
  const user = useTillUser();
  const registerId = String(binding?.registerId ?? binding?.id ?? '');
  if (!user || registerId === '') return null;
  return <ConsoleTill key={`${registerId}|${user.id}`} registerId={registerId} user={user} />;
}

// The session panel lists its latest tickets; the journal holds them all.
const SESSION_TICKETS_SHOWN = 8;

const lineTags = (l: CartItem) => [
  ...(l.quantity < 0 ? (['cs.till.tag.return'] as const) : []),
  ...(l.price === 0 && (l.originalPrice ?? 0) > 0 ? (['cs.till.tag.gift'] as const) : []),
  ...(l.price > 0 && (l.originalPrice ?? l.price) > l.price + 0.004 ? (['cs.till.tag.discount'] as const) : []),
];

/** The day's opening in place of the till: the counted float, never negative. */
function DayOpening({ onOpen }: { onOpen: (float: number) => Promise<void> }) {
  const { t } = useT();
  const { currency } = useMoney();
  const [text, setText] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const open = async () => {
    if (busy) return;
    const r = readFloatText(text);
    if ('error' in r) return setError(t(r.error === 'negative' ? 'cs.till.floatNegative' : 'cs.till.floatUnreadable'));
    setBusy(true);
    try {
      await onOpen(r.ok);
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className="console-panel console-day" data-testid="day-dialog">
      <SmallCaps>{t('cs.till.dayTitle')}</SmallCaps>
      <label>
        {t('cs.till.float', { currency })}
        <input autoFocus inputMode="decimal" value={text} onChange={(e) => { setText(e.target.value); setError(''); }}
          onKeyDown={(e) => e.key === 'Enter' && void open()} />
      </label>
      {error && <p className="console-error" role="alert">{error}</p>}
      <button type="button" className="primary" disabled={busy} onClick={() => void open()}>{t('till.day.open')}</button>
    </section>
  );
}

/** The day is open but this person has no session yet: starting it is one key. */
function SessionStart({ name, onStart }: { name: string; onStart: () => Promise<unknown> }) {
  const { t } = useT();
  const [busy, setBusy] = useState(false);
  const start = async () => {
    if (busy) return;
    setBusy(true);
    try {
      await onStart();
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className="console-panel console-day" data-testid="session-start">
      <SmallCaps>{t('cs.till.sessionTitle')}</SmallCaps>
      <p>
        {t('cs.till.sessionText')} <strong>{name}</strong>
      </p>
      <button type="button" className="primary" disabled={busy} onClick={() => void start()}>
        {t('cs.till.sessionStart')}
      </button>
    </section>
  );
}

function ConsoleTill({ registerId, user }: { registerId: string; user: { id: string; name: string; role: string } }) {
  const { t, dir, language, formats } = useT();
  const { amount, currency } = useMoney();
  const toast = useToast();
  const navigate = useNavigate();
  const store = useUserStore();
  const session = useTillSession({ registerId, user, hasCatalogue: false, lookupWhileLoading: false });
  const { permissions, owner, protocol, cash, carts, cart, customer, totals, dialog, setDialog, feeds, search, setSearch, codeMap, searchIndex, payment } = session;
  const { list, listById, sounds, lastUnknown, locked, setLocked, editing, regroupRef } = session;
  const { till, update } = carts;
  const settings = readSettingsDoc();
  const [, setCatalogueSeed] = useState<{ char: string; n: number } | null>(null);
  const quickKeys = useMemo(() => readQuickKeys(settings.quickKeys), [settings.quickKeys]);
  const quickPages = useMemo(() => readQuickKeyPages(settings.quickKeyPages), [settings.quickKeyPages]);
  const quickPage = quickPages[0]?.id ?? 'main';
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const tick = setInterval(() => setNow(new Date()), 1_000);
    return () => clearInterval(tick);
  }, []);
  // The payment key arms the cash payment here instead of opening the payment dialog.
  const custom = (settings.customHotkeys ?? {}) as Record<string, unknown>;
  const payKey = effectiveHotkeys(custom)['action.payment'] ?? '';
  const searchKey = effectiveHotkeys(custom)['action.search'] ?? 'F4';
  const keys = useMemo(() => hotKeys({ ...custom, 'action.payment': '' }), [JSON.stringify(custom)]);

  // ---- The command line and the armed payment (before the till's keys: these come first) ----
  const [line, setLine] = useState('');
  const [pick, setPick] = useState(0);
  const [armed, setArmed] = useState(false);
  const [showDrawer, setShowDrawer] = useState(false);
  const lineRef = useRef<HTMLInputElement>(null);
  const keyState = useRef({ armed, dialog, blocked: session.blocked, locked, lines: cart.lines.length, payKey, searchKey });
  keyState.current = { armed, dialog, blocked: session.blocked, locked, lines: cart.lines.length, payKey, searchKey };
  // A locked till does nothing with any key: an armed payment ends with the lock.
  useEffect(() => {
    if (locked) setArmed(false);
  }, [locked]);
  const payCash = useRef<() => void>(() => {});
  payCash.current = () => {
    setArmed(false);
    void payment.checkout({ method: 'cash' });
  };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const k = keyState.current;
      if (k.dialog || k.blocked || k.locked) return;
      const combo = keyCombo(e);
      if (k.armed && (e.key === 'Enter' || e.key === 'Escape')) {
        // Enter typed in a field (a command, a customer's name, a count) is
        // that field's: it ends the armed payment instead of paying.
        if (e.key === 'Enter' && typedInField(e.target)) {
          setArmed(false);
          return;
        }
        e.preventDefault();
        e.stopImmediatePropagation();
        if (e.key === 'Enter') payCash.current();
        else setArmed(false);
        return;
      }
      if (k.payKey && combo === k.payKey) {
        e.preventDefault();
        e.stopImmediatePropagation();
        if (k.lines > 0) setArmed(true);
        return;
      }
      if (combo === k.searchKey && e.target !== lineRef.current) {
        e.preventDefault();
        e.stopImmediatePropagation();
        lineRef.current?.focus();
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  const { scanned, picked, quickKey, saveQuickSetup, run, chooseLineEntry, multiplier } = useTillKeys(session, { quickKeys, quickPage, hotKeys: keys, setCatalogueSeed });
  void quickKey;
  void saveQuickSetup;

  // A letter typed at the till opens the command line with it.
  useEffect(() => {
    if (!search) return;
    setLine((l) => (document.activeElement === lineRef.current ? l : search.initial));
    setPick(0);
    lineRef.current?.focus();
  }, [search]);

  const commands = readCommandLine(line, permissions);
  const results = commands || line.trim() === '' ? [] : searchList(searchIndex, line, 'name');
  const closeLine = () => {
    setLine('');
    setSearch(null);
    setPick(0);
    lineRef.current?.blur();
  };
  const submitLine = () => {
    if (commands) {
      const chosen = commands.commands[Math.min(pick, commands.commands.length - 1)];
      closeLine();
      if (!chosen) return;
      const sel = cart.lines.find((l) => l.id === cart.selectedId);
      if (chosen.action === 'action.quantity' && commands.argument) {
        if (sel) setDialog({ kind: 'quantity', initial: commands.argument });
      } else if (chosen.action === 'action.prixLibre' && commands.argument) setDialog({ kind: 'freePrice', initial: commands.argument });
      else run(chosen.action);
      return;
    }
    const row = results[Math.min(pick, results.length - 1)];
    const text = line.trim();
    closeLine();
    if (row) picked(pickOfRow(row, codeMap));
    else if (text) void scanned(text);
  };

  const signOut = useSignOut();
  const disabled = session.blocked;
  const canSeeDrawer = permissions.canViewOwnExpectedCash;
  const canSeeSales = permissions.canViewOwnSessionSales;
  const started = protocol.session?.startTime;
  const own = useSessionTickets(registerId, protocol.session, canSeeSales);
  const units = cart.lines.reduce((s, l) => s + Math.abs(l.quantity), 0);
  const manager = user.role === 'manager';
  const viewer = { openMode: store.isOpenMode, account: store.currentUser };

  const payWith = (method: 'card' | 'credit') => {
    setArmed(false);
    if (method === 'credit' && !customer) {
      toast({ title: t('cs.till.creditNeedsCustomer'), variant: 'destructive' });
      setDialog({ kind: 'customer' });
      return;
    }
    void payment.checkout({ method });
  };

  return (
    <div className="console-layout console-till" dir={dir} data-screen="console-till" data-testid="till" data-blocked={disabled ? 'true' : 'false'}>
      <ConsoleHeader
        context={t('cs.till.context')}
        right={
          <>
            <span className="console-user">
              {user.name.toLocaleUpperCase()} · {t(manager ? 'cs.till.manager' : 'cs.till.cashier')}
            </span>
            <span className="console-num" data-testid="console-clock">{formatTime(now, language, { hour: '2-digit', minute: '2-digit', second: '2-digit' })}</span>
            {managementRule(viewer) && <button type="button" onClick={() => navigate('/management')}>{t('cs.till.management')}</button>}
            <button type="button" onClick={() => navigate('/settings', { state: { from: '/register' } })}>{t('cs.till.settings')}</button>
            <button type="button" onClick={signOut}>{t('cs.till.pause')}</button>
          </>
        }
      />
      <div className="console-body console-till-body">
        <main className="console-content console-screen">
          {protocol.dayDialogOpen && <DayOpening onOpen={protocol.openDay} />}
          {!protocol.dayDialogOpen && !protocol.loading && protocol.shift && !protocol.session && !protocol.handover && (
            <SessionStart name={user.name} onStart={() => protocol.ensureSession()} />
          )}
          <UnreadStateBanner unread={carts.unread} readAgain={carts.readAgain} />
          <div className="console-commandline">
            <input
              ref={lineRef}
              className="console-line"
              disabled={disabled}
              placeholder={t('cs.till.line')}
              aria-label={t('cs.till.line')}
              value={line}
              onChange={(e) => {
                setLine(e.target.value);
                setPick(0);
              }}
              onKeyDown={(e) => {
                const n = commands ? commands.commands.length : results.length;
                if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
                  e.preventDefault();
                  e.stopPropagation();
                  if (n > 0) setPick((p) => (p + (e.key === 'ArrowDown' ? 1 : n - 1)) % n);
                } else if (e.key === 'Enter') {
                  e.preventDefault();
                  e.stopPropagation();
                  submitLine();
                } else if (e.key === 'Escape') {
                  e.preventDefault();
                  e.stopPropagation();
                  closeLine();
                }
              }}
              onBlur={() => setSearch(null)}
            />
            <Keycap>{searchKey}</Keycap>
          </div>
          {commands && (
            <ul className="console-rows console-picks" role="listbox" data-testid="console-commands">
              {commands.commands.map((c, i) => (
                <li key={c.name} role="option" aria-selected={i === pick} className={i === pick ? 'selected' : undefined}>
                  /{c.name} <span className="muted">{t(`till.${c.action}`)}</span>
                </li>
              ))}
            </ul>
          )}
          {results.length > 0 && (
            <ul className="console-rows console-picks" role="listbox" data-testid="console-results">
              {results.map((r, i) => (
                <li key={`${r.product.id}-${i}`} role="option" aria-selected={i === pick} className={i === pick ? 'selected' : undefined} onMouseDown={(e) => { e.preventDefault(); setPick(i); }}>
                  {rowLabel(r)} <span className="console-num">{amount(rowPrice(r))}</span>
                </li>
              ))}
            </ul>
          )}
          <nav className="console-chips" aria-label={t('till.cartTabs')}>
            {CART_NUMBERS.map((n) => (
              <button key={n} type="button" className={`console-chip${n === till.active ? ' active' : ''}`} aria-pressed={n === till.active} data-testid={`cart-tab-${n}`} onClick={() => update((tl) => switchCart(tl, n))}>
                C{n} · {till.carts[n].lines.length}
              </button>
            ))}
          </nav>
          <ConsoleCartCustomer cart={till.active} customer={customer} disabled={disabled} onPick={(c) => update((tl) => assignCustomer(tl, tl.active, c))} />
          <table className="console-table" data-testid="console-lines">
            <tbody>
              {cart.lines.map((l) => (
                <tr key={l.id} data-testid="cart-line" className={l.id === cart.selectedId ? 'selected' : undefined} aria-selected={l.id === cart.selectedId} onClick={() => update((tl) => selectLine(tl, l.id))}>
                  <td>
                    {l.name}
                    {lineTags(l).map((tag) => (
                      <span key={tag} className="console-tag">{t(tag)}</span>
                    ))}
                  </td>
                  <td className="num">{formats.quantity(l.quantity)}</td>
                  <td className="num">{amount(l.price)}</td>
                  <td className="num">{amount(l.price * l.quantity)}</td>
                </tr>
              ))}
            </tbody>
          </table>
          <p className="muted">
            {t('cs.till.count', { count: cart.lines.length })} · {formats.quantity(units)}
            {totals.discountAmount > 0.004 && ` · ${t('cs.till.ticketDiscount', { amount: amount(totals.discountAmount) })}`}
          </p>
        </main>
        <ResizablePane pane={PANES.register} className="console-till-side" label={t('cs.till.side')}>
          <section className="console-panel" data-testid="console-pay">
            <span data-keep-clear="">
              <SmallCaps>{t('cs.till.toPay', { currency })}</SmallCaps>
            </span>
            <strong className="console-figure console-total" data-testid="console-total">{amount(totals.total)}</strong>
            <p>
              {t('cs.till.collect')} <Keycap>{payKey || '—'}</Keycap>
            </p>
            {armed && <p className="console-armed" role="status" data-testid="console-armed">{t('cs.till.armed')}</p>}
            <div className="console-actions">
              <button type="button" disabled={disabled || cart.lines.length === 0 || payment.paying} onClick={() => payCash.current()}>{t('cs.till.cash')}</button>
              <button type="button" disabled={disabled || cart.lines.length === 0 || payment.paying} onClick={() => payWith('card')}>{t('cs.till.card')}</button>
              <button type="button" disabled={disabled || cart.lines.length === 0 || payment.paying} onClick={() => payWith('credit')}>{t('cs.till.credit')}</button>
            </div>
          </section>
          <section className="console-panel" data-testid="console-drawer">
            <SmallCaps>{t('cs.till.drawer')}</SmallCaps>
            {canSeeDrawer ? (
              showDrawer ? (
                <strong className="console-figure">{amount(cash.balance)}</strong>
              ) : (
                <button type="button" onClick={() => setShowDrawer(true)}>{t('cs.till.seeDrawer')}</button>
              )
            ) : (
              <span data-testid="console-drawer-masked">{t('cs.till.masked')}</span>
            )}
          </section>
          <section className="console-panel" data-testid="console-session">
            <SmallCaps>{t('cs.till.session')}</SmallCaps>
            <p>{started ? `${sessionStart(started)} · ${sessionLength(now.getTime() - Date.parse(started))}` : '—'}</p>
            <p data-testid="console-session-sales">
              {!canSeeSales ? t('cs.till.salesMasked') : own.revenue === null ? '—' : `${amount(own.revenue)} ${currency}`}
            </p>
            {canSeeSales && own.tickets.length > 0 && (
              <ul className="console-rows console-session-tickets" data-testid="console-session-tickets">
                {own.tickets.slice(0, SESSION_TICKETS_SHOWN).map((s) => (
                  <li key={s.id}>
                    <span className="console-num">{formatTime(new Date(s.timestamp), language)}</span> #{s.id.slice(-6)}
                    <span className="console-num">{amount(s.total)}</span>
                  </li>
                ))}
              </ul>
            )}
          </section>
        </ResizablePane>
      </div>
      <ConsoleStatusBar
        cells={[
          ...(protocol.handover ? [t('cs.till.st.handover')] : []),
          t(protocol.session ? 'cs.till.st.drawerTaken' : 'cs.till.st.drawerNotTaken'),
          ...(protocol.shift ? [`${t('cs.till.st.float')} ${amount(protocol.shift.openingFloat ?? 0)}`] : [t('cs.till.st.dayNotOpen')]),
          `${t('cs.till.st.balance')} ${canSeeDrawer ? amount(cash.balance) : t('cs.till.masked')}`,
          canSeeSales ? t('cs.till.st.tickets', { count: own.tickets.length }) : t('cs.till.st.salesMasked'),
          ...(hasMultiplier(multiplier) ? [`${t('cs.till.st.entry')} ×${multiplierValue(multiplier)}`] : []),
        ]}
      />
      <SessionDialogs withDayDialog={false} user={user} registerId={registerId} protocol={protocol} cash={cash} permissions={permissions} setDialog={setDialog} signOut={signOut} />
      <TillDialogs
        user={user} owner={owner} protocol={protocol} carts={carts} cash={cash} permissions={permissions} dialog={dialog} setDialog={setDialog}
        totals={totals} selected={cart.lines.find((l) => l.id === cart.selectedId)} customer={customer} feeds={feeds} list={list} listById={listById}
        codeMap={codeMap} sounds={sounds} lastUnknown={lastUnknown} locked={locked} setLocked={setLocked} editing={editing} paying={payment}
        chooseLineEntry={chooseLineEntry} regroupRef={regroupRef} consoleStyle
      />
    </div>
  );
}
