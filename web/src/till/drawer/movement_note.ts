// How a cash movement's note and document reference read. The core stores
// notes as coded texts ("kr:note.sale {\"client\":1}") that the front end
// words in the user's language; notes written before that are French
// sentences with long ids, tidied for reading.
import type { TextValues } from '../../i18n/translate';

const CODED = 'kr:note.';

/** Note kinds with a text of their own; any other kind reads as "Mouvement de caisse ({code})". */
export const NOTE_KINDS = [
  'sale',
  'mobile-sale',
  'phone-sale',
  'sale-refund',
  'direct-refund',
  'exchange-balance',
  'on-account',
  'credit-payment',
  'credit-payout',
  'deposit',
  'deposit-repair',
  'supplier-payment',
  'handover',
  'opening-float',
] as const;

/** Values shown as a short reference rather than in full. */
const SHORTENED = new Set(['sale', 'exchange']);

/** "#" and the last 6 characters of an id. */
export function shortReference(id: string): string {
  return `#${id.slice(-6)}`;
}

export interface CodedNote {
  code: string;
  values: Record<string, unknown>;
}

/** The code and values of a coded note, or null for a plain note. */
export function readCodedNote(note: string): CodedNote | null {
  if (!note.startsWith(CODED)) return null;
  const rest = note.slice(CODED.length);
  const space = rest.indexOf(' ');
  const code = space < 0 ? rest : rest.slice(0, space);
  let values: Record<string, unknown> = {};
  if (space >= 0) {
    try {
      const parsed: unknown = JSON.parse(rest.slice(space + 1));
      if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) values = parsed as Record<string, unknown>;
    } catch {
      // A detail that does not read leaves the note's own words without values.
    }
  }
  return { code, values };
}

// "#" then lower-case letters and "-" (the id's kind), then 8 or more letters, digits or "-".
const LONG_REFERENCE = /#[a-z]+-[A-Za-z0-9-]{8,}/g;

/** An older French note: long references shortened, known prefixes reworded. */
export function tidyPlainNote(note: string): string {
  let text = note.replace(LONG_REFERENCE, (ref) => shortReference(ref));
  if (text.startsWith('Reglement credit - ')) text = `Règlement crédit · ${text.slice('Reglement credit - '.length)}`;
  else if (text.startsWith('Remboursement avoir - ')) text = `Avoir remboursé · ${text.slice('Remboursement avoir - '.length)}`;
  else {
    const repair = /^Acompte reparation (\S+) - /.exec(text);
    if (repair) text = `Acompte réparation ${repair[1]} · ${text.slice(repair[0].length)}`;
  }
  return text;
}

type Translate = (key: string, values?: TextValues) => string;

/** The note as the user reads it; empty for no note. */
export function movementNoteText(note: string | null | undefined, t: Translate): string {
  if (!note) return '';
  const coded = readCodedNote(note);
  if (!coded) return tidyPlainNote(note);
  if (!(NOTE_KINDS as readonly string[]).includes(coded.code)) return t('till.note.unknown', { code: coded.code });
  const values: Record<string, string> = {};
  for (const [key, value] of Object.entries(coded.values)) {
    const text = value === null || value === undefined ? '' : typeof value === 'string' ? value : String(value);
    values[key] = SHORTENED.has(key) && text !== '' ? shortReference(text) : text;
  }
  // A value the note lacks reads as nothing rather than as its placeholder.
  for (const key of ['client', 'sale', 'exchange', 'name', 'ticket', 'from']) values[key] ??= '';
  return t(`till.note.${coded.code}`, values);
}

/**
 * A movement's document reference: the short form when it is the source id
 * (or the source id ends with "-" and it), the source id's short form when
 * empty, else as it is.
 */
export function movementReference(reference: string | null | undefined, sourceId: string | null | undefined): string {
  const ref = reference ?? '';
  const source = sourceId ?? '';
  if (ref === '') return source === '' ? '' : shortReference(source);
  if (source !== '' && (ref === source || source.endsWith(`-${ref}`))) return shortReference(ref);
  return ref;
}
