// The till's actions, in button order: key, default hot key and the
// permission flag that must be true. Settings store hot keys and hidden
// buttons by these keys.
import type { PermissionKey, Permissions } from '../shell/permissions';

export type ActionKey =
  | 'action.add'
  | 'action.deduct'
  | 'action.remove'
  | 'action.discount'
  | 'action.gift'
  | 'action.void'
  | 'action.lock'
  | 'action.return'
  | 'action.quantity'
  | 'action.payment'
  | 'action.deposit'
  | 'action.drawer'
  | 'action.prixLibre'
  | 'action.printDraft'
  | 'action.salesHistory'
  | 'action.printLabel'
  | 'action.mergeCarts'
  | 'action.treasury'
  | 'action.client'
  | 'action.stop'
  | 'action.undo'
  | 'action.quickSaleTicket'
  | 'action.quickSaleNoTicket'
  | 'action.openLoose';

export interface TillAction {
  key: ActionKey;
  hotKey?: string;
  permission?: PermissionKey;
}

export const TILL_ACTIONS: readonly TillAction[] = [
  { key: 'action.add', hotKey: 'F3' },
  { key: 'action.deduct', hotKey: 'F2' },
  { key: 'action.remove', hotKey: 'F5', permission: 'canVoidTransaction' },
  { key: 'action.discount', hotKey: 'Ctrl+D', permission: 'canApplyDiscount' },
  { key: 'action.gift', hotKey: 'Ctrl+G', permission: 'canApplyGift' },
  { key: 'action.void', hotKey: 'F12', permission: 'canVoidTransaction' },
  { key: 'action.lock', hotKey: 'Ctrl+L' },
  { key: 'action.return', hotKey: 'Ctrl+R', permission: 'canProcessRefund' },
  { key: 'action.quantity', hotKey: 'F11' },
  { key: 'action.payment', hotKey: 'F9' },
  { key: 'action.deposit', hotKey: 'F7' },
  { key: 'action.drawer', hotKey: 'Ctrl+T' },
  { key: 'action.prixLibre', hotKey: 'Ctrl+P', permission: 'canUsePrixLibre' },
  { key: 'action.printDraft', hotKey: 'Ctrl+I' },
  { key: 'action.salesHistory', hotKey: 'F10', permission: 'canViewSalesHistory' },
  { key: 'action.printLabel', hotKey: 'Ctrl+B' },
  { key: 'action.mergeCarts', hotKey: 'Ctrl+M' },
  { key: 'action.treasury', hotKey: 'Ctrl+Y' },
  { key: 'action.client', hotKey: 'Ctrl+C' },
  { key: 'action.stop' },
  { key: 'action.undo', hotKey: 'Ctrl+Z' },
  { key: 'action.quickSaleTicket' },
  { key: 'action.quickSaleNoTicket' },
  { key: 'action.openLoose' },
];

/** Default keys the till binds to no action, kept so a user's table can still name them. */
export const UNBOUND_DEFAULTS: Record<string, string> = {
  'action.search': 'F4',
  'action.removeAll': 'F6',
  'action.hold': 'F1',
  'action.close': 'Ctrl+X',
};

/**
 * The hot key of each action: the user's combinations replace the defaults
 * key by key; an empty one means the user removed the action's key.
 */
export function hotKeys(custom: Record<string, unknown> | undefined): Map<string, ActionKey> {
  const byCombo = new Map<string, ActionKey>();
  for (const a of TILL_ACTIONS) {
    const own = custom?.[a.key];
    const combo = typeof own === 'string' ? own : a.hotKey;
    if (combo) byCombo.set(combo, a.key);
  }
  return byCombo;
}

export function allowed(action: TillAction, permissions: Permissions): boolean {
  return !action.permission || permissions[action.permission];
}
