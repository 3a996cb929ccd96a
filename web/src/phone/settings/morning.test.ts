import { describe, expect, it } from 'vitest';
import type { Product } from '../../data/catalog_types';
import { translate } from '../../i18n/translate';
import { emptyProduct } from '../../products/form/product_rules';
import type { Batch } from '../../stock/stock_rules';
import { scheduleMorningReminder, type ReminderDeps } from './morning';

const t = (key: string, values?: Record<string, unknown>) => translate(key, values, 'fr');
const product = (name: string, stock: number, minStock = 0): Product => ({ ...emptyProduct(), id: name, name, productType: 'stock', isActive: true, stock, minStock });
const batch = (productId: string, expiryDate: string) => ({ id: `b-${productId}`, productId, expiryDate, remainingQuantity: 3 }) as unknown as Batch;

function phone(products: Product[] | undefined, batches: Batch[] = [], wanted = true) {
  const calls: [string, Record<string, unknown> | undefined][] = [];
  const deps: ReminderDeps = {
    wanted: () => wanted,
    products: () => products,
    batches: async () => batches,
    invoke: async (name, args) => {
      calls.push([name, args]);
    },
  };
  return { deps, calls };
}

describe('the morning reminder on leaving the app', () => {
  const at930 = new Date(2025, 2, 7, 9, 30);

  it('schedules one notice for the next 8:00 telling what to watch', async () => {
    const { deps, calls } = phone([product('Lait', 0), product('Riz', 0), product('Thé', 2, 5), product('Café', 9)], [batch('Café', '2025-03-20')]);
    await scheduleMorningReminder('Épicerie Nour', t, at930, deps);
    expect(calls).toEqual([
      ['phone_notice_schedule', { title: 'Épicerie Nour', text: '2 articles en rupture · 1 sous son seuil · 1 lot à écouler', channel: 'Stock et péremptions', delayMinutes: 1350 }],
    ]);
  });

  it('titles it for a shop without a name, one minute ahead at 7:59', async () => {
    const { deps, calls } = phone([product('Lait', 0)]);
    await scheduleMorningReminder('KR', t, new Date(2025, 2, 7, 7, 59), deps);
    expect(calls[0][1]).toMatchObject({ title: 'KR · à surveiller', text: '1 article en rupture', delayMinutes: 1 });
  });

  it('cancels the notice when nothing is to watch, and does nothing unwanted or before the catalogue is in', async () => {
    const calm = phone([product('Café', 9)]);
    await scheduleMorningReminder('Épicerie Nour', t, at930, calm.deps);
    expect(calm.calls).toEqual([['phone_notice_cancel', undefined]]);
    const unwanted = phone([product('Lait', 0)], [], false);
    await scheduleMorningReminder('Épicerie Nour', t, at930, unwanted.deps);
    const loading = phone(undefined);
    await scheduleMorningReminder('Épicerie Nour', t, at930, loading.deps);
    expect([...unwanted.calls, ...loading.calls]).toEqual([]);
  });
});
