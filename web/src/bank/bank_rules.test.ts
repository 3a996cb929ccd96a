import { describe, expect, it } from 'vitest';
import { NO_COLUMNS, NO_LINES, parseStatement, readCellAmount, readDate } from './bank_csv';
import { balanceOf, candidatesFor, lineActions, matchAmount, previewCheck } from './bank_rules';

const refusal = (text: string) => {
  try {
    parseStatement(text);
    return undefined;
  } catch (e) {
    return (e as Error).message;
  }
};

describe('reading a bank statement', () => {
  it.each([
    ['2 345,67', 2345.67],
    ['2\u00a0345,67', 2345.67],
    ['2.345,67', 2345.67],
    ['2,345.67', 2345.67],
    ["2'345.67", 2345.67],
    ['-12,5', -12.5],
    ['12,50 DA', 12.5],
    ['(12.00)', 12],
    ['1,234', 1.23],
    ['douze', 0],
    ['', 0],
  ])('the amount %s reads %s', (cell, amount) => expect(readCellAmount(cell)).toBe(amount));

  it.each([
    ['05/03/24', '2024-03-05'],
    ['5.3.2024', '2024-03-05'],
    ['05-03-2024', '2024-03-05'],
    ['2024-03-05 10:12', '2024-03-05'],
    ['2024-03-05T10:12:00Z', '2024-03-05'],
    ['2024-3-5', '2024-03-05'],
    ['2024/03/05', ''],
    ['30/02/2024', ''],
    ['29/02/2024', '2024-02-29'],
    ['hier', ''],
  ])('the date %s reads %j', (cell, date) => expect(readDate(cell)).toBe(date));

  it('takes debit and credit columns by their French headers, the date from the first date column', () => {
    const lines = parseStatement('Date opération;Date valeur;Libellé;Débit;Crédit\n02/03/2024;03/03/2024;Frais tenue;45,00;\n04/03/2024;04/03/2024;Virement;;1 000,00\n');
    expect(lines).toEqual([
      { row: 1, rawDate: '02/03/2024', transactionDate: '2024-03-02', reference: 'L1', description: 'Frais tenue', amount: -45, readable: true },
      { row: 2, rawDate: '04/03/2024', transactionDate: '2024-03-04', reference: 'L2', description: 'Virement', amount: 1000, readable: true },
    ]);
  });

  it('prefers the amount column to debit and credit, and reads quoted cells', () => {
    const lines = parseStatement('\ufeffdate,reference,description,amount,debit\r\n2024-03-05,"R-1","Paiement ""CB"", magasin","-1,234.50",99\r\n\r\n2024-03-06,,,0,0\r\n');
    expect(lines[0]).toMatchObject({ reference: 'R-1', description: 'Paiement "CB", magasin', amount: -1234.5, readable: true });
    expect(lines[1]).toMatchObject({ row: 2, reference: 'L2', description: 'Opération bancaire', amount: 0, readable: false });
  });

  it.each([
    ['a header only', 'Date;Montant\n', NO_LINES],
    ['nothing', '', NO_LINES],
    ['no date column', 'Jour;Montant\n05/03/2024;10\n', NO_COLUMNS],
    ['no amount column', 'Date;Libellé\n05/03/2024;x\n', NO_COLUMNS],
  ])('refuses %s', (_, text, message) => expect(refusal(text)).toBe(message));

  it('marks a line without a readable date or amount unreadable', () => {
    const [a, b] = parseStatement('Date;Montant\n31/02/2024;10\n01/03/2024;abc\n');
    expect(a.readable).toBe(false);
    expect(b).toMatchObject({ amount: 0, readable: false });
  });
});

describe('the check before importing', () => {
  const lines = parseStatement('Date;Montant\n05/03/2024;+50,00\n06/03/2024;-20,00\nxx;5\n');
  it.each([
    ['balanced at 130.00', '2024-03-01', '2024-03-31', 130, { total: 30, expectedClosing: 130, balanced: true, ready: true }],
    ['130.01 is not', '2024-03-01', '2024-03-31', 130.01, { balanced: false, ready: false }],
    ['a line the day after the end', '2024-03-01', '2024-03-05', 130, { ready: false, firstDay: '2024-03-05', lastDay: '2024-03-06' }],
    ['a start after the end', '2024-03-31', '2024-03-01', 130, { ready: false }],
  ])('%s', (_, from, to, closing, expected) => {
    const check = previewCheck(lines, from, to, 100, closing);
    expect(check).toMatchObject(expected);
    expect(check.readable).toHaveLength(2);
  });
  // The balances typed above the file read as its amounts do; one that does
  // not read is none, never 0.
  it.each([
    ['', 0],
    ['1 234,56', 1234.56],
    ['1.000,00', 1000],
    ['1,234.56', 1234.56],
    ['-42,50', -42.5],
    ["12'500.10", 12500.1],
    ['12 500 DA', null],
    ['1,2,3', null],
    ['abc', null],
  ])('the balance typed as %j reads %s', (text, want) => {
    expect(balanceOf(text)).toBe(want);
  });
  it('counts the lines outside the period', () => {
    expect(previewCheck(lines, '2024-03-01', '2024-03-05', 100, 130).outside.map((l) => l.row)).toEqual([2]);
  });
});

describe('matching a stored line', () => {
  const c = (journalId: string, remainingAmount: number) => ({ journalId, reference: '', postingDate: '2024-03-05', description: 'x', remainingAmount });
  it('offers entries of the same sign with something left, six at most', () => {
    const cands = [c('a', -50), c('b', 50), c('c', 0.004), ...[1, 2, 3, 4, 5, 6, 7].map((n) => c(`n${n}`, -n))];
    expect(candidatesFor({ remainingAmount: -30 }, cands).map((x) => x.journalId)).toEqual(['a', 'n1', 'n2', 'n3', 'n4', 'n5']);
    expect(candidatesFor({ remainingAmount: 0.004 }, cands)).toEqual([]);
  });
  it('matches the smaller remainder with the line’s sign', () => {
    expect(matchAmount({ remainingAmount: -30 }, { remainingAmount: -50 })).toBe(-30);
    expect(matchAmount({ remainingAmount: 80 }, { remainingAmount: 50 })).toBe(50);
  });
  it.each([
    ['open', -30, ['match', 'fee']],
    ['open', 30, ['match']],
    ['open', 0.004, ['done']],
    ['final', -30, []],
  ])('a line of a %s statement with %s left offers %j', (status, remaining, actions) => expect(lineActions(status, { remainingAmount: remaining })).toEqual(actions));
});
