import { afterEach, describe, expect, it } from 'vitest';
import { setBridgeRuntime } from './commands';
import { askSavePath, saveFile, setSaveDialog } from './file_save';

afterEach(() => {
  setSaveDialog(undefined);
  setBridgeRuntime(false);
});

describe('the name a save dialog is offered', () => {
  it('stays one file name in the folder the user picks, whatever outside text it was built from', async () => {
    const offered: string[] = [];
    setSaveDialog({
      async save(options) {
        offered.push(options.defaultPath);
        return null;
      },
    });
    setBridgeRuntime(true);
    const cases: [string, string][] = [
      ['releve_Ali_/_Fils.xlsx', 'releve_Ali___Fils.xlsx'],
      ['../../Bureau/facture.pdf', '_.._Bureau_facture.pdf'],
      ['C:\\Windows\\system.ini', 'C__Windows_system.ini'],
      ['releve_SARL_"Nour"_<Oran>|?*.xlsx', 'releve_SARL__Nour___Oran____.xlsx'],
      ['ligne\nsuivante\u0000.csv', 'ligne_suivante_.csv'],
      ['..', 'export'],
      ['produits_2027-01-03.csv', 'produits_2027-01-03.csv'],
    ];
    for (const [given] of cases) expect(await saveFile(given, 'x')).toEqual({ status: 'cancelled' });
    await askSavePath('rapport/ventes.pdf', 'PDF');
    expect(offered).toEqual([...cases.map(([, safe]) => safe), 'rapport_ventes.pdf']);
  });
});
