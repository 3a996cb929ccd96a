// The zakat sheet as it opens: the shop's stock, receivables and payables
// filled in, the cash and the nisab left for the person to type. A field
// left empty (or not yet a number) counts 0, so the estimate shows at once
// and whatever is typed so far.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ReactNode } from 'react';
import { fieldsOf, settle, typeInto } from '../../test_support/form_fields';
import { hookRuntime, mountHooks } from '../../test_support/hook_runner';

vi.mock('react', async (original) => ({ ...(await original<object>()), ...hookRuntime }));
vi.mock('react-router-dom', () => ({ useNavigate: () => () => undefined }));
vi.mock('../../i18n/LanguageProvider', () => ({ useT: () => ({ t: (key: string) => key, language: 'fr', dir: 'ltr' }) }));
vi.mock('../../shell/money', () => ({ useMoney: () => ({ money: (v: number) => String(v) }) }));

const { ZakatSheet } = await import('./ReportsPage');

/** The value given to the amount of the row `testId`. */
function rowAmount(node: ReactNode, testId: string): number | undefined {
  if (Array.isArray(node)) return node.map((n) => rowAmount(n, testId)).find((v) => v !== undefined);
  if (!node || typeof node !== 'object' || !('props' in node)) return undefined;
  const props = (node as { props: { testId?: string; value?: number; children?: ReactNode } }).props;
  if (props.testId === testId) {
    const amount = (props.children as { props: { value: number } }).props;
    return amount.value;
  }
  return rowAmount(props.children, testId);
}

describe('the zakat sheet', () => {
  let mounted: { unmount(): void } | undefined;
  afterEach(() => mounted?.unmount());

  it.each([
    ['as it opens', '', '', 470_000, 11_750],
    ['with the cash typed, no nisab', '100 000', '', 570_000, 14_250],
    ['with a nisab above the base', '100 000', '600 000', 570_000, 0],
    ['with a cash amount on its way', '100 000,', '', 570_000, 14_250],
    ['with a cash amount that is not one', 'abc', '', 470_000, 11_750],
  ])('%s', async (_, cash, nisab, base, due) => {
    let tree: ReactNode;
    mounted = mountHooks(() => {
      tree = ZakatSheet({ stock: 500_000, receivables: 50_000, payables: 80_000, onClose() {} });
    });
    await settle();
    const field = (label: string) => fieldsOf(tree).find((f) => f.label === label)!.props;
    typeInto(field('pm.zakat.cash'), cash);
    await settle();
    typeInto(field('pm.zakat.nisab'), nisab);
    await settle();
    expect(rowAmount(tree, 'zakat-base')).toBe(base);
    expect(rowAmount(tree, 'zakat-due')).toBe(due);
  });
});
