// The team screen (`/management/users`): the sign-in accounts of the shop,
// created, edited with their permissions, archived and restored here, the
// employee files, and the team board with each person's month.
import { useCallback, useEffect, useRef, useState } from 'react';
import { callCore } from '../data/commands';
import { newId } from '../data/new_id';
import { failureMessage } from '../data/refusal';
import { isRequestReused } from '../data/write_once';
import { useT } from '../i18n/LanguageProvider';
import { useViewer } from '../shell/Guards';
import type { Account } from '../shell/permissions';
import { useQuestions } from '../shell/QuestionDialog';
import { useUserStore } from '../signin/UserStoreProvider';
import { accountDraft, accountRefusal, employeeDraftOf, employeeRefusal, newAccountDraft, newFileDraft, saveAccount, saveEmployee as saveEmployeeFile, type AccountDraft, type EmployeeDraft, type EmployeeFile } from './account_rules';
import type { SheetActions } from './SheetSections';
import { AccountForm, EmployeeForm } from './forms';
import { TeamBoard } from './TeamBoard';
import { PayrollTab } from '../payroll/PayrollTab';
import type { TeamMember } from './team_rules';
import '../cash/cash.css';

type Member = Pick<TeamMember, 'employeeId' | 'name' | 'linkedUserId'>;
type Message = { title: string; text?: string; bad: boolean };

function localToday(): string {
  const d = new Date();
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

export default function UsersScreen() {
  const { t, dir } = useT();
  const store = useUserStore();
  const viewer = useViewer();
  const questions = useQuestions();
  const manager = viewer.openMode || viewer.account?.role === 'manager';
  const [staff, setStaff] = useState<{ state: 'loading' } | { state: 'failed'; error: string } | { state: 'unavailable'; sentence: string } | { state: 'ready'; members: Member[] }>({ state: 'loading' });
  const [draft, setDraft] = useState<AccountDraft | null>(null);
  const [employee, setEmployee] = useState<EmployeeDraft | null>(null);
  const [message, setMessage] = useState<Message | null>(null);
  const [busy, setBusy] = useState(false);
  // The pay tab is for managers and open mode only.
  const [tab, setTab] = useState<'team' | 'payroll'>('team');
  const shownTab = manager ? tab : 'team';

  // The board reads the overview; a reload is asked of it by its key, and
  // it tells back what it found (or why it could not).
  const [reloadKey, setReloadKey] = useState(0);
  const waiting = useRef<((ok: boolean) => void) | null>(null);
  const onLoaded = useCallback((members: TeamMember[] | null, error?: string, unavailable?: string) => {
    setStaff(members ? { state: 'ready', members } : unavailable ? { state: 'unavailable', sentence: unavailable } : { state: 'failed', error: error ?? '' });
    waiting.current?.(members !== null);
    waiting.current = null;
  }, []);
  const loadStaff = useCallback(
    () =>
      new Promise<boolean>((resolve) => {
        waiting.current = resolve;
        setReloadKey((k) => k + 1);
      }),
    [],
  );
  const notify = useCallback((title: string, text: string | undefined, bad: boolean) => setMessage({ title, text, bad }), []);

  useEffect(() => {
    void store.refreshProfiles();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const linked = new Set(staff.state === 'ready' ? staff.members.map((m) => m.linkedUserId).filter(Boolean) : []);
  const accountsWithoutFile = store.profiles.filter((p) => !linked.has(p.id));

  /** After a save: the lists again, or the note that they could not be read. */
  const reloadAfterSave = async (title: string) => {
    const [, staffOk] = await Promise.all([store.refreshProfiles().then(() => true, () => false), loadStaff()]);
    setMessage(staffOk || staff.state === 'failed' || staff.state === 'unavailable' ? { title, bad: false } : { title, text: t('team.savedNoReload'), bad: false });
  };

  const save = async () => {
    if (!draft || busy) return;
    const refused = accountRefusal(draft);
    if (refused) {
      setMessage({ title: t('team.form.requiredTitle'), text: t(refused), bad: true });
      return;
    }
    setBusy(true);
    try {
      const title = await saveAccount(draft, { addProfile: store.addProfile, updateProfile: store.updateProfile, invoke: (name, args) => callCore(name, args) });
      setDraft(null);
      await reloadAfterSave(t(title));
    } catch (failure) {
      // A try of this opening was stored with its answer lost and the form
      // changed since: the account is made.
      if (draft.id === null && draft.requestId && isRequestReused(failure)) {
        setDraft(null);
        await reloadAfterSave(t(draft.withFile ? 'team.createdLinked' : 'team.created'));
        return;
      }
      setMessage({ title: t('team.saveFailed'), text: failureMessage(failure), bad: true });
    } finally {
      // The typed key never stays on screen after an attempt.
      setDraft((d) => (d ? { ...d, passkey: '' } : d));
      setBusy(false);
    }
  };

  const saveEmployee = async () => {
    if (!employee || busy) return;
    const refused = employeeRefusal(employee.name, employee.file, employee.account);
    if (refused) {
      setMessage({ title: t('team.form.requiredTitle'), text: t(refused), bad: true });
      return;
    }
    setBusy(true);
    try {
      const title = await saveEmployeeFile(employee, (name, args) => callCore(name, args));
      setEmployee(null);
      await reloadAfterSave(t(title));
    } catch (failure) {
      setMessage({ title: t('team.saveFailed'), text: failureMessage(failure), bad: true });
      setEmployee((e) => (e && e.account ? { ...e, account: { ...e.account, passkey: '' } } : e));
    } finally {
      setBusy(false);
    }
  };

  const archive = async (p: Account) => {
    if (busy) return;
    const rule = store.canDeleteProfile(p.id);
    const ok = await questions.confirm({
      title: t('team.archiveAsk', { name: p.name }),
      description: rule.warning,
      confirmLabel: t('team.archive'),
      destructive: true,
    });
    if (!ok) return;
    setBusy(true);
    try {
      await store.updateProfile(p.id, { active: false });
      setMessage({ title: t('team.archived'), text: t('team.archivedText'), bad: false });
    } catch (failure) {
      setMessage({ title: t('team.saveFailed'), text: failureMessage(failure), bad: true });
    } finally {
      setBusy(false);
    }
  };

  const restore = async (id: string) => {
    if (busy) return;
    setBusy(true);
    try {
      await store.updateProfile(id, { active: true });
      setMessage({ title: t('team.restored'), bad: false });
    } catch (failure) {
      setMessage({ title: t('team.saveFailed'), text: failureMessage(failure), bad: true });
    } finally {
      setBusy(false);
    }
  };

  const newEmployee = (from?: Account): EmployeeDraft => ({
    id: '',
    active: true,
    number: '',
    name: from?.name ?? '',
    photoData: typeof from?.photoData === 'string' ? from.photoData : '',
    linkedUserId: from?.id ?? null,
    file: newFileDraft(localToday()),
    account: null,
    requestId: newId('employee'),
  });

  // What a person's sheet can open: the pay tab, the employee form on the
  // stored file, and the access of the linked account (given, edited,
  // withdrawn by archiving it, reopened by restoring it).
  const sheetActions: SheetActions = {
    onPayroll: () => setTab('payroll'),
    onEditFile: (file: EmployeeFile) => setEmployee(employeeDraftOf(file)),
    onGiveAccess: (file: EmployeeFile) => setEmployee({ ...employeeDraftOf(file), linkedUserId: null, account: { role: 'cashier', passkey: '' } }),
    onEditAccess: (account: Account) => setDraft(accountDraft(account)),
    onAccess: (account: Account, open: boolean) => void (open ? restore(account.id) : archive(account)),
  };

  return (
    <section className="screen treasury" dir={dir} data-screen="team">
      <h1>{t('dock.users')}</h1>
      {manager && (
        <div className="team-tabs" role="tablist">
          <button type="button" role="tab" aria-selected={shownTab === 'team'} data-tour="users.tab-team" onClick={() => setTab('team')}>
            {t('team.tab.team')}
            <span className="muted small"> {t('team.tab.teamHint')}</span>
          </button>
          <button type="button" role="tab" aria-selected={shownTab === 'payroll'} data-tour="users.tab-payroll" onClick={() => setTab('payroll')}>
            {t('team.tab.payroll')}
            <span className="muted small"> {t('team.tab.payrollHint')}</span>
          </button>
        </div>
      )}
      {message && (
        <p className={message.bad ? 'destructive' : 'success'} role={message.bad ? 'alert' : 'status'} data-testid="team-message">
          <strong>{message.title}</strong>
          {message.text && ` ${message.text}`}
        </p>
      )}
      {shownTab === 'payroll' && <PayrollTab notify={notify} />}
      <div hidden={shownTab !== 'team'}>
        <h2>{t('team.staff')}</h2>
        {staff.state === 'loading' && <p className="muted">{t('team.loading')}</p>}
        {staff.state === 'unavailable' && (
          <p className="muted" data-testid="team-unavailable">
            {staff.sentence}
          </p>
        )}
        {staff.state === 'failed' && (
          <div className="muted" data-testid="team-staff-error" role="alert">
            <strong>{t('team.loadFailed')}</strong>
            <p>{t('team.loadFailedText')}</p>
            <p data-testid="team-staff-cause">{staff.error}</p>
            <button type="button" onClick={() => void loadStaff()}>
              {t('team.retry')}
            </button>
          </div>
        )}
        <div hidden={staff.state !== 'ready'} data-tour="users.list">
          <TeamBoard manager={manager} notify={notify} onLoaded={onLoaded} reloadKey={reloadKey} accounts={manager ? store.profiles : []} actions={sheetActions} busy={busy} />
        </div>
        {manager && (
          <>
            <div className="dialog-buttons">
              <button type="button" className="primary" data-tour="users.add" onClick={() => setDraft({ ...newAccountDraft(localToday()), requestId: newId('account') })}>
                {t('team.addAccess')}
              </button>
              <button type="button" data-tour="employees.add" onClick={() => setEmployee(newEmployee())}>
                {t('team.addPerson')}
              </button>
            </div>
            <h2>{t('team.accounts')}</h2>
            <table className="treasury-table">
              <tbody>
                {accountsWithoutFile.map((p) => {
                  const active = p.active !== false;
                  return (
                    <tr key={p.id} data-testid="team-account">
                      <td>
                        {typeof p.photoData === 'string' && p.photoData !== '' && <img src={p.photoData} alt="" width={28} height={28} />}
                        {p.name}
                      </td>
                      <td>{t(p.role === 'manager' ? 'team.role.manager' : 'team.role.cashier')}</td>
                      <td>{active ? '' : t('team.archivedBadge')}</td>
                      <td>
                        <button type="button" disabled={busy} onClick={() => setEmployee(newEmployee(p))}>
                          {t('team.createFile')}
                        </button>
                        <button type="button" disabled={busy} onClick={() => setDraft(accountDraft(p))}>
                          {t('team.edit')}
                        </button>
                        {active ? (
                          <button type="button" disabled={busy || !store.canDeleteProfile(p.id).allowed} onClick={() => void archive(p)}>
                            {t('team.archive')}
                          </button>
                        ) : (
                          <button type="button" disabled={busy} onClick={() => void restore(p.id)}>
                            {t('team.restore')}
                          </button>
                        )}
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </>
        )}
        {draft && <AccountForm draft={draft} busy={busy} onChange={setDraft} onCancel={() => setDraft(null)} onSave={() => void save()} onPhotoRefused={(text) => setMessage({ title: t('team.photoTooBig'), text, bad: true })} />}
        {employee && (
          <EmployeeForm
            draft={employee}
            busy={busy}
            accounts={store.profiles.filter((p) => p.active !== false && !linked.has(p.id))}
            onChange={setEmployee}
            onCancel={() => setEmployee(null)}
            onSave={() => void saveEmployee()}
            onPhotoRefused={(text) => setMessage({ title: t('team.photoTooBig'), text, bad: true })}
          />
        )}
      </div>
    </section>
  );
}
