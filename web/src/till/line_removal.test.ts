import { describe, expect, it } from 'vitest';
import { isRightRefusal } from './line_removal';

describe('a refused line removal', () => {
  it.each([
    [new Error("Retirer une ligne demande le droit d'annuler une vente"), true],
    ['Session expirée ou invalide', true],
    [new Error('Authentification requise'), true],
    [new Error('database is locked'), false],
    [new Error('desktop runtime unavailable'), false],
  ])('%s keeps the line: %s', (failure, keeps) => {
    expect(isRightRefusal(failure)).toBe(keeps);
  });
});
