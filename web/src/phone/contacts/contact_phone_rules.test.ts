import { describe, expect, it } from 'vitest';
import { blankContact, type Contact } from '../../contacts/contact_rules';
import { collectAmount, contactList, contactOf, formOf, formProblems, leftAfter, searchMatches, totalOwed, whatsappLink } from './contact_phone_rules';

const contact = (over: Partial<Contact>): Contact => ({ ...blankContact('client'), id: over.name ?? 'c', ...over });

describe('finding contacts', () => {
  const amina = contact({ name: 'Amina', phone: '05 50 12 34 56' });
  it.each([
    ['four digits find the phone', '0550', true],
    ['two digits look at names only', '05', false],
    ['a part of the name', 'min', true],
    ['nothing typed', '', true],
  ])('%s', (_, search, found) => {
    expect(searchMatches(amina, search)).toBe(found);
  });

  it('lists the kind, the largest debt first, then by name', () => {
    const list = [
      contact({ name: 'Zoé', balance: -50 }),
      contact({ name: 'Ali', balance: 0 }),
      contact({ name: 'Brahim', type: 'reseller', balance: -500 }),
      contact({ name: 'Atlas', type: 'supplier', balance: -900 }),
      contact({ name: 'Chems', balance: 20 }),
    ];
    expect(contactList(list, 'customers', 'all', '').map((c) => c.name)).toEqual(['Brahim', 'Zoé', 'Ali', 'Chems']);
    expect(contactList(list, 'customers', 'owing', '').map((c) => c.name)).toEqual(['Brahim', 'Zoé']);
    expect(totalOwed(list, 'customers')).toBe(550);
    expect(totalOwed(list, 'suppliers')).toBe(900);
  });
});

describe('the form', () => {
  const atlas = contact({ id: 's1', name: 'atlas', type: 'supplier' });
  const blank = formOf(undefined);
  it.each([
    ['a supplier under a name that exists, spaces and case aside', 'suppliers', { name: ' Atlas ' }, { name: 'taken' }],
    ['a customer may bear a supplier’s name', 'customers', { name: 'Atlas' }, {}],
    ['no name', 'customers', { name: ' ' }, { name: 'required' }],
    ['a phone of 5 digits', 'customers', { name: 'X', phone: '05 50 1' }, { phone: 'shortPhone' }],
    ['an e-mail without a dotted domain', 'customers', { name: 'X', email: 'a@b' }, { email: 'badEmail' }],
    ['payment terms not whole', 'customers', { name: 'X', paymentTermsDays: '2.5' }, { paymentTermsDays: 'notWhole' }],
    ['an opening debt that is no amount', 'customers', { name: 'X', openingDebt: '-5' }, { openingDebt: 'notAmount' }],
  ] as const)('%s', (_, kind, over, problems) => {
    expect(formProblems({ ...blank, ...over }, kind, [atlas], undefined)).toEqual(problems);
  });

  it('gives a new customer its opening debt as a negative balance; a known one keeps its balance', () => {
    const made = contactOf({ ...blank, name: ' Sara ', openingDebt: '1 200,5', reseller: true }, 'customers', undefined, () => 'ct-1');
    expect(made).toMatchObject({ id: 'ct-1', type: 'reseller', name: 'Sara', balance: -1200.5, vatRate: null });
    const known = contact({ id: 'c9', name: 'Sara', balance: -40, vatRate: 9, lifetimePaid: 70 });
    expect(contactOf({ ...formOf(known), name: 'Sara B' }, 'customers', known)).toMatchObject({ id: 'c9', name: 'Sara B', balance: -40, vatRate: 9, lifetimePaid: 70 });
    const supplier = contact({ id: 's2', type: 'supplier', creditLimit: 300 });
    expect(contactOf(formOf(supplier), 'suppliers', supplier).creditLimit).toBe(300);
  });
});

describe('collecting a debt', () => {
  it.each([
    ['one cent over the debt', '1000.01', { ok: true, amount: 1000.01 }],
    ['two cents over', '1000,02', { ok: false, tooMuch: true }],
    ['nothing', '0', { ok: false, tooMuch: false }],
    ['no number', 'abc', { ok: false, tooMuch: false }],
  ])('%s', (_, text, result) => {
    expect(collectAmount(text, 1000)).toEqual(result);
  });
  it('leaves nothing below zero', () => {
    expect(leftAfter(1000, 1000.01)).toBe(0);
    expect(leftAfter(1000, 250.5)).toBe(749.5);
  });
  it('writes the WhatsApp link URL-encoded', () => {
    expect(whatsappLink('05 50 12', 'Bonjour & merci')).toBe('https://wa.me/055012?text=Bonjour%20%26%20merci');
  });
});
