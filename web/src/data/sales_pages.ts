// A range's sales read page by page: the core answers the sales of the days
// of a range (by business day, as the figures count them, newest first) a
// page at a time, so a year or the whole history never sits in one reply.
// Each page is handed on as it comes.
import type { Args } from './commands';
import type { Sale } from './sales_types';

type Call = <T>(name: string, args?: Args) => Promise<T>;

interface SalesPage {
  sales?: Sale[];
  salesCursor?: string;
}

/** Every page of the sales of the days `from` to `to` (by business day), in order. */
export async function eachSalesPage(call: Call, range: { from: string; to: string }, take: (sales: Sale[]) => void): Promise<void> {
  let cursor: string | undefined;
  do {
    const page = await call<SalesPage>('sales_page_between', { from: range.from, to: range.to, ...(cursor ? { cursor } : {}) });
    take(Array.isArray(page?.sales) ? page.sales : []);
    if (page?.salesCursor && page.salesCursor === cursor) throw new Error('Curseur de page invalide');
    cursor = page?.salesCursor;
  } while (cursor);
}

/** The sales made from `from` to `to`, every page laid end to end. */
export async function readSalesOfDays(call: Call, range: { from: string; to: string }): Promise<Sale[]> {
  const all: Sale[] = [];
  await eachSalesPage(call, range, (sales) => {
    for (const s of sales) all.push(s);
  });
  return all;
}
