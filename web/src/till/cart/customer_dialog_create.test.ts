// « Créer et associer » in the till's customer dialog: a double click, or a
// click again after a reply that never came, must not make two customers.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ReactElement, ReactNode } from 'react';
import { hookRuntime, mountHooks } from '../../test_support/hook_runner';
import { CustomerDialog } from './CustomerDialog';

vi.mock('react', async (original) => ({ ...(await original<object>()), ...hookRuntime }));

const core = vi.hoisted(() => ({
  upserts: [] as { id: string; name: string }[],
  // How each upsert is answered: an answer, or a failure (a lost reply).
  answers: [] as (() => Promise<unknown>)[],
}));
vi.mock('../../data/commands', () => ({
  callCore: async (name: string, args: Record<string, unknown> = {}) => {
    if (name === 'get_contacts') return [];
    if (name === 'upsert_contact') {
      core.upserts.push(args.contact as { id: string; name: string });
      return (core.answers.shift() ?? (async () => null))();
    }
    return null;
  },
}));
vi.mock('../../i18n/LanguageProvider', () => ({ useT: () => ({ t: (key: string) => key }) }));
vi.mock('../TillDialog', () => ({
  TillDialog: ({ children }: { children: ReactNode }) => children,
  useMoney: () => ({ money: (v: number) => String(v) }),
}));

type Props = { onChange?: (e: unknown) => void; onClick?: () => void; children?: ReactNode; autoFocus?: boolean };

function find(node: ReactNode, test: (p: Props) => boolean): Props | undefined {
  if (Array.isArray(node)) {
    for (const child of node) {
      const hit = find(child, test);
      if (hit) return hit;
    }
    return undefined;
  }
  if (!node || typeof node !== 'object' || !('props' in node)) return undefined;
  const props = (node as ReactElement<Props>).props;
  return test(props) ? props : find(props.children, test);
}

const settle = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

describe('« Créer et associer »', () => {
  let tree: ReactNode;
  let picked: unknown[];
  let dialog: { unmount(): void };
  const createButton = () => find(tree, (p) => p.children === 'till.customer.create')!;

  beforeEach(async () => {
    Object.assign(core, { upserts: [], answers: [] });
    picked = [];
    dialog = mountHooks(() => {
      tree = CustomerDialog({ onPick: (c) => picked.push(c), onClose: () => undefined });
    });
    await settle();
    find(tree, (p) => p.autoFocus === true)!.onChange!({ target: { value: 'Lina' } });
    await settle();
  });
  afterEach(() => dialog.unmount());

  it('clicked twice while the first is on its way, sends one customer', async () => {
    const click = createButton().onClick!;
    click();
    click();
    await settle();
    expect(core.upserts).toHaveLength(1);
    expect(picked).toHaveLength(1);
  });

  it('clicked again after a reply that never came, sends the same customer', async () => {
    core.answers.push(async () => {
      throw new Error('délai dépassé');
    });
    createButton().onClick!();
    await settle();
    expect(picked).toHaveLength(0);
    createButton().onClick!();
    await settle();
    expect(core.upserts.map((c) => c.name)).toEqual(['Lina', 'Lina']);
    expect(core.upserts[1].id).toBe(core.upserts[0].id);
    expect(picked).toHaveLength(1);
  });
});
