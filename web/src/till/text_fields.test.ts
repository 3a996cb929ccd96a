// The till's notes and reasons take what the core takes (500 characters): a
// text the field lets through is never refused for its length after it was
// typed, and one of 500 letters goes in whole.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ReactNode } from 'react';
import { LONG_TEXTS, openFieldOf, scalarCount, settle, typeInto } from '../test_support/form_fields';
import { hookRuntime, mountHooks } from '../test_support/hook_runner';
import { QuestionView } from '../shell/QuestionDialog';
import { CashMoveDialog } from './drawer/CashMoveDialog';
import { DrawerDialog, type DrawerDialogProps } from './protocol/DrawerDialog';
import { HandoverDialog } from './protocol/HandoverDialog';
import { NOTE_CHARS } from '../data/text_bounds';

vi.mock('react', async (original) => ({ ...(await original<object>()), ...hookRuntime }));
vi.mock('react-router-dom', () => ({ useNavigate: () => () => undefined }));
vi.mock('../data/commands', () => ({ callCore: async () => null }));
vi.mock('../i18n/LanguageProvider', () => ({ useT: () => ({ t: (key: string) => key, dir: 'ltr' }) }));
vi.mock('../components/use_modal_focus', () => ({ useModalFocus: () => undefined }));
vi.mock('./TillDialog', () => ({
  TillDialog: ({ children }: { children: ReactNode }) => children,
  useMoney: () => ({ money: (v: number) => String(v), currency: 'DA' }),
}));
vi.mock('./protocol/DayForward', () => ({ DayForward: () => null, useDayForward: () => ({ clear: () => undefined, consider: async () => false }) }));

const session = { id: 'ses-1', userId: 'u1', registerId: 'r1', businessDate: '2026-03-02', status: 'active' };
const drawer = (over: Partial<DrawerDialogProps['session']>): DrawerDialogProps =>
  ({
    userName: 'Ana', businessDate: '2026-03-02', mode: 'light', session: { ...session, ...over }, registerId: 'r1', permissions: {}, balance: null,
    summaryFailed: false, movements: [], notice: null, onClose() {}, onCash() {}, onSession() {}, onEnded() {},
  }) as never;

// Each form, the label key of its text field ('' for the question's one
// field) and the button that shows the field, if one does.
const forms: [string, () => ReactNode, string, string?][] = [
  ['cash in', () => CashMoveDialog({ kind: 'add', balance: null, prepare: async () => undefined, onDone() {}, onClose() {} }), 'till.cash.note'],
  ['end of session', () => DrawerDialog(drawer({})), 'till.drawer.note'],
  ['a locked count', () => DrawerDialog(drawer({ actualCash: 100 })), 'till.drawer.explanation'],
  ['a refused handover', () => HandoverDialog({ handover: { id: 'h1', status: 'pending' } as never, onTaken() {}, onCleared() {}, onManagerNeeded() {}, onBackToSignIn() {} }), 'till.handover.refuseReason', 'till.handover.refuse'],
  ['a document cancelled', () => QuestionView({ pending: { kind: 'text', q: { title: 'reason', minLength: 3, maxLength: NOTE_CHARS }, resolve() {} }, done() {} }), ''],
];

describe('notes and reasons of the till', () => {
  let mounted: { unmount(): void } | undefined;
  afterEach(() => mounted?.unmount());

  it.each(forms)('%s: what the field takes, the core takes', async (_, render, label, opener) => {
    const opened = await openFieldOf(mountHooks, render, label, opener);
    mounted = opened.mounted;
    const { field } = opened;
    for (const text of LONG_TEXTS) {
      typeInto(field(), text);
      await settle();
      expect(scalarCount((field().value ?? '').trim()), `${text.slice(0, 3)}…`).toBeLessThanOrEqual(500);
    }
    typeInto(field(), 'a'.repeat(500));
    await settle();
    expect(field().value).toBe('a'.repeat(500));
  });
});
