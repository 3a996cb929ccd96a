// The account form's rules: the permission boxes a role starts from, what a
// save needs and what it sends, and the employee file that may go with it.
import { DEFAULT_PERMISSIONS, getPermissions, type Account, type PermissionKey, type Permissions } from '../shell/permissions';

export const MAX_PHOTO_BYTES = 2_000_000;

/** The cashier's permission boxes, in their four groups. */
export const PERMISSION_GROUPS: readonly { key: 'tabs' | 'till' | 'treasury' | 'duties'; flags: readonly PermissionKey[] }[] = [
  {
    key: 'tabs',
    flags: ['canViewProducts', 'canViewContacts', 'canViewCashHistory', 'canViewPurchases', 'canViewReports', 'canViewDashboard', 'canViewStoreInfo', 'canManageRepairs'],
  },
  { key: 'till', flags: ['canVoidTransaction', 'canApplyDiscount', 'canApplyGift', 'canUsePrixLibre', 'canViewSalesHistory', 'canProcessRefund'] },
  {
    key: 'treasury',
    flags: ['canViewOwnExpectedCash', 'canViewOwnSessionSales', 'canViewDayTreasury', 'canPerformCashIn', 'canPerformCashOut', 'canReverseExpense', 'canCloseShift', 'canCloseDay'],
  },
  { key: 'duties', flags: ['canRecoverHeldSales', 'canManageAttendance', 'canRestoreArchives', 'canManageDocumentSettings'] },
];

export type PayBasis = 'monthly' | 'daily' | 'hourly' | 'decided';

/** The employee fields the account form can create together with the account. */
export interface FileDraft {
  jobTitle: string;
  employmentStart: string;
  employmentEnd: string;
  payBasis: PayBasis;
  baseRate: string;
  trackArrivals: boolean;
  expectedArrival: string;
  phone: string;
  address: string;
}

export interface AccountDraft {
  /** The account edited, or null for a new one. */
  id: string | null;
  name: string;
  role: 'manager' | 'cashier';
  passkey: string;
  permissions: Permissions;
  photoData: string;
  /** Also creates the employee file: the key must then hold 4 characters or more. */
  withFile: boolean;
  file: FileDraft;
  /** The stored account as the form opened on it (its patch): a save sends only what changed from it. */
  shown?: Record<string, unknown>;
  /** A new account's one request, per opening of the form: saved again after a lost reply, it is the account made. */
  requestId?: string;
}

export const newFileDraft = (today = ''): FileDraft => ({
  jobTitle: '',
  employmentStart: today,
  employmentEnd: '',
  payBasis: 'monthly',
  baseRate: '0',
  trackArrivals: true,
  expectedArrival: '',
  phone: '',
  address: '',
});

export const newAccountDraft = (today = ''): AccountDraft => ({
  id: null,
  name: '',
  role: 'cashier',
  passkey: '',
  permissions: { ...DEFAULT_PERMISSIONS },
  photoData: '',
  withFile: false,
  file: newFileDraft(today),
});

/** An account in the form: a cashier's boxes as its flags over the defaults; a manager's as the defaults, should it become a cashier. */
export function accountDraft(a: Account): AccountDraft {
  const role = a.role === 'manager' ? 'manager' : 'cashier';
  const d: AccountDraft = {
    ...newAccountDraft(),
    id: a.id,
    name: a.name,
    role,
    permissions: role === 'cashier' ? getPermissions(a) : { ...DEFAULT_PERMISSIONS },
    photoData: typeof a.photoData === 'string' ? a.photoData : '',
  };
  return { ...d, shown: accountPatch(d) };
}

/** A file draft as the employee file the core stores. */
export function fileOf(f: FileDraft, name: string, photoData: string, linkedUserId: string | null = null, id = '', active = true) {
  const decided = f.payBasis === 'decided';
  const basis = decided ? 'monthly' : f.payBasis;
  return {
    id,
    employeeNumber: '',
    name: name.trim(),
    phone: f.phone.trim(),
    address: f.address.trim(),
    jobTitle: f.jobTitle.trim(),
    employmentStart: f.employmentStart,
    employmentEnd: f.employmentEnd || null,
    payBasis: basis,
    baseRate: Number(f.baseRate.replace(',', '.')),
    payDecided: decided,
    linkedUserId,
    active,
    photoData,
    // Arrivals are always tracked for a daily or hourly pay.
    trackArrivals: f.trackArrivals || basis === 'daily' || basis === 'hourly',
    expectedArrival: f.expectedArrival || null,
  };
}

/** A file is valid with a start date, an end not before it, and a finite base rate ≥ 0. */
export function validFile(f: { employmentStart: string; employmentEnd?: string | null; baseRate: number }): boolean {
  if (!/^\d{4}-\d{2}-\d{2}$/.test(f.employmentStart)) return false;
  if (f.employmentEnd && f.employmentEnd < f.employmentStart) return false;
  return Number.isFinite(f.baseRate) && f.baseRate >= 0;
}

/** The employee form: a name, a valid file and, when it creates an account, a key of 4 characters or more. */
export function employeeRefusal(name: string, f: FileDraft, account: { passkey: string } | null): 'team.form.required' | 'team.form.shortKey' | 'team.form.badFile' | null {
  if (name.trim() === '') return 'team.form.required';
  if (!validFile(fileOf(f, name, ''))) return 'team.form.badFile';
  if (account && account.passkey.trim().length < 4) return 'team.form.shortKey';
  return null;
}

/** Why the form cannot be saved, or null. */
export function accountRefusal(d: AccountDraft): 'team.form.required' | 'team.form.shortKey' | 'team.form.badFile' | null {
  const isNew = d.id === null;
  if (d.name.trim() === '' || (isNew && d.passkey.trim() === '')) return 'team.form.required';
  if (isNew && d.withFile) {
    if (d.passkey.trim().length < 4) return 'team.form.shortKey';
    if (!validFile(fileOf(d.file, d.name, d.photoData))) return 'team.form.badFile';
  }
  return null;
}

const permissionsOf = (d: AccountDraft) => (d.role === 'cashier' ? d.permissions : null);

/** What `users_create` receives: permissions only for a cashier. */
export function newAccountPayload(d: AccountDraft) {
  return { name: d.name.trim(), role: d.role, passkey: d.passkey.trim(), permissions: permissionsOf(d), photoData: d.photoData };
}

/** What `users_update` receives: the key only when one was typed. */
export function accountPatch(d: AccountDraft) {
  const patch: Record<string, unknown> = { name: d.name.trim(), role: d.role, permissions: permissionsOf(d), photoData: d.photoData };
  if (d.passkey.trim() !== '') patch.passkey = d.passkey.trim();
  return patch;
}

export interface SaveDeps {
  addProfile: (user: Record<string, unknown>, requestId?: string) => Promise<unknown>;
  updateProfile: (id: string, patch: Record<string, unknown>) => Promise<unknown>;
  invoke: (name: string, args: Record<string, unknown>) => Promise<unknown>;
}

/** Saves the form the way its state asks; the answer is the title of the success. */
export async function saveAccount(d: AccountDraft, deps: SaveDeps): Promise<'team.updated' | 'team.createdLinked' | 'team.created'> {
  if (d.id !== null) {
    // What the person left as the form showed it is not sent: another
    // manager's change of the account's role or rights meanwhile stands.
    const patch = accountPatch(d);
    if (d.shown) for (const k of Object.keys(patch)) if (k in d.shown && JSON.stringify(patch[k]) === JSON.stringify(d.shown[k])) delete patch[k];
    await deps.updateProfile(d.id, patch);
    return 'team.updated';
  }
  if (d.withFile) {
    await deps.invoke('staff_create_linked', { user: newAccountPayload(d), employee: fileOf(d.file, d.name, d.photoData), ...(d.requestId ? { requestId: d.requestId } : {}) });
    return 'team.createdLinked';
  }
  await (d.requestId ? deps.addProfile(newAccountPayload(d), d.requestId) : deps.addProfile(newAccountPayload(d)));
  return 'team.created';
}

/** The employee file as `employees_list` answers it. */
export interface EmployeeFile {
  id: string;
  employeeNumber: string;
  name: string;
  phone: string;
  address: string;
  jobTitle: string;
  employmentStart: string;
  employmentEnd: string | null;
  payBasis: string;
  baseRate: number;
  payDecided: boolean;
  linkedUserId: string | null;
  active: boolean;
  photoData: string | null;
  trackArrivals: boolean;
  expectedArrival: string | null;
}

/** The employee form's state. */
export interface EmployeeDraft {
  /** The stored file edited, or '' for a new one. */
  id: string;
  active: boolean;
  number: string;
  name: string;
  photoData: string;
  linkedUserId: string | null;
  file: FileDraft;
  /** A sign-in account created with the file, or null. */
  account: { role: 'manager' | 'cashier'; passkey: string } | null;
  /** The stored file as the form opened on it. */
  opened?: EmployeeFile;
  /** A new file's one request, per opening of the form: saved again after a lost reply, it is the same file. */
  requestId?: string;
}

/** Saves an employee file, with its new account when one is asked (a cashier gets the default permissions). */
export async function saveEmployee(d: EmployeeDraft, invoke: SaveDeps['invoke']): Promise<'team.createdLinked' | 'team.employeeSaved'> {
  const build = (x: EmployeeDraft) => ({ ...fileOf(x.file, x.name, x.photoData, x.linkedUserId, x.id, x.active), employeeNumber: x.number.trim() });
  const employee: Record<string, unknown> = build(d);
  // The form's copy may be old: what the person left as it showed it is
  // taken from the file as it stands now, so that a contract ended or a
  // rate changed by another manager meanwhile is not put back.
  if (d.id && d.opened) {
    const list = await invoke('employees_list', {}).catch(() => undefined);
    const now = Array.isArray(list) ? (list as EmployeeFile[]).find((e) => e.id === d.id) : undefined;
    if (now) {
      const shown: Record<string, unknown> = build({ ...employeeDraftOf(d.opened), linkedUserId: d.opened.linkedUserId });
      const stored: Record<string, unknown> = build(employeeDraftOf(now));
      for (const k of Object.keys(employee)) if (JSON.stringify(employee[k]) === JSON.stringify(shown[k]) && k in stored) employee[k] = stored[k];
    }
  }
  if (d.account) {
    const user = {
      name: d.name.trim(),
      role: d.account.role,
      passkey: d.account.passkey.trim(),
      permissions: d.account.role === 'cashier' ? { ...DEFAULT_PERMISSIONS } : null,
      photoData: d.photoData,
    };
    await invoke('staff_create_linked', { user, employee, ...(!d.id && d.requestId ? { requestId: d.requestId } : {}) });
    return 'team.createdLinked';
  }
  await invoke('employee_save', { employee, ...(!d.id && d.requestId ? { requestId: d.requestId } : {}) });
  return 'team.employeeSaved';
}

/** A stored file in the employee form, as it was saved ("decided" when the pay is decided by hand). */
export function employeeDraftOf(e: EmployeeFile): EmployeeDraft {
  const basis: PayBasis = e.payDecided ? 'decided' : e.payBasis === 'daily' || e.payBasis === 'hourly' ? e.payBasis : 'monthly';
  return {
    id: e.id,
    active: e.active,
    number: e.employeeNumber,
    name: e.name,
    photoData: e.photoData ?? '',
    linkedUserId: e.linkedUserId,
    account: null,
    opened: e,
    file: {
      jobTitle: e.jobTitle,
      employmentStart: e.employmentStart,
      employmentEnd: e.employmentEnd ?? '',
      payBasis: basis,
      baseRate: String(e.baseRate),
      trackArrivals: e.trackArrivals,
      expectedArrival: e.expectedArrival ?? '',
      phone: e.phone,
      address: e.address,
    },
  };
}

/** Reads a chosen photo as a data URL, or refuses one over 2,000,000 bytes. */
export function readPhoto(file: Blob): Promise<string> {
  if (file.size > MAX_PHOTO_BYTES) return Promise.reject(new Error('team.photoTooBig'));
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('team.photoTooBig'));
    reader.readAsDataURL(file);
  });
}
