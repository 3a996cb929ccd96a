import { describe, expect, it } from 'vitest';
import { fakeRasteriser } from '../receipts/testing/fake_rasteriser';
import type { RepairTicket } from './repair_rules';
import { COPY_END, printable, repairTicketBytes, repairTicketCopies, repairTicketHtml, TICKET_COLUMNS } from './repair_ticket';

const ticket: RepairTicket = {
  id: 'rep-1',
  number: 'REP-0007',
  customerId: null,
  customerName: 'Amel Kaci',
  customerPhone: '05 50 12 34 56',
  device: 'Galaxy A12',
  serial: '356789012345678',
  fault: 'Ecran casse',
  accessories: '',
  notes: '',
  quote: 5000,
  deposit: 2000,
  status: 'received',
  promisedFor: '2026-03-05',
  createdAt: '2026-03-02T09:30:00',
};
const shop = { tradeName: 'Boutique Nour', legalName: '', address: '12 rue Didouche', city: 'Alger', phone: '021 00 00 00' };

/** The stream cut into its copies at each three-feeds-and-cut. */
function split(bytes: Uint8Array): number[][] {
  const all = [...bytes];
  const copies: number[][] = [];
  let start = 0;
  for (let i = 0; i + COPY_END.length <= all.length; i++) {
    if (COPY_END.every((b, k) => all[i + k] === b)) {
      copies.push(all.slice(start, i + COPY_END.length));
      start = i + COPY_END.length;
      i = start - 1;
    }
  }
  expect(start).toBe(all.length);
  return copies;
}

describe('the printed repair ticket', () => {
  const copies = repairTicketCopies(ticket, shop, 'fr', 'DA');

  it('has a customer copy and a device copy of at most 32 columns', () => {
    expect(copies).toHaveLength(2);
    for (const c of copies) for (const l of c) expect(Array.from(l.text).length).toBeLessThanOrEqual(TICKET_COLUMNS);
    const customer = copies[0].map((l) => l.text);
    expect(customer[0]).toBe('BOUTIQUE NOUR');
    expect(customer).toContain('12 rue Didouche, Alger');
    expect(customer).toContain('BON DE DEPOT - REPARATION');
    expect(customer).toContain('Appareil: Galaxy A12');
    expect(customer).not.toContain('Laisse avec: ');
    expect(customer).toContain(`Reste a payer${' '.repeat(32 - 13 - 11)}3 000,00 DA`);
    expect(customer).toContain('Pret le 05/03/2026');
    expect(copies[1].map((l) => l.text).slice(0, 3)).toEqual(['REP-0007', 'Amel Kaci - 05 50 12 34 56', 'Galaxy A12']);
  });

  it('ends each of its 2 copies with 10 10 10 and the cut 29 86 66 0, as text when plain', () => {
    const parts = split(repairTicketBytes(copies, null));
    expect(parts).toHaveLength(2);
    for (const p of parts) expect(p.slice(-7)).toEqual([10, 10, 10, 29, 86, 66, 0]);
    expect(new TextDecoder().decode(Uint8Array.from(parts[0]))).toContain('BON DE DEPOT - REPARATION');
  });

  it('draws a copy holding Arabic, and keeps the cut after it', () => {
    const arabic = repairTicketCopies({ ...ticket, customerName: 'أمال' }, shop, 'ar', 'DA');
    const parts = split(repairTicketBytes(arabic, fakeRasteriser()));
    expect(parts).toHaveLength(2);
    expect(parts[0].some((_, i) => parts[0][i] === 29 && parts[0][i + 1] === 118)).toBe(true);
    // Dates stay French on an Arabic till.
    expect(arabic[1].map((l) => l.text)).toContain('Recu le 02/03/2026 09:30');
  });

  it('never lets a name carry a printer command, and escapes it in HTML', () => {
    expect(printable('Amel\x1bp\x00\x19\x1dV')).toBe('Amel p V');
    const html = repairTicketHtml(repairTicketCopies({ ...ticket, customerName: '<b>Amel</b>' }, shop, 'ar', 'DA'), 'ar');
    expect(html).toContain('&lt;b&gt;Amel&lt;/b&gt;');
    expect(html).toContain('dir="rtl"');
    expect(html).toContain('class="cut"');
  });
});
