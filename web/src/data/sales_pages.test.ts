import { describe, expect, it } from 'vitest';
import { salesOfRange } from '../dashboard/dashboard_data';
import { readSalesOfDays, readSalesOfTimes } from './sales_pages';
import type { Sale } from './sales_types';

/** A core whose replies to `command` are given in order; it records what it was asked. */
function core(pages: unknown[], command = 'sales_page_between') {
  const asked: Record<string, unknown>[] = [];
  const call = async <T,>(name: string, args?: Record<string, unknown>): Promise<T> => {
    if (name !== command) throw new Error(`unexpected ${name}`);
    asked.push(args ?? {});
    const next = pages.shift();
    if (next === undefined) throw new Error('no more pages');
    return next as T;
  };
  return { call, asked };
}
const sale = (id: string, timestamp: string, businessDate?: string) => ({ id, timestamp, businessDate, total: 1 }) as unknown as Sale;

describe("a range's sales in pages", () => {
  it('reads page after page with the cursor each ends with', async () => {
    const { call, asked } = core([
      { sales: [sale('s3', '2025-03-03T10:00:00Z'), sale('s2', '2025-03-02T10:00:00Z')], salesCursor: 'c2' },
      { sales: [sale('s1', '2025-03-01T10:00:00Z')] },
    ]);
    const sales = await readSalesOfDays(call, { from: '2025-03-01', to: '2025-03-03' });
    expect(sales.map((s) => s.id)).toEqual(['s3', 's2', 's1']);
    expect(asked).toEqual([
      { from: '2025-03-01', to: '2025-03-03' },
      { from: '2025-03-01', to: '2025-03-03', cursor: 'c2' },
    ]);
  });

  it('reads the sales of a range of times page after page, whatever business day they carry', async () => {
    const { call, asked } = core(
      [{ sales: [sale('s2', '2025-03-01T18:00:00Z', '2025-02-26')], salesCursor: 'c1' }, { sales: [sale('s1', '2025-03-01T10:00:00Z', '2025-03-03')] }],
      'sales_page_in_times',
    );
    const range = { from: '2025-02-28T23:00:00.000Z', before: '2025-03-01T23:00:00.000Z' };
    expect((await readSalesOfTimes(call, range)).map((s) => s.id)).toEqual(['s2', 's1']);
    expect(asked).toEqual([range, { ...range, cursor: 'c1' }]);
  });

  it('stops on a cursor that names the page it was asked with', async () => {
    const { call } = core([{ sales: [], salesCursor: 'c1' }, { sales: [], salesCursor: 'c1' }]);
    await expect(readSalesOfDays(call, { from: '2025-03-01', to: '2025-03-01' })).rejects.toThrow('Curseur de page invalide');
  });

  it("gives the dashboard the range's sales by business date, read a day wider by time", async () => {
    const { call, asked } = core([
      {
        sales: [
          sale('next-day', '2025-03-04T00:30:00Z', '2025-03-04'),
          sale('late', '2025-03-04T00:10:00Z', '2025-03-03'),
          sale('undated', '2025-03-02T09:00:00Z'),
          sale('early', '2025-02-28T23:50:00Z', '2025-03-01'),
          sale('before', '2025-02-28T20:00:00Z', '2025-02-28'),
        ],
      },
    ]);
    const sales = await salesOfRange(call, { from: '2025-03-01', to: '2025-03-03' });
    expect(sales.map((s) => s.id)).toEqual(['late', 'undated', 'early']);
    expect(asked).toEqual([{ from: '2025-02-28', to: '2025-03-04' }]);
  });
});
