import { describe, expect, it } from 'vitest';
import { charLayout, twoSided, wrapColumns } from './char_layout';
import { buildReceiptModel, paymentRows } from './receipt_model';
import { defaultReceiptBlocks, normalizeReceiptSettings } from './receipt_settings';
import { identity, sale } from './testing/fixtures';
import type { Sale } from '../data/sales_types';
import type { Language } from '../i18n/texts';

function rows(s: Sale, receipt: Record<string, unknown> = {}, extra: { language?: Language; cash?: { given: number; change: number } } = {}) {
  const settings = normalizeReceiptSettings({ design: 'complete', ...receipt });
  const model = buildReceiptModel({
    sale: s,
    identity: identity(),
    language: extra.language ?? 'fr',
    currency: 'DA',
    settings,
    showPromotions: true,
    cash: extra.cash,
  });
  const layout = charLayout(model, settings.blocks ?? defaultReceiptBlocks(settings.design), settings);
  return { model, layout, texts: layout.rows.flatMap((r) => (r.kind === 'text' ? [r] : [])) };
}
const hasRow = (texts: { text: string }[], re: RegExp) => texts.some((t) => re.test(t.text));

describe('designed receipt layout', () => {
  it('a refund shows RETOUR and REMBOURSÉ and no payment rows', () => {
    const refund = sale({
      items: [{ id: 'p1', name: 'Cafe moulu', quantity: -1, price: 250, cost: 0, vatRate: 0 }],
      subtotal: -250,
      total: -250,
    });
    const { model, texts } = rows(refund, {}, { cash: { given: 500, change: 250 } });
    const retour = texts.find((t) => t.text.trim() === 'RETOUR');
    expect(retour).toMatchObject({ bold: true, tall: true });
    expect(hasRow(texts, /^REMBOURSÉ +-250,00 DA$/)).toBe(true);
    expect(paymentRows(model)).toEqual([]);
    expect(hasRow(texts, /Paiement|Espèces|Monnaie/)).toBe(false);
  });

  it('a total of 100 with promotions of 20 on items worth 130 shows subtotal 130, promotions -20, ticket discount 10', () => {
    const s = sale({
      items: [
        { id: 'p1', name: 'Lot', quantity: 2, price: 40, cost: 0, vatRate: 0, promotionSavings: 10, promotionCampaignName: 'Printemps' },
        { id: 'p2', name: 'Pain', quantity: 1, price: 30, cost: 0, vatRate: 0 },
      ],
      subtotal: 110,
      discount: 9.09,
      discountType: 'fixed',
      total: 100,
    });
    const { model, texts } = rows(s, { paper: 58 });
    expect(model).toMatchObject({ subtotal: 130, promotions: 20, discount: 10, saved: 30 });
    expect(hasRow(texts, /^Sous-total +130,00$/)).toBe(true);
    expect(hasRow(texts, /^Promotions +-20,00$/)).toBe(true);
    expect(hasRow(texts, /^Remise sur le ticket +-10,00$/)).toBe(true);
    expect(hasRow(texts, /^ {3}\* Printemps +-20,00$/)).toBe(true);
    expect(hasRow(texts, /Vous avez économisé 30,00 DA/)).toBe(true);
  });

  it('a 58 mm receipt has 32 columns; the name is double size only when it fits in 16', () => {
    const short = rows(sale(), { paper: 58 });
    expect(short.layout.columns).toBe(32);
    expect(short.texts.every((t) => Array.from(t.text).length * (t.wide ? 2 : 1) <= 32)).toBe(true);
    expect(short.texts[0]).toMatchObject({ text: 'EPICERIE NOUR', wide: true, tall: true });
    const longName = buildReceiptModel({
      ...{ sale: sale(), identity: identity({ tradeName: 'Supérette du Centre' }), language: 'fr', currency: 'DA' },
      settings: normalizeReceiptSettings({}),
      showPromotions: true,
    });
    const settings = normalizeReceiptSettings({ design: 'complete', paper: 58 });
    const first = charLayout(longName, defaultReceiptBlocks('complete'), settings).rows[0];
    expect(first).toMatchObject({ text: 'SUPÉRETTE DU CENTRE', wide: false, bold: true });
    expect(rows(sale(), { paper: 80 }).layout.columns).toBe(48);
  });

  it('separators: "=" after the identity and before info, savings and end; "-" elsewhere; none after a rule', () => {
    const { texts } = rows(sale(), { paper: 58, blocks: [{ kind: 'header' }, { kind: 'ticket' }, { kind: 'lines' }, { kind: 'rule', id: 'r1', options: { style: 'solid' } }, { kind: 'totals' }] }, { cash: { given: 1000, change: 380 } });
    const lines = texts.map((t) => t.text);
    const eq = '='.repeat(32);
    const dash = '-'.repeat(32);
    const afterHeader = lines.findIndex((l) => l.includes('Oliviers')) + 1;
    expect(lines[afterHeader]).toBe(eq);
    const ticketAt = lines.findIndex((l) => l.endsWith('10:15')); // the ticket row wraps its date on 32 columns
    expect(lines[ticketAt + 1]).toBe(dash); // info → lines
    const ruleAt = lines.indexOf(dash, ticketAt + 2);
    expect(lines[ruleAt + 1]).toMatch(/^Articles/); // the rule block, then totals without another line
    // payment rows with cash given, then "=" before savings/end groups
    expect(lines.some((l) => /^Espèces reçues +1 000,00 DA$/.test(l))).toBe(true);
    expect(lines.some((l) => /^Monnaie rendue +380,00 DA$/.test(l))).toBe(true);
  });

  it('tight spacing keeps only the lines next to the lines block', () => {
    const { texts } = rows(sale(), { paper: 58, spacing: 'tight' });
    const seps = texts.filter((t) => /^[=-]{32}$/.test(t.text)).length;
    expect(seps).toBe(2);
  });
});

describe('character wrapping', () => {
  it.each([
    ['Merci de votre visite !', 10, ['Merci de', 'votre', 'visite !']],
    ['abcdefghijkl', 5, ['abcde', 'fghij', 'kl']],
    ['', 5, ['']],
  ])('%j in %i columns', (text, width, out) => {
    expect(wrapColumns(text, width)).toEqual(out);
  });

  it.each([
    ['TOTAL', '12,00', 12, ['TOTAL  12,00']],
    ['Remise sur le ticket', '-10,00', 12, ['Remise sur', 'le ticket', '      -10,00']],
  ])('two-sided %j / %j', (l, r, w, out) => {
    expect(twoSided(l, r, w)).toEqual(out);
  });
});
