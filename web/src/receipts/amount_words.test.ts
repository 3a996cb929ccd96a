import { describe, expect, it } from 'vitest';
import { amountInWords } from './amount_words';
import { docMoney } from './documents/format';

describe('amount in French words', () => {
  it.each([
    [1234.5, 'mille deux cent trente-quatre dinars et cinquante centimes'],
    [0, 'zéro dinars'],
    [1, 'un dinar'],
    [1.01, 'un dinar et un centime'],
    [21, 'vingt et un dinars'],
    [61, 'soixante et un dinars'],
    [71, 'soixante et onze dinars'],
    [75, 'soixante-quinze dinars'],
    [80, 'quatre-vingts dinars'],
    [81, 'quatre-vingt-un dinars'],
    [97, 'quatre-vingt-dix-sept dinars'],
    [17, 'dix-sept dinars'],
    [200, 'deux cents dinars'],
    [201, 'deux cent un dinars'],
    [200000, 'deux cent mille dinars'],
    [1000, 'mille dinars'],
    [2000000, 'deux millions dinars'],
    [1000000000, 'un milliard dinars'],
    [0.999, 'un dinar'],
    ['12.5', 'douze dinars et cinquante centimes'],
    // Rounded as the total beside it is printed: half a cent away from zero.
    [1.005, 'un dinar et un centime'],
    [19.035, 'dix-neuf dinars et quatre centimes'],
  ])('%j → %s', (amount, words) => {
    expect(amountInWords(amount)).toBe(words);
  });

  it.each([[-1], [Number.NaN], ['abc'], [null], [Infinity]])('%j reads "montant non valide"', (amount) => {
    expect(amountInWords(amount)).toBe('montant non valide');
  });

  it('says the cents the invoice prints as its total', () => {
    for (const total of [1.005, 19.035, 2.675, 1234.565, 0.285, 10.075]) {
      const printed = Number(docMoney(total, 'DA').replace(/[^0-9,]/g, '').replace(',', '.'));
      expect(amountInWords(total)).toBe(amountInWords(printed));
    }
  });
});
