import { describe, expect, it } from 'vitest';
import { variantChoice } from './variants';

describe('variants on a purchase line', () => {
  const links = [
    { productId: 'v-red', parentId: 'p-shirt', label: 'Rouge · M' },
    { productId: 'v-blue', parentId: 'p-shirt', label: 'Bleu · M' },
    { productId: 'v-other', parentId: 'p-cap', label: 'Noir' },
  ];
  it.each([
    ['p-shirt', false, ['p-shirt', 'v-blue', 'v-red']],
    ['v-red', true, ['p-shirt', 'v-blue', 'v-red']],
    ['p-milk', false, ['p-milk']],
  ])('a line of %s: variant %s, choices %o', (id, isVariant, ids) => {
    const c = variantChoice(id, links);
    expect(c.isVariant).toBe(isVariant);
    expect(c.options.map((o) => o.id)).toEqual(ids);
  });
});
