// "Utilisateurs" (managers): the accounts, active ones first, managers
// before cashiers; a sheet to add or change one (never leaving the shop
// without an active manager) and the deletion of another's account. On a
// phone that follows a PC's mirror the accounts are the PC's, and every
// change is made there.
import { useState } from 'react';
import { ModalDialog } from '../../components/ModalDialog';
import { useT } from '../../i18n/LanguageProvider';
import type { Account } from '../../shell/permissions';
import { useToast } from '../../shell/Toasts';
import { useUserStore } from '../../signin/UserStoreProvider';
import { CASH_CONTROL_KEY, readCashControlMode } from '../../till/protocol/cash_control';
import { callCore } from '../../data/commands';
import { useLink } from '../link_state';
import { Field, PhonePage, Switch, useLoaded } from '../kit/ui';
import { writeAccount } from './accounts';
import { accountChange, newAccountBody, sheetProblem, sortAccounts, type AccountSheet, type SheetProblem } from './settings_rules';

const PROBLEMS: Record<SheetProblem, string> = {
  name: 'pset.required',
  code: 'pset.required',
  shortCode: 'pset.users.shortCode',
  lastManager: 'pset.users.lastManager',
};

export default function UsersPage() {
  const { t } = useT();
  const store = useUserStore();
  const link = useLink();
  const [sheet, setSheet] = useState<AccountSheet | null>(null);
  const [deleting, setDeleting] = useState<Account | null>(null);
  const [failure, setFailure] = useState<string | undefined>();
  const mode = useLoaded(async () => readCashControlMode(await callCore('settings_get', { key: CASH_CONTROL_KEY })), [], 'the cash control');
  const accounts = sortAccounts(store.profiles);
  const me = store.currentUser?.id;
  const activeCount = accounts.filter((a) => a.active !== false).length;

  const open = (a: Account | null) => {
    setFailure(undefined);
    setSheet(a ? { id: a.id, name: a.name, role: a.role === 'manager' ? 'manager' : 'cashier', code: '', active: a.active !== false } : { id: null, name: '', role: 'cashier', code: '', active: true });
  };

  return (
    <PhonePage
      title={t('phone.more.users')}
      parent="/m/plus"
      testId="users-page"
      actions={
        <button type="button" className="primary" onClick={() => open(null)}>
          {t('pset.users.new')}
        </button>
      }
    >
      {link && <p className="ps-note">{t('pset.users.onPc')}</p>}
      {store.isOpenMode && <p className="ps-note">{t('pset.users.openHint')}</p>}
      {activeCount > 1 && mode.data === 'off' && <p className="ps-note">{t('pset.users.cashHint')}</p>}
      {failure && (
        <p className="ps-error" role="alert">
          {failure}
        </p>
      )}
      <ul className="ps-list" data-testid="user-rows">
        {accounts.map((a) => (
          <li key={a.id}>
            <button type="button" onClick={() => open(a)}>
              <strong>{a.name}</strong>
              <small>
                {t(a.role === 'manager' ? 'pset.users.manager' : 'pset.users.cashier')}
                {a.id === me ? ` · ${t('pset.users.you')}` : ''}
                {a.active === false ? ` · ${t('pset.users.inactive')}` : ''}
              </small>
            </button>
          </li>
        ))}
      </ul>
      {sheet && (
        <UserSheet
          sheet={sheet}
          accounts={accounts}
          onClose={() => setSheet(null)}
          onDelete={(a) => {
            setSheet(null);
            if (a.id === me) setFailure(t('pset.users.notSelf'));
            else setDeleting(a);
          }}
        />
      )}
      {deleting && <DeleteSheet account={deleting} onClose={() => setDeleting(null)} onFailed={setFailure} />}
    </PhonePage>
  );
}

function UserSheet({ sheet: first, accounts, onClose, onDelete }: { sheet: AccountSheet; accounts: Account[]; onClose: () => void; onDelete: (a: Account) => void }) {
  const { t } = useT();
  const toast = useToast();
  const store = useUserStore();
  const link = useLink();
  const [sheet, setSheet] = useState(first);
  const [problem, setProblem] = useState<SheetProblem | undefined>();
  const [failure, setFailure] = useState<string | undefined>();
  const [busy, setBusy] = useState(false);
  const before = accounts.find((a) => a.id === sheet.id);
  const set = (change: Partial<AccountSheet>) => {
    setSheet({ ...sheet, ...change });
    setProblem(undefined);
    setFailure(undefined);
  };
  const save = async () => {
    const found = sheetProblem(sheet, accounts);
    if (found) return setProblem(found);
    setBusy(true);
    const failed = await writeAccount(
      sheet.id === null ? { kind: 'create', body: newAccountBody(sheet) } : { kind: 'update', id: sheet.id, patch: accountChange(sheet) },
      { store, link },
    );
    setBusy(false);
    if (failed) return setFailure(t(failed));
    toast({ title: t('pset.users.saved') });
    onClose();
  };
  const fieldError = (which: SheetProblem[]) => (problem && which.includes(problem) ? t(PROBLEMS[problem]) : undefined);
  return (
    <ModalDialog title={sheet.id === null ? t('pset.users.new') : t('pset.users.edit', { name: before?.name ?? sheet.name })} className="phone-sheet" onClose={onClose} testId="user-sheet">
      <div className="ps-sheet-form">
        <Field label={t('pset.users.name')} error={fieldError(['name'])}>
          <input value={sheet.name} onChange={(e) => set({ name: e.target.value })} />
        </Field>
        <div role="radiogroup" aria-label={t('pset.users.role')} className="ps-sheet-form">
          {(['cashier', 'manager'] as const).map((r) => (
            <button key={r} type="button" role="radio" aria-checked={sheet.role === r} className={sheet.role === r ? 'primary' : ''} onClick={() => set({ role: r })}>
              <strong>{t(r === 'manager' ? 'pset.users.manager' : 'pset.users.cashier')}</strong>
              <small style={{ display: 'block' }}>{t(r === 'manager' ? 'pset.users.managerHint' : 'pset.users.cashierHint')}</small>
            </button>
          ))}
        </div>
        <Field label={t(sheet.id === null ? 'pset.users.code' : 'pset.users.newCode')} error={fieldError(['code', 'shortCode'])}>
          <input type="password" inputMode="numeric" autoComplete="new-password" value={sheet.code} onChange={(e) => set({ code: e.target.value })} />
        </Field>
        {sheet.id !== null && <Switch label={t('pset.users.active')} hint={t('pset.users.activeHint')} checked={sheet.active} onChange={(on) => set({ active: on })} />}
        {problem === 'lastManager' && (
          <p className="ps-error" role="alert">
            {t(PROBLEMS.lastManager)}
          </p>
        )}
        {failure && (
          <p className="ps-error" role="alert">
            {failure}
          </p>
        )}
        <div className="dialog-buttons">
          {before && (
            <button type="button" className="ghost danger" onClick={() => onDelete(before)}>
              {t('pset.users.delete')}
            </button>
          )}
          <button type="button" onClick={onClose}>
            {t('ps.cancel')}
          </button>
          <button type="button" className="primary" disabled={busy} onClick={() => void save()}>
            {t('ps.save')}
          </button>
        </div>
      </div>
    </ModalDialog>
  );
}

function DeleteSheet({ account, onClose, onFailed }: { account: Account; onClose: () => void; onFailed: (text: string) => void }) {
  const { t } = useT();
  const toast = useToast();
  const store = useUserStore();
  const link = useLink();
  const [busy, setBusy] = useState(false);
  const remove = async () => {
    setBusy(true);
    const failed = await writeAccount({ kind: 'delete', id: account.id }, { store, link });
    setBusy(false);
    onClose();
    if (failed) onFailed(t(failed));
    else toast({ title: t('pset.users.deleted') });
  };
  return (
    <ModalDialog title={t('pset.users.deleteAsk', { name: account.name })} className="phone-sheet" onClose={onClose} testId="delete-user-sheet">
      <p>{t('pset.users.deleteText')}</p>
      <div className="dialog-buttons">
        <button type="button" onClick={onClose}>
          {t('ps.cancel')}
        </button>
        <button type="button" className="primary danger" disabled={busy} onClick={() => void remove()}>
          {t('pset.users.delete')}
        </button>
      </div>
    </ModalDialog>
  );
}
