// The team screen (`/management/users`): the sign-in accounts of the shop,
// created, archived and restored here. The staff files, presence and pay
// come from commands later versions bring; until then their section says so
// and the accounts stay usable.
import { useEffect, useState } from 'react';
import { callCore } from '../data/commands';
import { failureMessage } from '../data/refusal';
import { useT } from '../i18n/LanguageProvider';
import { useUserStore } from '../signin/UserStoreProvider';
import { accountRefusal, newAccountDraft, newAccountPayload, type AccountDraft } from './account_rules';
import '../cash/cash.css';

export default function UsersScreen() {
  const { t, dir } = useT();
  const store = useUserStore();
  const [staffError, setStaffError] = useState<string | null>(null);
  const [draft, setDraft] = useState<AccountDraft | null>(null);
  const [message, setMessage] = useState<{ title: string; text?: string; bad: boolean } | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    void store.refreshProfiles();
    callCore('team_overview').then(
      () => setStaffError(null),
      (failure) => setStaffError(failureMessage(failure)),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const save = async () => {
    if (!draft || busy) return;
    const refused = accountRefusal(draft, true);
    if (refused) {
      setMessage({ title: t('team.form.requiredTitle'), text: t(refused), bad: true });
      return;
    }
    setBusy(true);
    try {
      await store.addProfile(newAccountPayload(draft));
      setDraft(null);
      setMessage({ title: t('team.created'), bad: false });
    } catch (failure) {
      setMessage({ title: t('team.saveFailed'), text: failureMessage(failure), bad: true });
      // The typed key never stays on screen after an attempt.
      setDraft((d) => (d ? { ...d, passkey: '' } : d));
    } finally {
      setBusy(false);
    }
  };

  const setActive = async (id: string, active: boolean) => {
    if (busy) return;
    setBusy(true);
    try {
      await store.updateProfile(id, { active });
      setMessage({ title: t(active ? 'team.restored' : 'team.archived'), bad: false });
    } catch (failure) {
      setMessage({ title: t('team.saveFailed'), text: failureMessage(failure), bad: true });
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="screen treasury" dir={dir} data-screen="team">
      <h1>{t('dock.users')}</h1>
      {message && (
        <p className={message.bad ? 'destructive' : 'success'} role={message.bad ? 'alert' : 'status'} data-testid="team-message">
          <strong>{message.title}</strong>
          {message.text && ` ${message.text}`}
        </p>
      )}
      <h2>{t('team.staff')}</h2>
      {staffError ? (
        <p className="muted" data-testid="team-staff-error">
          {staffError}
        </p>
      ) : (
        <p className="muted">{t('team.staffEmpty')}</p>
      )}
      <h2>{t('team.accounts')}</h2>
      <button type="button" className="primary" onClick={() => setDraft(newAccountDraft())}>
        {t('team.addAccess')}
      </button>
      <table className="treasury-table">
        <tbody>
          {store.profiles.map((p) => {
            const active = (p as { active?: boolean }).active !== false;
            return (
              <tr key={p.id} data-testid="team-account">
                <td>{p.name}</td>
                <td>{t(p.role === 'manager' ? 'team.role.manager' : 'team.role.cashier')}</td>
                <td>{active ? '' : t('team.archivedBadge')}</td>
                <td>
                  <button type="button" disabled={busy || (active && !store.canDeleteProfile(p.id).allowed)} onClick={() => void setActive(p.id, !active)}>
                    {t(active ? 'team.archive' : 'team.restore')}
                  </button>
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
      {draft && (
        <div className="treasury-confirm" data-testid="account-form">
          <h2>{t('team.form.new')}</h2>
          <label>
            {t('team.form.name')}
            <input value={draft.name} onChange={(e) => setDraft({ ...draft, name: e.target.value })} />
          </label>
          <label>
            {t('team.form.role')}
            <select value={draft.role} onChange={(e) => setDraft({ ...draft, role: e.target.value === 'manager' ? 'manager' : 'cashier' })}>
              <option value="cashier">{t('team.role.cashier')}</option>
              <option value="manager">{t('team.role.manager')}</option>
            </select>
          </label>
          <label>
            {t('team.form.key')}
            <input type="password" autoComplete="new-password" value={draft.passkey} onChange={(e) => setDraft({ ...draft, passkey: e.target.value })} />
          </label>
          <div className="dialog-buttons">
            <button type="button" onClick={() => setDraft(null)}>
              {t('common.cancel')}
            </button>
            <button type="button" className="primary" disabled={busy} onClick={() => void save()}>
              {t('team.form.save')}
            </button>
          </div>
        </div>
      )}
    </section>
  );
}
