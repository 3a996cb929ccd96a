import { describe, expect, it } from 'vitest';
import { NOT_UTF8, parseStatement } from '../bank/bank_csv';
import { previewImport } from '../contacts/contact_rules';
import { readImportFile } from '../products/transfer/product_import';

// What File.text() gives for a file a spreadsheet saved in Windows-1252:
// each accented letter's byte is no UTF-8 and comes out as U+FFFD.
const asReadByTheBrowser = (latin1: string) =>
  new TextDecoder('utf-8').decode(Uint8Array.from([...latin1].map((c) => c.charCodeAt(0))));

describe('imported files saved in another encoding than UTF-8', () => {
  it('are refused whole by each import instead of losing their accented letters', () => {
    const products = asReadByTheBrowser('Nom;Prix;Catégorie\nCafé moulu;250;Épicerie\n');
    expect(readImportFile('produits.csv', products)).toEqual({ ok: false, error: 'notUtf8' });

    const contacts = asReadByTheBrowser('Nom;Téléphone;Solde\nAmélie Hérault;0555;-1500\n');
    expect(previewImport(contacts)).toEqual({ valid: [], skipped: [], notUtf8: true });

    const statement = asReadByTheBrowser('Date;Libellé;Montant\n02/03/2024;Prélèvement électricité;-45,00\n');
    expect(() => parseStatement(statement)).toThrow(NOT_UTF8);
  });

  it('read as before when they are UTF-8, with or without a byte-order mark', () => {
    const r = readImportFile('produits.csv', '\uFEFFNom;Prix\nCafé moulu;250\n');
    expect(r.ok && r.table.rows[1]).toEqual(['Café moulu', '250']);
    expect(previewImport('Nom;Solde\nAmélie;-1500\n').valid.map((v) => v.name)).toEqual(['Amélie']);
    expect(parseStatement('Date;Libellé;Montant\n02/03/2024;Prélèvement;-45,00\n')[0].description).toBe('Prélèvement');
  });
});
