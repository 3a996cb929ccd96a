import { describe, expect, it } from 'vitest';
import { sameSupplier, supplierChoices } from './supplier_rules';

describe("the product form's supplier", () => {
  const contacts = ['Grossiste  Atlas', 'benali', 'Benali'];

  it.each([
    ['a contact, in another case, shows as the contact', 'BENALI', { legacy: null, selected: 'benali' }],
    ['a name that is no contact stays as it is', 'Ancien fournisseur', { legacy: 'Ancien fournisseur', selected: 'Ancien fournisseur' }],
    ['no supplier', '', { legacy: null, selected: '' }],
  ] as const)('%s', (_, stored, want) => expect(supplierChoices(contacts, stored)).toMatchObject(want));

  it('lists each contact once whatever its case, in name order', () => expect(supplierChoices(contacts, '').names).toEqual(['benali', 'Grossiste  Atlas']));

  it.each([
    ['blank', '   ', { kind: 'empty' }],
    ['an existing name in another case selects it', ' grossiste atlas ', { kind: 'existing', name: 'Grossiste  Atlas' }],
    ['a new name, spaces collapsed', ' Moulin   du Sud ', { kind: 'new', name: 'Moulin du Sud' }],
  ] as const)('creating from %s', (_, typed, want) => expect(sameSupplier(contacts, typed)).toEqual(want));
});
