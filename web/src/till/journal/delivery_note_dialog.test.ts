import { beforeEach, expect, it } from 'vitest';
import { fakeCore } from '../../test_support/fake_core';
import { isRequestReused } from '../../data/write_once';
import type { DeliveryNote } from '../../receipts';
import { newestNoteOf } from './DeliveryNoteDialog';

let listed: Partial<DeliveryNote>[];

beforeEach(() => {
  fakeCore(() => listed);
});

// A note sent again from the same opening with a field changed is refused
// as a reused request: the first try issued it, its answer lost. The note
// to show and print is the sale's newest one the dialog did not know of.
it('finds the note an earlier try of the dialog issued', async () => {
  listed = [
    { id: 'n3', sourceSaleId: 's2' },
    { id: 'n2', sourceSaleId: 's1' },
    { id: 'n1', sourceSaleId: 's1' },
  ];
  expect(isRequestReused(new Error('Identifiant de requête déjà utilisé'))).toBe(true);
  expect(isRequestReused(new Error('Quantité non disponible à livrer pour Cahier'))).toBe(false);
  expect((await newestNoteOf('s1', [{ id: 'n1' } as DeliveryNote]))?.id).toBe('n2');
  expect(await newestNoteOf('s1', [{ id: 'n1' }, { id: 'n2' }] as DeliveryNote[])).toBeUndefined();
});
