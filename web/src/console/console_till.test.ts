import { describe, expect, it } from 'vitest';
import { DEFAULT_PERMISSIONS } from '../shell/permissions';
import { readCommandLine, readFloatText, sessionLength } from './console_till';

const cashier = { ...DEFAULT_PERMISSIONS };

describe('the till command line', () => {
  it.each([
    ['/q', ['quantite'], ''],
    ['/quantite 3', ['quantite'], '3'],
    ['/prix 500', ['prix'], '500'],
    ['/t', ['tiroir', 'tickets', 'tresorerie'], ''],
    ['/', ['remise', 'prix', 'quantite', 'client', 'versement', 'tiroir', 'tickets', 'tresorerie', 'paniers', 'etiquette', 'annuler', 'verrou'], ''],
    ['/zz', [], ''],
  ])('%j lists %j with %j', (line, names, argument) => {
    expect(readCommandLine(line, cashier)).toEqual({ commands: names.map((n) => expect.objectContaining({ name: n })), argument });
  });

  it('is no command without "/", and lists a command only with its right', () => {
    expect(readCommandLine('lait', cashier)).toBeNull();
    expect(readCommandLine('/ret', cashier)?.commands).toEqual([]);
    expect(readCommandLine('/ret', { ...cashier, canProcessRefund: true })?.commands.map((c) => c.name)).toEqual(['retour']);
  });

  it('writes a session length as hours and minutes', () => {
    expect(sessionLength(0)).toBe('00h00');
    expect(sessionLength((2 * 60 + 5) * 60_000 + 59_000)).toBe('02h05');
  });
});

describe('the opening float', () => {
  it.each([
    ['5000', { ok: 5000 }],
    ['5000,50', { ok: 5000.5 }],
    [' 5 000,5 ', { ok: 5000.5 }],
    ['0', { ok: 0 }],
    ['-5', { error: 'negative' }],
    ['5000,5x', { error: 'unreadable' }],
    ['', { error: 'unreadable' }],
    ['5000,505', { error: 'unreadable' }],
  ])('%j → %j', (text, out) => {
    expect(readFloatText(text)).toEqual(out);
  });
});
