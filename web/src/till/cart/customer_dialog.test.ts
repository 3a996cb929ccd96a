import { describe, expect, it } from 'vitest';
import { enterPick } from './CustomerDialog';

const ali = { id: 'ct-ali', name: 'Ali', phone: '0555', balance: 0, type: 'client' };
const omar = { id: 'ct-omar', name: 'Omar', phone: '0666', balance: 0, type: 'reseller' };
const acme = { id: 'sup-acme', name: 'Alimentation Acme', phone: '', balance: 0, type: 'supplier' };

describe('Enter in "Associer un client"', () => {
  it.each([
    ['while the list is on its way it waits for it', null, 'ali', 'wait'],
    ['picks the first customer found', [acme, ali, omar], 'ali', 'ct-ali'],
    ['by phone', [ali, omar], '066', 'ct-omar'],
    ['picks none when nothing matches (a supplier is no customer)', [acme, omar], 'alim', null],
    ['picks none from an empty list', [], 'ali', null],
  ] as const)('%s', (_, contacts, text, want) => {
    const pick = enterPick(contacts, text);
    expect(pick === 'wait' || pick === null ? pick : pick.id).toBe(want);
  });
});
