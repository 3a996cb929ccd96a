// The reports screen's frame: its three workspaces, the tools of the two
// that have tools, and the choice kept in the account's preferences.
export const WORKSPACES = ['activity', 'accounting', 'management'] as const;
export type Workspace = (typeof WORKSPACES)[number];

export const ACCOUNTING_VIEWS = ['periods', 'vat', 'ledger', 'statements'] as const;
export type AccountingView = (typeof ACCOUNTING_VIEWS)[number];

export const MANAGEMENT_VIEWS = ['charges', 'reconciliation', 'pack'] as const;
export type ManagementView = (typeof MANAGEMENT_VIEWS)[number];

export type Tool = AccountingView | ManagementView;

export const PREFS_SCOPE = 'reports';

/** The tools of a workspace, in the order of its column. */
export function toolsOf(workspace: Workspace): readonly Tool[] {
  if (workspace === 'accounting') return ACCOUNTING_VIEWS;
  if (workspace === 'management') return MANAGEMENT_VIEWS;
  return [];
}

/**
 * The management tool named by the address parameter `view`, when it is one:
 * it opens the management workspace on that tool (and is stored).
 */
export function viewFromAddress(search: string): ManagementView | undefined {
  const view = new URLSearchParams(search).get('view');
  return (MANAGEMENT_VIEWS as readonly string[]).includes(view ?? '') ? (view as ManagementView) : undefined;
}
