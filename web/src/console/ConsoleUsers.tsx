// The console users (managers only): the accounts with a search, a sheet
// with the permission switches saved one by one, a new key, deactivation,
// and the creation of an account. The account rules are the team screen's.
import { useEffect, useMemo, useRef, useState } from 'react';
import { newId } from '../data/new_id';
import { failureMessage } from '../data/refusal';
import { isRequestReused } from '../data/write_once';
import { useT } from '../i18n/LanguageProvider';
import { getPermissions, type Account, type PermissionKey } from '../shell/permissions';
import { useToast } from '../shell/Toasts';
import { useUserStore } from '../signin/UserStoreProvider';
import { newAccountDraft, newAccountPayload } from '../team/account_rules';
import { Keycap, SmallCaps } from './ConsoleChrome';
import { isConsoleKey } from './console_modules';
import { moveSelection } from './console_panes';
import { deactivationRefusal, keyRefusal, USER_SWITCH_GROUPS } from './console_users_rules';
import './console.css';

const isField = (el: EventTarget | null) =>
  el instanceof HTMLElement && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT' || el.isContentEditable);

export default function ConsoleUsers() {
  const { t, dir } = useT();
  const toast = useToast();
  const store = useUserStore();
  const [search, setSearch] = useState('');
  const [selected, setSelected] = useState(-1);
  const [openId, setOpenId] = useState<string | null>(null);
  const [creating, setCreating] = useState<{ name: string; key: string; role: 'cashier' | 'manager'; error: string; requestId: string } | null>(null);
  const [newKey, setNewKey] = useState('');
  const [keyError, setKeyError] = useState('');
  const busy = useRef(false);
  const nameRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    void store.refreshProfiles();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const rows = useMemo(() => {
    const s = search.trim().toLocaleLowerCase();
    return [...store.profiles]
      .filter((p) => !s || p.name.toLocaleLowerCase().includes(s) || String(p.badgeCode ?? '').toLocaleLowerCase().includes(s))
      .sort((a, b) => Number(b.active) - Number(a.active) || a.name.localeCompare(b.name));
  }, [store.profiles, search]);
  const open = store.profiles.find((p) => p.id === openId) ?? null;

  const fail = (title: string, e?: unknown, text?: string) =>
    toast({ title, description: text ?? (e === undefined ? undefined : failureMessage(e)), variant: 'destructive' });

  const startCreating = () => {
    setOpenId(null);
    setCreating({ name: '', key: '', role: 'cashier', error: '', requestId: newId('account') });
    window.setTimeout(() => nameRef.current?.focus(), 0);
  };

  const create = async () => {
    if (!creating || busy.current) return;
    const refused = keyRefusal(creating.key);
    if (!creating.name.trim()) {
      setCreating({ ...creating, error: t('cs.us.needs') });
      return;
    }
    if (refused) {
      setCreating({ ...creating, error: `${t('cs.us.shortKey')} — ${t('cs.us.min4')}` });
      fail(t('cs.us.shortKey'), undefined, t('cs.us.min4'));
      return;
    }
    busy.current = true;
    try {
      const draft = { ...newAccountDraft(), name: creating.name, role: creating.role, passkey: creating.key };
      // Sent again after a lost reply, the same opening's id answers the account made.
      const made = await store.addProfile(newAccountPayload(draft), creating.requestId);
      toast({ title: t('cs.us.created') });
      setCreating(null);
      setOpenId(made.id);
    } catch (e) {
      // An earlier try of this opening was stored with its answer lost and
      // the form changed since: the account is made.
      if (isRequestReused(e)) {
        toast({ title: t('cs.us.created') });
        setCreating(null);
        void store.refreshProfiles();
        return;
      }
      setCreating((c) => (c ? { ...c, key: '' } : c));
      fail(t('cs.us.createFailed'), e);
    } finally {
      busy.current = false;
    }
  };

  const toggle = async (account: Account, flag: PermissionKey) => {
    if (account.role === 'manager' || busy.current) return;
    const permissions = { ...getPermissions(account), [flag]: !getPermissions(account)[flag] };
    busy.current = true;
    try {
      await store.updateProfile(account.id, { permissions });
    } catch (e) {
      fail(t('cs.us.permFailed'), e);
    } finally {
      busy.current = false;
    }
  };

  const changeKey = async (account: Account) => {
    if (busy.current) return;
    if (keyRefusal(newKey)) {
      setKeyError(`${t('cs.us.shortKey')} — ${t('cs.us.min4')}`);
      fail(t('cs.us.shortKey'), undefined, t('cs.us.min4'));
      return;
    }
    busy.current = true;
    try {
      await store.updateProfile(account.id, { passkey: newKey.trim() });
      toast({ title: t('cs.us.keyChanged') });
      setKeyError('');
    } catch (e) {
      fail(t('cs.us.keyRefused'), e);
    } finally {
      setNewKey('');
      busy.current = false;
    }
  };

  const setActive = async (account: Account, active: boolean) => {
    if (busy.current) return;
    if (!active) {
      const refused = deactivationRefusal(account, store.currentUser?.id, store.canDeleteProfile(account.id));
      if (refused === 'self') return fail(t('cs.us.impossible'), undefined, t('cs.us.notSelf'));
      if (refused) return fail(t('cs.us.deactivateRefused'), undefined, refused.warning);
    }
    busy.current = true;
    try {
      await store.updateProfile(account.id, { active });
      toast({ title: t(active ? 'cs.us.reactivated' : 'cs.us.deactivated') });
    } catch (e) {
      fail(t('cs.us.deactivateRefused'), e);
    } finally {
      busy.current = false;
    }
  };

  const latest = useRef({ rows, selected, openId, creating });
  latest.current = { rows, selected, openId, creating };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const now = latest.current;
      if (e.key === 'Escape') {
        if (isField(e.target)) (e.target as HTMLElement).blur();
        else if (now.creating) setCreating(null);
        else if (now.openId) setOpenId(null);
        else return;
        e.preventDefault();
        return;
      }
      if (!isConsoleKey(e)) return;
      if (e.key === 'n') {
        e.preventDefault();
        startCreating();
      } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        setSelected((s) => moveSelection(s, e.key === 'ArrowDown' ? 1 : -1, now.rows.length));
      } else if (e.key === 'Enter' && now.rows[now.selected]) {
        e.preventDefault();
        const id = now.rows[now.selected].id;
        setCreating(null);
        setOpenId((o) => (o === id ? null : id));
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  return (
    <section className="console-screen console-split" dir={dir} data-screen="console-users">
      <div className="console-list">
        <div className="console-toolbar">
          <input type="search" placeholder={t('cs.us.search')} aria-label={t('cs.us.search')} value={search} onChange={(e) => { setSearch(e.target.value); setSelected(-1); }} />
          <button type="button" onClick={startCreating}>
            {t('cs.us.new')} <Keycap>n</Keycap>
          </button>
        </div>
        <table className="console-table" data-testid="console-users">
          <thead>
            <tr>
              <th>{t('cs.ct.col.name')}</th>
              <th>{t('cs.us.role')}</th>
              <th>{t('cs.us.state')}</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((p, i) => (
              <tr key={p.id} className={i === selected ? 'selected' : undefined} aria-selected={i === selected} data-user-id={p.id}
                onClick={() => { setSelected(i); setCreating(null); setOpenId(p.id); }}>
                <td>{p.name}</td>
                <td>{t(p.role === 'manager' ? 'cs.us.manager' : 'cs.us.cashier')}</td>
                <td>{t(p.active ? 'cs.us.active' : 'cs.us.inactive')}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {creating && (
        <aside className="console-inspector" style={{ width: 340 }} data-testid="console-user-new" aria-label={t('cs.us.new')}>
          <SmallCaps>{t('cs.us.new')}</SmallCaps>
          <p className="muted">{t('cs.us.needs')}</p>
          <label>
            {t('cs.ct.col.name')}
            <input ref={nameRef} value={creating.name} onChange={(e) => setCreating({ ...creating, name: e.target.value, error: '' })} />
          </label>
          <label>
            {t('cs.us.key')}
            <input type="password" autoComplete="new-password" value={creating.key} onChange={(e) => setCreating({ ...creating, key: e.target.value, error: '' })}
              onKeyDown={(e) => e.key === 'Enter' && void create()} />
          </label>
          <label>
            {t('cs.us.role')}
            <select value={creating.role} onChange={(e) => setCreating({ ...creating, role: e.target.value === 'manager' ? 'manager' : 'cashier' })}>
              <option value="cashier">{t('cs.us.cashier')}</option>
              <option value="manager">{t('cs.us.manager')}</option>
            </select>
          </label>
          {creating.error && <p className="console-error" role="alert">{creating.error}</p>}
          <div className="console-actions">
            <button type="button" className="primary" onClick={() => void create()}>{t('cs.us.create')}</button>
            <button type="button" onClick={() => setCreating(null)}>{t('cs.close')} <Keycap>Esc</Keycap></button>
          </div>
        </aside>
      )}
      {open && !creating && (
        <aside className="console-inspector" style={{ width: 360 }} data-testid="console-user-sheet" aria-label={open.name}>
          <SmallCaps>{open.name}</SmallCaps>
          <p className="muted">{t(open.role === 'manager' ? 'cs.us.managerAll' : 'cs.us.cashier')}</p>
          {USER_SWITCH_GROUPS.map((g) => (
            <fieldset key={g.key} className="console-switches">
              <legend>{t(`cs.us.group.${g.key}`)}</legend>
              {g.flags.map((flag) => (
                <label key={flag} className="console-switch">
                  <input type="checkbox" role="switch" checked={getPermissions(open)[flag]} disabled={open.role === 'manager'} onChange={() => void toggle(open, flag)} />
                  {t(`team.perm.${flag}`)}
                </label>
              ))}
            </fieldset>
          ))}
          <label>
            {t('cs.us.newKey')}
            <input type="password" autoComplete="new-password" value={newKey} onChange={(e) => { setNewKey(e.target.value); setKeyError(''); }}
              onKeyDown={(e) => e.key === 'Enter' && void changeKey(open)} />
          </label>
          {keyError && <p className="console-error" role="alert">{keyError}</p>}
          <div className="console-actions">
            <button type="button" onClick={() => void changeKey(open)}>{t('cs.us.changeKey')}</button>
            {open.active ? (
              <button type="button" className="destructive" onClick={() => void setActive(open, false)}>{t('cs.us.deactivate')}</button>
            ) : (
              <button type="button" onClick={() => void setActive(open, true)}>{t('cs.us.reactivate')}</button>
            )}
            <button type="button" onClick={() => setOpenId(null)}>{t('cs.close')} <Keycap>Esc</Keycap></button>
          </div>
        </aside>
      )}
    </section>
  );
}
