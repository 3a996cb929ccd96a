// The console's period on a screen left open past midnight.
import { afterEach, expect, it, vi } from 'vitest';
import { hookRuntime, mountHooks } from '../test_support/hook_runner';

vi.mock('react', async (original) => ({ ...(await original<object>()), ...hookRuntime }));
vi.mock('../i18n/LanguageProvider', () => ({ useT: () => ({ t: (key: string) => key }) }));

afterEach(() => vi.useRealTimers());

it('the chosen period moves on with the date at midnight; typed dates stay', async () => {
  const { useConsoleRange } = await import('./ConsoleRange');
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2027, 0, 4, 23, 59, 30));
  let state!: ReturnType<typeof useConsoleRange>;
  const screen = mountHooks(() => {
    state = useConsoleRange();
  });
  expect(state.range).toEqual({ from: '2026-12-29', to: '2027-01-04' });
  await vi.advanceTimersByTimeAsync(60_000);
  expect(state.today).toBe('2027-01-05');
  expect(state.range).toEqual({ from: '2026-12-30', to: '2027-01-05' });

  state.chooseDate('from', '2026-12-01');
  await vi.advanceTimersByTimeAsync(0);
  await vi.advanceTimersByTimeAsync(24 * 3600_000);
  expect(state.today).toBe('2027-01-06');
  expect(state.range).toEqual({ from: '2026-12-01', to: '2027-01-05' });
  screen.unmount();
});
