// A range's sales read page by page: the core answers the sales of the days
// of a range (by business day, as the figures count them, newest first), or
// of a range of times, a page at a time, so a year or the whole history never
// sits in one reply. Each page is handed on as it comes.
import type { Args } from './commands';
import type { Sale } from './sales_types';

type Call = <T>(name: string, args?: Args) => Promise<T>;

interface SalesPage {
  sales?: Sale[];
  salesCursor?: string;
}

/** Every page `name` answers for `args`, each passed on in order, following the cursor each ends with. */
async function eachPage(call: Call, name: string, args: Args, take: (sales: Sale[]) => void): Promise<void> {
  let cursor: string | undefined;
  do {
    const page = await call<SalesPage>(name, { ...args, ...(cursor ? { cursor } : {}) });
    take(Array.isArray(page?.sales) ? page.sales : []);
    if (page?.salesCursor && page.salesCursor === cursor) throw new Error('Curseur de page invalide');
    cursor = page?.salesCursor;
  } while (cursor);
}

/** Every page of the sales of the days `from` to `to` (by business day), in order. */
export async function eachSalesPage(call: Call, range: { from: string; to: string }, take: (sales: Sale[]) => void): Promise<void> {
  await eachPage(call, 'sales_page_between', { from: range.from, to: range.to }, take);
}

/** The sales made from `from` to `to`, every page laid end to end. */
export async function readSalesOfDays(call: Call, range: { from: string; to: string }): Promise<Sale[]> {
  const all: Sale[] = [];
  await eachSalesPage(call, range, (sales) => {
    for (const s of sales) all.push(s);
  });
  return all;
}

/**
 * The sales timed from the instant `from` up to `before` (by their time,
 * whatever business day they carry: a phone's sale sent in days later, one
 * made on a day left open), every page laid end to end.
 */
export async function readSalesOfTimes(call: Call, range: { from: string; before: string }): Promise<Sale[]> {
  const all: Sale[] = [];
  await eachPage(call, 'sales_page_in_times', { from: range.from, before: range.before }, (sales) => {
    for (const s of sales) all.push(s);
  });
  return all;
}
