// What a block shows from the core's answers, rendered as the screen renders
// it: the rows the pure rules do not cover on their own.
import { createElement } from 'react';
import { renderToString } from 'react-dom/server';
import { StaticRouter } from 'react-router-dom/server';
import { describe, expect, it } from 'vitest';
import { numberFormats } from '../i18n/formats';
import { translate } from '../i18n/translate';
import { renderBlock, type BlockContext, type Reads } from './blocks';
import { RELOAD_ON } from './dashboard_data';
import type { Entry } from './dashboard_rules';

const t = (key: string, values?: Record<string, string | number>) => translate(key, values, 'fr');

function shown(entry: Entry, reads: Partial<Reads>): string {
  const context: BlockContext = {
    t,
    money: (n) => `${n.toFixed(2)} DA`,
    formats: numberFormats('fr'),
    time: (iso) => iso.slice(11, 16),
    date: (day) => day,
    today: '2027-01-04',
    reads: reads as Reads,
    linksOn: false,
    canOpenTeam: false,
  };
  const r = renderBlock(entry, context);
  const html = renderToString(createElement(StaticRouter, { location: '/management' }, r?.body));
  // The text as read, without the markup React puts between pieces.
  return html.replace(/<!-- -->/g, '').replace(/<[^>]+>/g, '|');
}

describe('today’s till', () => {
  const draft = { ok: true as const, value: { registers: [{ registerId: 'r1', registerName: 'Caisse 1', custodyExpected: 500, counted: 500, variance: 0 }] } };

  // The core lists a day's sessions newest first; the row tells who held the
  // drawer one after the other.
  it('names the day’s sessions in the order they started', () => {
    const sessions = {
      ok: true as const,
      value: [
        { registerId: 'r1', userName: 'Carla', status: 'closed', startTime: '2027-01-04T16:00:00Z' },
        { registerId: 'r1', userName: 'Bilal', status: 'closed', startTime: '2027-01-04T12:00:00Z' },
        { registerId: 'r1', userName: 'Amina', status: 'closed', startTime: '2027-01-04T08:00:00Z' },
      ],
    };
    expect(shown({ id: 'todayTill' }, { draft, sessions })).toContain('Amina → Bilal → Carla');
  });
});

describe('latest receipts', () => {
  const sale = (id: string, cashierId: string, cashierName: string, timestamp: string) => ({
    id,
    cashierId,
    cashierName,
    timestamp,
    total: 100,
    items: [{ id: 'l1', price: 100, quantity: 1, cost: 0, vatRate: 0 }],
  });
  // The till sells under the standard cashier when nobody is signed in; its
  // stored name is that of whichever language the till was in.
  it('shows the standard cashier by its name in the screen’s language, other names trimmed', () => {
    const period = {
      ok: true as const,
      value: {
        range: { from: '2027-01-04', to: '2027-01-04' },
        previous: null,
        figures: {} as never,
        sales: [
          sale('s-000001', 'standard-cashier', 'Standard cashier', '2027-01-04T10:00:00Z'),
          sale('s-000002', 'u-7', 'الصراف العادي', '2027-01-04T11:00:00Z'),
          sale('s-000003', 'u-8', '  Amina ', '2027-01-04T12:00:00Z'),
        ] as never,
      },
    };
    const text = shown({ id: 'latestReceipts' }, { period });
    expect(text.match(/Caissier Standard/g)).toHaveLength(2);
    expect(text).toContain('|Amina|');
    expect(text).not.toContain('Standard cashier');
  });
});

// What another till's sale changes on the board: the day's sessions, the
// drawer's expected cash (in the closing draft) and the repairs it hands back.
it('a sale on another till reloads the reads whose figures it moves', () => {
  expect([...RELOAD_ON.sales].sort()).toEqual(['draft', 'repairs', 'sessions']);
});

// A read that failed is no figure: the shop must not read "nothing owed" or
// "no product out" when the board could not look.
it('the priorities show a read that failed as failed, not as zero', () => {
  const failed = { ok: false as const, error: 'Connexion perdue' };
  const text = shown({ id: 'priorities' }, { products: failed, contacts: failed, closure: { ok: true, value: null }, draft: failed });
  expect(text).not.toContain('0 produit');
  expect(text).not.toContain('0.00 DA dus aux fournisseurs');
  expect(text.match(/Connexion perdue/g)).toHaveLength(2);
});
