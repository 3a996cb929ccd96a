import { describe, expect, it } from 'vitest';
import type { Product } from '../../data/catalog_types';
import { emptyProduct } from './product_rules';
import { withFamilyDefaults } from './family_change';
import { packCodeProblems } from './pack_codes';
import { STOCK_NOTE, buildPayload, firstFreePlu, saveProduct, type Invoke } from './save_product';

const product = (over: Partial<Product>): Product => ({ ...emptyProduct(), ...over });

/** A core that keeps stored stock on a save of a known article, as the real one does. */
function fakeCore(stored: Product[], failAdjust = false) {
  const calls: { name: string; args: Record<string, unknown> }[] = [];
  const invoke: Invoke = async <T,>(name: string, args: Record<string, unknown>) => {
    calls.push({ name, args });
    if (name === 'upsert_product') {
      const p = args.product as Product;
      const before = stored.find((s) => s.id === p.id);
      return { ...p, stock: before ? before.stock : p.stock } as T;
    }
    if (name === 'products_by_ids') return stored.filter((s) => (args.ids as string[]).includes(s.id)) as T;
    if (name === 'stock_adjust' && failAdjust) throw new Error('Ajustement de stock refusé');
    return {} as T;
  };
  return { calls, invoke };
}

describe('saving the form', () => {
  const tea = product({ id: 'prod-tea', name: 'Thé', stock: 10, barcodes: ['111'] });
  const coffee = product({ id: 'prod-coffee', name: 'Café', barcodes: ['222'], barcode: '333' });

  it('refuses a blank name and sends nothing', async () => {
    const core = fakeCore([]);
    const r = await saveProduct({ draft: product({ name: '  ' }), original: null, catalogue: [] }, { invoke: core.invoke, actor: undefined });
    expect(r).toEqual({ status: 'refused', refusal: { kind: 'noName' } });
    expect(core.calls).toEqual([]);
  });

  it.each(['222', ' 333 '])('refuses code %j held by another article and sends nothing', async (code) => {
    const core = fakeCore([tea, coffee]);
    const draft = { ...tea, barcodes: ['111', code] };
    const r = await saveProduct({ draft, original: tea, catalogue: [tea, coffee] }, { invoke: core.invoke, actor: undefined });
    expect(r).toEqual({ status: 'refused', refusal: { kind: 'codeTaken', code: code.trim(), owner: 'Café' } });
    expect(core.calls).toEqual([]);
  });

  it('gives a new article a fresh id and sends its stock with it', async () => {
    const core = fakeCore([]);
    const r = await saveProduct(
      { draft: product({ name: ' Miel  de  montagne ', stock: 4 }), original: null, catalogue: [] },
      { invoke: core.invoke, actor: { id: 'u1', name: 'Amel' }, now: () => 1700000000000 },
    );
    expect(core.calls.map((c) => c.name)).toEqual(['upsert_product']);
    const sent = core.calls[0].args.product as Product;
    expect(sent.id).toMatch(/^prod-1700000000000-[0-9a-z]{6}$/);
    expect([sent.name, sent.stock, sent.barcodes]).toEqual(['Miel de montagne', 4, []]);
    expect(core.calls[0].args).toMatchObject({ actorId: 'u1', actorName: 'Amel' });
    expect(r.status).toBe('saved');
  });

  it('turns a changed quantity of an existing article into a counted adjustment', async () => {
    const core = fakeCore([tea]);
    const r = await saveProduct({ draft: { ...tea, stock: 7.5, price: 20 }, original: tea, catalogue: [tea] }, { invoke: core.invoke, actor: undefined });
    const sent = core.calls.filter((c) => c.name !== 'products_by_ids');
    expect((sent[0].args.product as Product).stock).toBe(10);
    expect(sent[1]).toEqual({
      name: 'stock_adjust',
      args: { productId: 'prod-tea', delta: -2.5, reason: 'count', note: STOCK_NOTE },
    });
    expect(r).toMatchObject({ status: 'saved', product: { stock: 7.5, price: 20 } });
  });

  it('adjusts against the stock stored at save time', async () => {
    const core = fakeCore([{ ...tea, stock: 8 }]); // two sold since the form opened
    await saveProduct({ draft: { ...tea, stock: 12 }, original: tea, catalogue: [tea] }, { invoke: core.invoke, actor: undefined });
    expect(core.calls.find((c) => c.name === 'stock_adjust')?.args.delta).toBe(4);
  });

  // The form opened on the tea at 10; another till set it to 12 meanwhile.
  // A rename leaves the price as it stands now.
  it('keeps what another till changed in the fields the person left as shown', async () => {
    const core = fakeCore([{ ...tea, price: 12 }]);
    await saveProduct({ draft: { ...tea, price: 10, name: 'Thé vert' }, original: { ...tea, price: 10 }, catalogue: [tea] }, { invoke: core.invoke, actor: undefined });
    const sent = core.calls.find((c) => c.name === 'upsert_product')?.args.product as Product;
    expect([sent.name, sent.price]).toEqual(['Thé vert', 12]);
  });

  // Under weighted-average pricing the form shows the batches' average and
  // the core cannot give the stored article: it is told the price shown.
  it('tells the core the price the form showed for an existing article', async () => {
    const core = fakeCore([]);
    await saveProduct({ draft: { ...tea, price: 60, name: 'Thé vert' }, original: { ...tea, price: 60 }, catalogue: [tea] }, { invoke: core.invoke, actor: undefined });
    expect(core.calls.find((c) => c.name === 'upsert_product')?.args.listedPrice).toBe(60);
    const fresh = fakeCore([]);
    await saveProduct({ draft: product({ name: 'Miel', price: 5 }), original: null, catalogue: [] }, { invoke: fresh.invoke, actor: undefined });
    expect('listedPrice' in (fresh.calls[0].args as object)).toBe(false);
  });

  it('sends no adjustment for an unchanged quantity, and reports a failed one with the saved article', async () => {
    const same = fakeCore([tea]);
    await saveProduct({ draft: { ...tea, name: 'Thé vert' }, original: tea, catalogue: [tea] }, { invoke: same.invoke, actor: undefined });
    expect(same.calls.map((c) => c.name)).toEqual(['products_by_ids', 'upsert_product']);
    const failing = fakeCore([tea], true);
    const r = await saveProduct({ draft: { ...tea, stock: 3 }, original: tea, catalogue: [tea] }, { invoke: failing.invoke, actor: undefined });
    expect(r.status === 'saved' && [r.product.stock, String(r.stockError)]).toEqual([10, 'Error: Ajustement de stock refusé']);
  });
});

describe('the payload', () => {
  it('empties stock, packs and scale of a service', () => {
    const p = buildPayload(
      product({ name: 's', productType: 'service', stock: 5, minStock: 2, unit: 'kg', scaleEnabled: true, packVariants: [{ name: '', size: 6, price: 5 }] }),
      [],
    );
    expect([p.stock, p.minStock, p.scaleEnabled, p.packVariants]).toEqual([0, 0, false, []]);
  });

  it('saves a top-up service at price 0 and cost 0 whatever was typed', () => {
    const typed = product({ name: 's', productType: 'service', price: 50, cost: 20 });
    expect([buildPayload(typed, [], true).price, buildPayload(typed, [], true).cost]).toEqual([0, 0]);
    expect([buildPayload(typed, []).price, buildPayload(typed, []).cost]).toEqual([50, 20]);
  });

  it('keeps the scale only by weight, labels weighed articles, and gives them a free key', () => {
    const others = [
      product({ id: 'a', plu: '1', scaleEnabled: true }),
      product({ id: 'b', plu: '2', scaleEnabled: true, isActive: false }),
      product({ id: 'c', plu: '3', scaleEnabled: true }),
    ];
    expect(firstFreePlu(others, 'x')).toBe('2');
    const kg = buildPayload(product({ id: 'x', name: 'n', unit: 'kg', scaleEnabled: true }), others);
    expect([kg.scaleEnabled, kg.labelFormat, kg.plu]).toEqual([true, 'weighted', '2']);
    const pcs = buildPayload(product({ id: 'x', name: 'n', unit: 'pcs', scaleEnabled: true }), others);
    expect([pcs.scaleEnabled, pcs.labelFormat, pcs.plu]).toEqual([false, 'standard', '']);
  });

  it('moves pack codes off the article and keeps one primary code', () => {
    const p = buildPayload(
      product({
        name: 'n',
        barcodes: ['111', '', '222'],
        barcodeMetadata: [{ code: '111', kind: 'unit', unitsPerScan: 1, primary: true, labelPrint: true, valueKind: null }],
        packVariants: [
          { name: '', size: 6, price: 500, barcodes: ['111'] },
          { name: 'un', size: 1, price: 100, barcodes: ['999'] },
        ],
      }),
      [],
    );
    expect(p.barcodes).toEqual(['222']);
    expect(p.barcodeMetadata.map((e) => [e.code, e.primary])).toEqual([['222', true]]);
    expect(p.packVariants).toEqual([{ name: 'Colis de 6', size: 6, price: 500, barcodes: ['111'] }]);
  });
});

describe('pack codes', () => {
  const other = product({ id: 'o', name: 'Café', barcodes: ['777'], sku: 'CAF-1' });
  it('refuses the article own codes, repeats across packs and codes of other articles', () => {
    const problems = packCodeProblems(
      [
        { name: 'Pack de 6', size: 6, price: 5, barcodes: ['111', '222', ' '] },
        { name: '', size: 12, price: 9, barcodes: ['222', '777', '888'] },
      ],
      'pcs',
      [{ code: '111' }],
      [other],
      'self',
    );
    expect(problems.map((p) => [p.pack, p.code, p.problem])).toEqual([
      [0, '111', 'Déjà parmi les codes de l’article'],
      [0, '222', undefined],
      [1, '222', 'Déjà sur « Pack de 6 »'],
      [1, '777', 'Déjà sur « Café » · CAF-1'],
      [1, '888', undefined],
    ]);
  });

  it('names an unnamed earlier pack by its kind and number', () => {
    const problems = packCodeProblems(
      [
        { name: '', size: 0.5, price: 300, barcodes: ['1'] },
        { name: '', size: 1, price: 500, barcodes: ['1'] },
      ],
      'kg',
      [],
      [],
      'self',
    );
    expect(problems[1].problem).toBe('Déjà sur « Pièce 1 »');
  });
});

describe('family change on a new article', () => {
  it('moves untouched fields to the new family defaults and leaves typed ones', () => {
    const oldD = { vatRate: 19, unit: 'pcs', targetMargin: 30 };
    const newD = { vatRate: 9, unit: 'kg', supplier: 'Ferme' };
    const draft = product({ name: 'x', vatRate: 19, unit: 'pcs', targetMargin: 40, supplier: '', minStock: 0 });
    const next = withFamilyDefaults(draft, oldD, newD);
    expect([next.vatRate, next.unit, next.scaleEnabled, next.targetMargin, next.supplier, next.minStock]).toEqual([9, 'kg', false, 40, 'Ferme', 0]);
  });

  it('never puts a new article on the scale by itself; a change to the piece takes a ticked one off', () => {
    const ticked = product({ unit: 'kg', scaleEnabled: true });
    expect(withFamilyDefaults(ticked, { unit: 'kg' }, { unit: 'kg' }).scaleEnabled).toBe(true);
    expect(withFamilyDefaults(ticked, { unit: 'kg' }, { unit: 'pcs' }).scaleEnabled).toBe(false);
  });

  it('goes back to the empty value where the new family has no default', () => {
    const next = withFamilyDefaults(product({ vatRate: 19, maxDiscountPercent: 100 }), { vatRate: 19 }, {});
    expect([next.vatRate, next.maxDiscountPercent]).toEqual([0, 100]);
  });
});
