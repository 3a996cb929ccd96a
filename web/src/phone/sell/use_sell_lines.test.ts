// The phone's sell screen reading codes while their look-ups are still on
// their way: each code's line is added to the cart as it stands when its
// answer comes, not to the cart of the render that read the code.
import { createElement } from 'react';
import { renderToString } from 'react-dom/server';
import { StaticRouter } from 'react-router-dom/server';
import { describe, expect, it, vi } from 'vitest';
import { buildCodeMap } from '../../till/input';
import { readSalesRules, rulesInForce } from '../../till/pricing';
import { emptyCart, type PhoneCart } from './sell_rules';
import type { SellCatalogue } from './use_sell_catalogue';
import { useSellLines, type CodeResult } from './use_sell_lines';

// The core answers `product_by_code` when the test says so, code by code.
const answers = new Map<string, (product: unknown) => void>();
vi.mock('../../data/commands', () => ({
  callCore: (name: string, args: { code?: string; query?: string }) =>
    name === 'product_by_code'
      ? new Promise((resolve) => answers.set(String(args.code), resolve))
      : name === 'product_units_find'
        ? new Promise((resolve) => answers.set(`unit:${answers.size}:${args.query}`, resolve))
        : Promise.reject(new Error(`unexpected ${name}`)),
}));

const article = (id: string, code: string) => ({ id, name: `Article ${id}`, price: 100, barcodes: [code] });
const inForce = rulesInForce(readSalesRules(null), new Date(2026, 11, 17, 12));

/** The hook as one render of the sell screen over `catalogue` gives it; `change` keeps the cart as the screen does. */
function mountSellLines(catalogue: SellCatalogue) {
  let cart: PhoneCart = emptyCart();
  let lines: ReturnType<typeof useSellLines> | undefined;
  function Probe() {
    lines = useSellLines({
      catalogue,
      cart,
      change: (next) => {
        cart = typeof next === 'function' ? next(cart) : next;
      },
      customerPrices: new Map(),
      tariffPrices: new Map(),
      maySeeSales: false,
      tell: () => undefined,
      ask: () => undefined,
    });
    return null;
  }
  renderToString(createElement(StaticRouter, { location: '/m/vendre' }, createElement(Probe)));
  return { lines: lines!, cart: () => cart };
}

/** The sell screen before the whole catalogue has arrived. */
function sellScreen(tracked?: { id: string; name: string; price: number; barcodes: string[] }) {
  const catalogue = {
    feeds: { servicePlans: new Map(), tracked: new Set<string>(tracked ? [tracked.id] : []) },
    codes: buildCodeMap([], tracked ? new Set([tracked.id]) : undefined),
    scaleRule: null,
    productsById: new Map(tracked ? [[tracked.id, tracked]] : []),
    whole: false,
    pricing: { inForce },
  } as unknown as SellCatalogue;
  return mountSellLines(catalogue);
}

const until = async (ok: () => boolean) => {
  while (!ok()) await new Promise((r) => setTimeout(r, 0));
};

describe('codes read while the previous one is still being looked up', () => {
  it.each([
    ['answered in order', ['111', '222'], [['a', 1], ['b', 1]]],
    ['answered the other way round', ['222', '111'], [['b', 1], ['a', 1]]],
  ] as [string, string[], [string, number][]][])('two articles give two lines, %s', async (_, order, want) => {
    answers.clear();
    const screen = sellScreen();
    const read = [screen.lines.readCode('111'), screen.lines.readCode('222')];
    await until(() => answers.size === 2);
    const products: Record<string, unknown> = { '111': article('a', '111'), '222': article('b', '222') };
    for (const code of order) answers.get(code)!(products[code]);
    const results: CodeResult[] = await Promise.all(read);
    expect(results.map((r) => r.kind)).toEqual(['added', 'added']);
    expect(screen.cart().items.map((l) => [l.id, l.quantity])).toEqual(want);
  });

  it('the same article twice gives one line of 2', async () => {
    answers.clear();
    const screen = sellScreen();
    const first = screen.lines.readCode('111');
    await until(() => answers.has('111'));
    const ask = answers.get('111')!;
    answers.clear();
    const second = screen.lines.readCode('111');
    await until(() => answers.has('111'));
    answers.get('111')!(article('a', '111'));
    ask(article('a', '111'));
    await Promise.all([first, second]);
    expect(screen.cart().items.map((l) => [l.id, l.quantity])).toEqual([['a', 2]]);
  });

  it('a unit read twice before its first reading came back is on the sale once', async () => {
    answers.clear();
    const phone = article('t', '999');
    const screen = sellScreen(phone);
    const read = [screen.lines.readCode('IMEI-1'), screen.lines.readCode('IMEI-1')];
    await until(() => answers.size === 2);
    for (const answer of answers.values()) answer([{ productId: 't', serial: 'IMEI-1', status: 'in_stock' }]);
    const results: CodeResult[] = await Promise.all(read);
    expect(results.map((r) => r.kind)).toEqual(['added', 'problem']);
    expect(screen.cart().items.map((l) => [l.id, l.quantity, l.serials])).toEqual([['t', 1, ['IMEI-1']]]);
  });
});

describe('a key number typed on the phone', () => {
  /** The sell screen holding its whole catalogue: `products` only. */
  function wholeScreen(products: { id: string; name: string; price: number; barcodes: string[]; plu?: string; unit?: string; scaleEnabled?: boolean }[]) {
    const catalogue = {
      feeds: { servicePlans: new Map(), tracked: new Set<string>() },
      codes: buildCodeMap(products as never),
      scaleRule: null,
      productsById: new Map(products.map((p) => [p.id, p])),
      whole: true,
      pricing: { inForce },
    } as unknown as SellCatalogue;
    return mountSellLines(catalogue);
  }

  const tomatoes = { id: 'tom', name: 'Tomates', price: 120, barcodes: ['6130000000017'], plu: '42', unit: 'kg', scaleEnabled: true };

  it.each([
    ['its key adds one of the article', '42', 'added', [['tom', 1]]],
    ['an article\u2019s own code still comes first', '6130000000017', 'added', [['tom', 1]]],
    ['a number that is no key stays unknown', '43', 'problem', []],
  ] as [string, string, CodeResult['kind'], [string, number][]][])('%s', async (_, code, kind, want) => {
    const screen = wholeScreen([tomatoes, article('b', '222')]);
    const result = await screen.lines.readCode(code);
    expect(result.kind).toBe(kind);
    expect(screen.cart().items.map((l) => [l.id, l.quantity])).toEqual(want);
  });
});
