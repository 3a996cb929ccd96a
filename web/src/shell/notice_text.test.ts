import { describe, expect, it } from 'vitest';
import ar from '../i18n/languages/ar';
import en from '../i18n/languages/en';
import frStart from '../i18n/languages/fr';
import frMore from '../i18n/languages/fr_more';
import { numberFormats } from '../i18n/formats';
import type { Language } from '../i18n/texts';
import { translateIn } from '../i18n/translate';
import { noticeAge, noticeText } from './notice_text';

const TABLES = { fr: { ...frStart, ...frMore }, en, ar } as Parameters<typeof translateIn>[0];
const words = (language: Language) => ({
  t: (key: string, values?: Record<string, unknown>) => translateIn(TABLES, key, values, language),
  language,
  formats: numberFormats(language, 'DA'),
});
const strip = (s: string) => s.replace(/\u202f|\u00a0/g, ' ');

describe('the bell words the computed notices as the screens do', () => {
  it.each([
    ['kr:note.low-stock {"name":"Riz","stock":3.0,"threshold":5.0}', 'Stock faible', 'Riz : 3 restants, seuil 5.'],
    ['kr:note.low-stock {"name":"Riz","stock":1.0,"threshold":5.0}', 'Stock faible', 'Riz : 1 restant, seuil 5.'],
    ['kr:note.low-stock {"name":"Farine","stock":0.0,"threshold":2.0}', 'Stock faible', 'Farine : plus rien en stock, seuil 2.'],
    ['kr:note.low-stock {"name":"Lait","stock":1.5,"threshold":2.25}', 'Stock faible', 'Lait : 1,5 restants, seuil 2,25.'],
    ['kr:note.batch-expiring {"date":"2026-12-21","name":"Thé","quantity":4.0}', 'Péremption proche', 'Thé : 4 unités, à consommer avant le 21/12/2026.'],
    ['kr:note.batch-expired {"date":"2025-03-09","name":"Thé","quantity":1.0}', 'Lot expiré', 'Thé : 1 unité, périmée depuis le 09/03/2025.'],
    ['kr:note.charge-overdue {"due":"2026-12-21","label":"Loyer","left":45000.0}', 'Charge échue', 'Loyer : 45 000,00 DA restent à payer, échéance le 21/12/2026.'],
    ['kr:note.credit-overdue {"name":"Lina","overdue":600.0,"owed":1250.5}', 'Crédit client en retard', 'Lina : 600,00 DA échus sur 1 250,50 DA dus.'],
  ])('%s', (message, title, text) => {
    const read = noticeText('Titre du cœur', message, words('fr'));
    expect(read.title).toBe(title);
    expect(strip(read.message)).toBe(text);
  });

  it('in the reader language', () => {
    const message = 'kr:note.charge-overdue {"due":"2026-12-21","label":"Loyer","left":45000.0}';
    expect(strip(noticeText('', message, words('en')).message)).toBe('Loyer: 45,000.00 DA still to pay, due 21/12/2026.');
    const arabic = noticeText('', message, words('ar'));
    expect(arabic.title).toBe('مصروف مستحق');
    expect(arabic.message).toContain('دج');
    expect(arabic.message).not.toContain('2026-12-21');
  });

  it('leaves a written notice and an unknown code as they are', () => {
    expect(noticeText('Réunion', 'Inventaire samedi', words('fr'))).toEqual({ title: 'Réunion', message: 'Inventaire samedi' });
    expect(noticeText('X', 'kr:note.other {"a":1}', words('fr'))).toEqual({ title: 'X', message: 'kr:note.other {"a":1}' });
  });

  it('tells a notice of this minute as just made, older ones by their age', () => {
    const now = Date.parse('2025-03-10T12:00:30Z');
    const t = words('fr').t;
    expect(noticeAge('2025-03-10T12:00:10Z', 'fr', t, now)).toBe("à l'instant");
    expect(noticeAge('2025-03-10T11:54:30Z', 'fr', t, now)).toBe('il y a 6 minutes');
    expect(noticeAge('2025-03-10T09:00:00Z', 'fr', t, now)).toBe('il y a 3 heures');
    expect(noticeAge(undefined, 'fr', t, now)).toBe('');
  });
});
