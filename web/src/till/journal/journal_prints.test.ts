import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Sale } from '../../data/sales_types';
import { decodeFromTable } from '../../receipts/code_table';
import { sale } from '../../receipts/testing/fixtures';
import { reprintTicket } from './journal_prints';

// The window's local storage, holding this PC's print settings.
function storageWith(doc: unknown): Storage {
  const values = new Map<string, string>([['kr-settings', JSON.stringify(doc)]]);
  return {
    get length() {
      return values.size;
    },
    clear: () => values.clear(),
    getItem: (k: string) => values.get(k) ?? null,
    key: (i: number) => [...values.keys()][i] ?? null,
    removeItem: (k: string) => void values.delete(k),
    setItem: (k: string, v: string) => void values.set(k, v),
  };
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('a ticket printed again from the journal', () => {
  // 450 g of olives and two jars: three articles, the olives by the kilo.
  const weighed: Sale = sale({
    items: [
      { id: 'olives', name: 'Olives', quantity: 0.45, price: 400, cost: 0, vatRate: 0 },
      { id: 'jar', name: 'Bocal', quantity: 2, price: 60, cost: 0, vatRate: 0 },
    ],
    subtotal: 300,
    total: 300,
  });

  // In English the "complete" design goes out as plain text, which the test reads back.
  it('prints weighed goods by their unit and counts them as one article, as the first print did', async () => {
    vi.stubGlobal(
      'localStorage',
      storageWith({ receipt: { design: 'complete', language: 'en' }, hardware: { printer: { enabled: true, port: 'tcp://127.0.0.1:9100' } } }),
    );
    const sent: number[][] = [];
    const invoke = async <T,>(_name: string, args: Record<string, unknown>): Promise<T> => {
      sent.push(args.data as number[]);
      return { status: 'sent' } as T;
    };
    const notice = await reprintTicket(weighed, null, { language: 'fr', currency: 'DA' }, 'Caissier Standard', 'r-1', {
      rasteriser: null,
      invoke,
      products: [
        { id: 'olives', unit: 'kg' },
        { id: 'jar', unit: 'pcs' },
      ],
    });
    expect(notice).toBeNull();
    const text = decodeFromTable(sent.flat(), 'cp858');
    expect(text).toContain('0.450 kg x 400.00/kg');
    expect(text).toMatch(/Items +3\n/);
  });
});
