// The account form ("Nouveau profil" / "Modifier le profil") with its
// permission boxes, and the employee form ("Fiche employé").
import type { ReactNode } from 'react';
import { useT } from '../i18n/LanguageProvider';
import type { Account } from '../shell/permissions';
import { PERMISSION_GROUPS, readPhoto, type AccountDraft, type EmployeeDraft, type FileDraft, type PayBasis } from './account_rules';

function PhotoField({ value, onChange, onRefused }: { value: string; onChange: (v: string) => void; onRefused: (text: string) => void }) {
  const { t } = useT();
  return (
    <label>
      {t('team.form.photo')}
      {value !== '' && <img src={value} alt="" width={40} height={40} />}
      <input
        type="file"
        accept="image/*"
        onChange={(e) => {
          const file = e.target.files?.[0];
          e.target.value = '';
          if (file) readPhoto(file).then(onChange, () => onRefused(t('team.photoMax')));
        }}
      />
    </label>
  );
}

function FileFields({ file, onChange, pay = true }: { file: FileDraft; onChange: (f: FileDraft) => void; pay?: boolean }) {
  const { t } = useT();
  const set = (p: Partial<FileDraft>) => onChange({ ...file, ...p });
  const forced = file.payBasis === 'daily' || file.payBasis === 'hourly';
  return (
    <>
      <label>
        {t('team.file.jobTitle')}
        <input value={file.jobTitle} onChange={(e) => set({ jobTitle: e.target.value })} />
      </label>
      <label data-tour="employees.form.dates">
        {t('team.file.start')}
        <input type="date" value={file.employmentStart} onChange={(e) => set({ employmentStart: e.target.value })} />
      </label>
      {pay && (
        <>
          <label data-tour="employees.form.pay">
            {t('team.file.payBasis')}
            <select value={file.payBasis} onChange={(e) => set({ payBasis: e.target.value as PayBasis })}>
              {(['monthly', 'daily', 'hourly', 'decided'] as const).map((b) => (
                <option key={b} value={b}>
                  {t(`team.pay.${b}`)}
                </option>
              ))}
            </select>
          </label>
          <label>
            {t(file.payBasis === 'decided' ? 'team.file.usual' : 'team.file.rate')}
            <input inputMode="decimal" value={file.baseRate} onChange={(e) => set({ baseRate: e.target.value })} />
          </label>
          <label data-tour="employees.form.track">
            <input type="checkbox" checked={file.trackArrivals || forced} disabled={forced} onChange={(e) => set({ trackArrivals: e.target.checked })} />
            {t('team.file.track')}
          </label>
        </>
      )}
    </>
  );
}

function Dialog({ title, testId, tour, children, busy, onCancel, onSave }: { title: string; testId: string; tour: string; children: ReactNode; busy: boolean; onCancel: () => void; onSave: () => void }) {
  const { t } = useT();
  return (
    <div className="treasury-confirm" data-testid={testId} data-tour={tour} role="dialog" aria-label={title}>
      <h2>{title}</h2>
      <div className="treasury-form">{children}</div>
      <div className="dialog-buttons">
        <button type="button" onClick={onCancel}>
          {t('common.cancel')}
        </button>
        <button type="button" className="primary" disabled={busy} onClick={onSave}>
          {t('team.form.save')}
        </button>
      </div>
    </div>
  );
}

export function AccountForm(props: { draft: AccountDraft; busy: boolean; onChange: (d: AccountDraft) => void; onCancel: () => void; onSave: () => void; onPhotoRefused: (text: string) => void }) {
  const { t } = useT();
  const { draft, onChange } = props;
  const isNew = draft.id === null;
  return (
    <Dialog title={t(isNew ? 'team.form.new' : 'team.form.edit')} testId="account-form" tour="users.form" busy={props.busy} onCancel={props.onCancel} onSave={props.onSave}>
      <label>
        {t('team.form.name')}
        <input value={draft.name} onChange={(e) => onChange({ ...draft, name: e.target.value })} />
      </label>
      <PhotoField value={draft.photoData} onChange={(photoData) => onChange({ ...draft, photoData })} onRefused={props.onPhotoRefused} />
      <label>
        {t('team.form.role')}
        <select value={draft.role} onChange={(e) => onChange({ ...draft, role: e.target.value === 'manager' ? 'manager' : 'cashier' })}>
          <option value="cashier">{t('team.role.cashier')}</option>
          <option value="manager">{t('team.role.manager')}</option>
        </select>
      </label>
      <label>
        {t('team.form.key')}
        <input
          type="password"
          autoComplete="new-password"
          placeholder={isNew ? undefined : t('team.form.keyUnchanged')}
          value={draft.passkey}
          onChange={(e) => onChange({ ...draft, passkey: e.target.value })}
        />
      </label>
      {isNew && (
        <label>
          <input type="checkbox" checked={draft.withFile} onChange={(e) => onChange({ ...draft, withFile: e.target.checked })} />
          {t('team.form.withFile')}
        </label>
      )}
      {isNew && draft.withFile && <FileFields file={draft.file} onChange={(file) => onChange({ ...draft, file })} />}
      {draft.role === 'cashier' && (
        <fieldset className="team-perms" data-testid="permission-boxes">
          <legend>{t('team.perms')}</legend>
          {PERMISSION_GROUPS.map((g) => (
            <fieldset key={g.key}>
              <legend>{t(`team.perms.${g.key}`)}</legend>
              {g.flags.map((flag) => (
                <label key={flag}>
                  <input
                    type="checkbox"
                    checked={draft.permissions[flag]}
                    onChange={(e) => onChange({ ...draft, permissions: { ...draft.permissions, [flag]: e.target.checked } })}
                  />
                  {t(`team.perm.${flag}`)}
                </label>
              ))}
            </fieldset>
          ))}
        </fieldset>
      )}
    </Dialog>
  );
}

export function EmployeeForm(props: {
  draft: EmployeeDraft;
  busy: boolean;
  accounts: Account[];
  onChange: (d: EmployeeDraft) => void;
  onCancel: () => void;
  onSave: () => void;
  onPhotoRefused: (text: string) => void;
}) {
  const { t } = useT();
  const { draft, onChange } = props;
  const setFile = (p: Partial<FileDraft>) => onChange({ ...draft, file: { ...draft.file, ...p } });
  return (
    <Dialog title={t('team.fileForm')} testId="employee-form" tour="employees.form" busy={props.busy} onCancel={props.onCancel} onSave={props.onSave}>
      <PhotoField value={draft.photoData} onChange={(photoData) => onChange({ ...draft, photoData })} onRefused={props.onPhotoRefused} />
      <label>
        {t('team.file.number')}
        <input placeholder={t('team.file.automatic')} value={draft.number} onChange={(e) => onChange({ ...draft, number: e.target.value })} />
      </label>
      <label>
        {t('team.form.name')}
        <input value={draft.name} onChange={(e) => onChange({ ...draft, name: e.target.value })} />
      </label>
      <label data-tour="employees.form.link">
        {t('team.file.linked')}
        <select value={draft.linkedUserId ?? ''} disabled={draft.account !== null} onChange={(e) => onChange({ ...draft, linkedUserId: e.target.value || null })}>
          <option value="">{t('team.file.none')}</option>
          {props.accounts.map((a) => (
            <option key={a.id} value={a.id}>
              {a.name}
            </option>
          ))}
        </select>
      </label>
      {draft.linkedUserId === null && (
        <label>
          <input type="checkbox" checked={draft.account !== null} onChange={(e) => onChange({ ...draft, account: e.target.checked ? { role: 'cashier', passkey: '' } : null })} />
          {t('team.file.createAccount')}
        </label>
      )}
      {draft.account && (
        <>
          <label>
            {t('team.form.role')}
            <select value={draft.account.role} onChange={(e) => onChange({ ...draft, account: { ...draft.account!, role: e.target.value === 'manager' ? 'manager' : 'cashier' } })}>
              <option value="cashier">{t('team.role.cashier')}</option>
              <option value="manager">{t('team.role.manager')}</option>
            </select>
          </label>
          <label>
            {t('team.form.key')}
            <input type="password" autoComplete="new-password" value={draft.account.passkey} onChange={(e) => onChange({ ...draft, account: { ...draft.account!, passkey: e.target.value } })} />
          </label>
        </>
      )}
      <FileFields file={draft.file} onChange={(file) => onChange({ ...draft, file })} />
      <label>
        {t('team.file.end')}
        <input type="date" value={draft.file.employmentEnd} onChange={(e) => setFile({ employmentEnd: e.target.value })} />
      </label>
      <label>
        {t('team.file.expected')}
        <input type="time" value={draft.file.expectedArrival} onChange={(e) => setFile({ expectedArrival: e.target.value })} />
      </label>
      <label>
        {t('team.file.phone')}
        <input value={draft.file.phone} onChange={(e) => setFile({ phone: e.target.value })} />
      </label>
      <label>
        {t('team.file.address')}
        <input value={draft.file.address} onChange={(e) => setFile({ address: e.target.value })} />
      </label>
    </Dialog>
  );
}
