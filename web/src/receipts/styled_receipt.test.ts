import { describe, expect, it } from 'vitest';
import { buildReceiptBytes } from './receipt_bytes';
import { fakeRasteriser } from './testing/fake_rasteriser';
import { job, sale } from './testing/fixtures';

async function sceneTexts(receipt: Record<string, unknown>, s = sale(), cash?: { given: number; change: number }) {
  const r = fakeRasteriser();
  await buildReceiptBytes(job(receipt, { sale: s, cash }), { rasteriser: r });
  expect(r.scenes).toHaveLength(1);
  return { scene: r.scenes[0], texts: r.scenes[0].ops.flatMap((op) => (op.kind === 'text' ? [op.text] : [])) };
}

const refund = sale({ items: [{ id: 'p1', name: 'Cafe moulu', quantity: -1, price: 250, cost: 0, vatRate: 0 }], subtotal: -250, total: -250 });

describe('drawn designs', () => {
  it.each([['elegant'], ['bilingual']])('%s: a refund shows RETOUR and REMBOURSÉ, no payment rows', async (design) => {
    const { texts } = await sceneTexts({ design }, refund, { given: 500, change: 250 });
    expect(texts.some((t) => t.startsWith('RETOUR'))).toBe(true);
    expect(texts.some((t) => t.startsWith('REMBOURSÉ'))).toBe(true);
    expect(texts.some((t) => /Espèces|Monnaie rendue|Paiement/.test(t))).toBe(false);
  });

  it.each([
    [58, 'elegant', 384],
    [80, 'bilingual', 576],
  ])('%i mm %s is %i dots wide', async (paper, design, width) => {
    const { scene } = await sceneTexts({ paper, design });
    expect(scene.width).toBe(width);
    expect(scene.ops.every((op) => op.kind !== 'rect' || op.x + op.w <= width)).toBe(true);
  });

  it('bilingual writes the labels in French and Arabic with French amounts in DA', async () => {
    const { texts } = await sceneTexts({ design: 'bilingual', language: 'ar' }, sale(), { given: 1000, change: 380 });
    for (const label of ['Ticket N°', 'تذكرة رقم', 'Date', 'التاريخ', 'Caissier', 'البائع', 'Espèces reçues', 'المبلغ المستلم']) {
      expect(texts).toContain(label);
    }
    expect(texts).toContain('620,00 DA');
    expect(texts).toContain('Merci de votre visite, à bientôt !');
    expect(texts).toContain('شكرا لزيارتكم، إلى اللقاء!');
  });
});
