// Account permissions as the front end applies them on its own screens.

export const DEFAULT_PERMISSIONS = {
  canManageRepairs: true,
  canVoidTransaction: true,
  canApplyDiscount: true,
  canApplyGift: true,
  canUsePrixLibre: true,
  canViewSalesHistory: true,
  canPerformCashIn: true,
  canViewProducts: false,
  canViewContacts: false,
  canViewCashHistory: false,
  canViewPurchases: false,
  canViewReports: false,
  canViewDashboard: false,
  canViewStoreInfo: false,
  canProcessRefund: false,
  canOverrideCreditLimit: false,
  canViewOwnExpectedCash: false,
  canViewOwnSessionSales: false,
  canViewDayTreasury: false,
  canPerformCashOut: false,
  canReverseExpense: false,
  canCloseShift: false,
  canCloseDay: false,
  canRecoverHeldSales: false,
  canManageAttendance: false,
  canRestoreArchives: false,
  canManageDocumentSettings: false,
} as const;

export type PermissionKey = keyof typeof DEFAULT_PERMISSIONS;
export type Permissions = Record<PermissionKey, boolean>;

export interface Account {
  id: string;
  name: string;
  role: string;
  active: boolean;
  permissions?: Partial<Record<string, unknown>>;
  createdAt?: string;
  updatedAt?: string;
  [extra: string]: unknown;
}

/** Every flag for a manager, else the defaults overlaid by the account's own flags. */
export function getPermissions(account: Pick<Account, 'role' | 'permissions'> | null | undefined): Permissions {
  const out = { ...DEFAULT_PERMISSIONS } as Permissions;
  if (!account) return out;
  if (account.role === 'manager') {
    for (const k of Object.keys(out) as PermissionKey[]) out[k] = true;
    return out;
  }
  const own = account.permissions ?? {};
  for (const k of Object.keys(out) as PermissionKey[]) {
    if (typeof own[k] === 'boolean') out[k] = own[k] as boolean;
  }
  return out;
}
