// The console users' rules: the switch groups, the key length, and who may
// not be deactivated.
import type { PermissionKey } from '../shell/permissions';

export const USER_SWITCH_GROUPS: readonly { key: 'till' | 'treasury' | 'management'; flags: readonly PermissionKey[] }[] = [
  { key: 'till', flags: ['canVoidTransaction', 'canApplyDiscount', 'canApplyGift', 'canUsePrixLibre', 'canViewSalesHistory', 'canProcessRefund'] },
  {
    key: 'treasury',
    flags: ['canViewOwnExpectedCash', 'canViewOwnSessionSales', 'canViewDayTreasury', 'canPerformCashIn', 'canPerformCashOut', 'canReverseExpense', 'canCloseShift', 'canCloseDay'],
  },
  {
    key: 'management',
    flags: ['canViewDashboard', 'canViewProducts', 'canViewPurchases', 'canViewContacts', 'canViewCashHistory', 'canViewReports', 'canViewStoreInfo', 'canManageRepairs'],
  },
];

export const MIN_KEY_LENGTH = 4;

/** A key is refused when, trimmed, it holds fewer than 4 characters. */
export const keyRefusal = (key: string): 'short' | null => ([...key.trim()].length < MIN_KEY_LENGTH ? 'short' : null);

/** Never one's own account; never the last active manager while sign-in is required (the store's rule and its warning). */
export function deactivationRefusal(
  account: { id: string },
  ownId: string | undefined,
  rule: { allowed: boolean; warning?: string },
): 'self' | { warning?: string } | null {
  if (ownId !== undefined && account.id === ownId) return 'self';
  return rule.allowed ? null : { warning: rule.warning };
}
