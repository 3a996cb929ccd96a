// A window whose core answers each call through `answer` (which may throw,
// as a lost reply does), signed in, with what each call sent.
import { setBridgeRuntime } from '../data/commands';
import { resetWindowLabel } from '../data/window_label';
import { fakePage, type FakePage } from './fake_page';

export interface SentCall {
  name: string;
  args: Record<string, unknown>;
}

export function fakeCore(answer: (name: string, args: Record<string, unknown>) => unknown): { page: FakePage; sent: SentCall[] } {
  const page = fakePage();
  resetWindowLabel();
  setBridgeRuntime(false);
  page.local.setItem('kr-desktop-auth-token', 'tok');
  const sent: SentCall[] = [];
  (page.window as Record<string, unknown>).__KR_IPC__ = {
    invoke: async (name: string, args: Record<string, unknown>) => {
      sent.push({ name, args });
      return answer(name, args);
    },
    listen: () => () => {},
  };
  return { page, sent };
}

/**
 * A core answering each call with the next of `answers()` (each may throw,
 * as a lost reply does), and with `otherwise` once they are used up.
 */
export function fakeCoreInTurn(answers: () => (() => unknown)[], otherwise: unknown = null): { page: FakePage; sent: SentCall[] } {
  return fakeCore(() => {
    const next = answers().shift();
    return next ? next() : otherwise;
  });
}
