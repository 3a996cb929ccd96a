// The documents' free-text fields take what the core takes: a text the field
// lets through is never refused for its length, and one the core takes goes
// in whole (a delivery note's note is counted in UTF-8 bytes there).
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ReactNode } from 'react';
import { fieldsOf, LONG_TEXTS, scalarCount, settle, typeInto, utf8Bytes } from '../../test_support/form_fields';
import { hookRuntime, mountHooks } from '../../test_support/hook_runner';
import { DeliveryNoteDialog } from './DeliveryNoteDialog';
import { SalesDocumentsDialog } from './SalesDocumentsDialog';

vi.mock('react', async (original) => ({ ...(await original<object>()), ...hookRuntime }));
vi.mock('../../data/commands', () => ({ callCore: async () => [] }));
vi.mock('../../i18n/LanguageProvider', () => ({ useT: () => ({ t: (key: string) => key, language: 'fr', formats: { quantity: String } }) }));
vi.mock('../TillDialog', () => ({
  TillDialog: ({ children }: { children: ReactNode }) => children,
  useMoney: () => ({ money: (v: number) => String(v), currency: 'DA' }),
}));

// What the core accepts of each field, by the label key above it, and the
// longest text of plain letters it takes there.
const bounds: Record<string, { takes: (s: string) => boolean; longest: number }> = {
  'journal.docs.note': { takes: (s) => scalarCount(s) <= 500, longest: 500 },
  'journal.delivery.note': { takes: (s) => utf8Bytes(s) <= 1000, longest: 1000 },
  'journal.delivery.driver': { takes: (s) => scalarCount(s.trim()) <= 80, longest: 80 },
  'journal.delivery.vehicle': { takes: (s) => scalarCount(s.trim()) <= 40, longest: 40 },
};

const sale = { id: 'sale-1', timestamp: '2026-03-02T10:00:00.000Z', items: [], subtotal: 0, discount: 0, total: 0, paymentMethod: 'cash', clientNumber: 1, cashierName: 'C', cashierId: 'u1' };
const dialogs: [string, () => ReactNode][] = [
  ['documents', () => SalesDocumentsDialog({ cart: { lines: [], total: 0, subtotal: 0, discount: 0, discountType: 'percent', customer: null } as never, user: { id: 'u1', name: 'Ana' }, onResume: () => undefined, onClose: () => undefined })],
  ['delivery note', () => DeliveryNoteDialog({ sale: sale as never, notes: [], onIssued: () => undefined, onClose: () => undefined })],
];

describe('free-text fields of the documents', () => {
  let mounted: { unmount(): void } | undefined;
  afterEach(() => mounted?.unmount());

  it.each(dialogs)('%s: what the field takes, the core takes', async (_, render) => {
    let tree: ReactNode;
    mounted = mountHooks(() => {
      tree = render();
    });
    await settle();
    const field = (label: string) => fieldsOf(tree).find((f) => f.label === label)!.props;
    const labels = fieldsOf(tree).map((f) => f.label).filter((l) => l in bounds);
    expect(labels.length).toBeGreaterThan(0);
    for (const label of labels) {
      for (const text of LONG_TEXTS) {
        typeInto(field(label), text);
        await settle();
        expect(bounds[label].takes(field(label).value ?? ''), `${label}: ${text.slice(0, 3)}…`).toBe(true);
      }
      const whole = 'a'.repeat(bounds[label].longest);
      typeInto(field(label), whole);
      await settle();
      expect(field(label).value, label).toBe(whole);
    }
  });
});
