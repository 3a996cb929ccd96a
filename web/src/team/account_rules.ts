// The account form's rules: what a save needs and what it sends.
import { DEFAULT_PERMISSIONS, type Permissions } from '../shell/permissions';

export interface AccountDraft {
  name: string;
  role: 'manager' | 'cashier';
  passkey: string;
  permissions: Permissions;
  /** Also creates the employee file: the key must then hold 4 characters or more. */
  withFile: boolean;
}

export const newAccountDraft = (): AccountDraft => ({ name: '', role: 'cashier', passkey: '', permissions: { ...DEFAULT_PERMISSIONS }, withFile: false });

/** Why a new account cannot be saved, or null. */
export function accountRefusal(d: AccountDraft, isNew: boolean): 'team.form.required' | 'team.form.shortKey' | null {
  if (d.name.trim() === '' || (isNew && d.passkey.trim() === '')) return 'team.form.required';
  if (isNew && d.withFile && d.passkey.trim().length < 4) return 'team.form.shortKey';
  return null;
}

/** What `users_create` receives: permissions only for a cashier. */
export function newAccountPayload(d: AccountDraft) {
  return { name: d.name.trim(), role: d.role, passkey: d.passkey.trim(), permissions: d.role === 'cashier' ? d.permissions : null, photoData: '' };
}
