// The phone's cash and expense notes take what the core takes (500
// characters): a text the field lets through is never refused for its
// length once sent, with or without a quick reason put before it.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ReactNode } from 'react';
import { buttonOf, fieldsOf, LONG_TEXTS, openFieldOf, scalarCount, settle, typeInto } from '../../test_support/form_fields';
import { hookRuntime, mountHooks } from '../../test_support/hook_runner';

const sent: { name: string; args: Record<string, unknown> }[] = [];
vi.mock('react', async (original) => ({ ...(await original<object>()), ...hookRuntime }));
vi.mock('react-router-dom', () => ({ useNavigate: () => () => undefined }));
vi.mock('../../data/commands', () => ({
  callCore: async (name: string, args: Record<string, unknown>) => {
    sent.push({ name, args });
    return name === 'expense_create' ? { ...(args.draft as object), id: 'e1' } : {};
  },
}));
vi.mock('../../data/use_cached', () => ({ cachedValue: () => undefined, refreshCached: () => undefined }));
const labels: Record<string, string> = {
  'pm.cash.r.change': 'Monnaie',
  'pm.cash.r.bank': 'Dépôt en banque',
  'pm.cash.r.supplier': 'Paiement fournisseur',
  'pm.cash.r.owner': 'Retrait du patron',
};
vi.mock('../../i18n/LanguageProvider', () => ({ useT: () => ({ t: (key: string) => labels[key] ?? key, language: 'fr', dir: 'ltr' }) }));
vi.mock('../../shell/money', () => ({ useMoney: () => ({ money: (v: number) => String(v) }) }));
vi.mock('../../shell/Toasts', () => ({ useToast: () => () => undefined }));
vi.mock('../../signin/UserStoreProvider', () => ({ useUserStore: () => ({ currentUser: { id: 'u1', name: 'Ana', role: 'manager' }, isOpenMode: false }) }));
vi.mock('../kit/linked', () => ({ ON_PC_KEY: 'on-pc', useLinked: () => false }));
vi.mock('../kit/TillPrep', () => ({
  useTillPrep: () => ({ prepare: async () => undefined, dialogs: null }),
  preparedTill: async () => ({ registerId: 'r1', businessDate: '2026-03-02', sessionId: 's1', shiftId: 'sh1' }),
}));

const { MovementSheet } = await import('./CashPage');
const { ExpenseCard, ExpenseSheet } = await import('./ExpensesPage');

/** The props of the chips labelled `label` (a component the tree holds unrendered). */
function chipsOf(node: ReactNode, label: string): { onChange: (key: string) => void } | undefined {
  if (Array.isArray(node)) return node.map((n) => chipsOf(n, label)).find(Boolean);
  if (!node || typeof node !== 'object' || !('props' in node)) return undefined;
  const props = (node as { props: { label?: string; chips?: unknown; onChange?: (key: string) => void; children?: ReactNode } }).props;
  if (props.chips && props.label === label) return props as { onChange: (key: string) => void };
  return chipsOf(props.children, label);
}

const expense = { id: 'e1', timestamp: '2026-03-02T10:00:00.000Z', businessDate: '2026-03-02', category: 'Loyer', amount: 10, paymentMethod: 'cash', note: '' };

// Each form, the label of its text field, the button that shows the field
// (if one does), the quick reason chosen before saving (if any), and what
// the core is sent from it; then the longest text of letters that goes in
// whole (a movement's note leaves room for its reason).
const note = (a: Record<string, unknown>) => (a.movement as { note: string }).note;
const forms: [string, () => ReactNode, string, string | undefined, string | undefined, (args: Record<string, unknown>) => unknown, number][] = [
  ['a cash movement', () => MovementSheet({ kind: 'add', expected: 0, onClose() {}, onDone() {} }), 'pm.cash.note', undefined, undefined, note, 400],
  ['a cash movement with its reason', () => MovementSheet({ kind: 'remove', expected: 100, onClose() {}, onDone() {} }), 'pm.cash.note', undefined, 'supplier', note, 400],
  ['an expense', () => ExpenseSheet({ onClose() {}, onDone() {} }), 'pm.exp.detail', undefined, undefined, (a) => (a.draft as { note: string }).note, 500],
  ['an expense reversed', () => ExpenseCard({ expense: expense as never, onClose() {}, onDone() {} }), 'pm.exp.why', 'pm.exp.reverse', undefined, (a) => a.reason, 500],
];

describe('notes of the phone cash and expenses', () => {
  let mounted: { unmount(): void } | undefined;
  beforeEach(() => {
    sent.length = 0;
  });
  afterEach(() => mounted?.unmount());

  it.each(forms)('%s: what the field takes, the core takes', async (_, render, label, opener, reason, sentText, longest) => {
    const opened = await openFieldOf(mountHooks, render, label, opener);
    mounted = opened.mounted;
    const { tree, field } = opened;
    const amount = fieldsOf(tree()).find((f) => f.label === 'pm.cash.amount' || f.label === 'pm.exp.amount');
    if (amount) typeInto(amount.props, '10');
    if (reason) chipsOf(tree(), 'pm.cash.reason')!.onChange(reason);
    await settle();
    for (const text of LONG_TEXTS) {
      typeInto(field(), text);
      await settle();
      sent.length = 0;
      buttonOf(tree(), opener ?? 'ps.save')!.onClick!();
      await settle();
      const write = sent.find((s) => s.name !== 'settings_get');
      expect(write, `${label}: ${text.slice(0, 3)}… sent`).toBeDefined();
      expect(scalarCount(String(sentText(write!.args)).trim()), `${label}: ${text.slice(0, 3)}…`).toBeLessThanOrEqual(500);
    }
    typeInto(field(), 'a'.repeat(longest));
    await settle();
    expect(field().value).toBe('a'.repeat(longest));
  });
});
