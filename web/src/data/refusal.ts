// Coded refusals of the core: "kr:" and a code, optionally followed by the
// values of the sentence as a JSON object, at the very end of an error text.
// The front end shows its own translated sentence for them and keeps the
// code so that a screen can react to one refusal in particular.
import { LOCALES } from '../i18n/formats';
import { hasText, translate } from '../i18n/translate';
import type { Language } from '../i18n/texts';

export type RefusalValues = Record<string, unknown>;
export interface Refusal {
  code: string;
  values: RefusalValues;
}

// From one marker to the end: the code, then white space and the values.
const FROM_MARKER = /^kr:([a-z0-9][a-z0-9.-]*)(?:\s+(\{[\s\S]*\}))?\s*$/;
const WORD_CHAR = /[A-Za-z0-9_]/;

/** The refusal a text ends with, or nothing; the first marker that fits wins. */
export function parseRefusal(text: string): Refusal | undefined {
  let at = text.indexOf('kr:');
  while (at !== -1) {
    if (at === 0 || !WORD_CHAR.test(text[at - 1])) {
      const m = FROM_MARKER.exec(text.slice(at));
      if (m) return { code: m[1], values: parseValues(m[2]) };
    }
    at = text.indexOf('kr:', at + 1);
  }
  return undefined;
}

function parseValues(raw: string | undefined): RefusalValues {
  if (raw === undefined) return {};
  try {
    const parsed: unknown = JSON.parse(raw);
    return parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as RefusalValues) : {};
  } catch {
    return {};
  }
}

const AMOUNT_NAMES = new Set(['limit', 'owed', 'total', 'withoutStamp', 'available']);

function formatValue(name: string, value: unknown, language: Language): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'string') return value;
  if (typeof value === 'number') {
    const options: Intl.NumberFormatOptions = AMOUNT_NAMES.has(name)
      ? { minimumFractionDigits: 2, maximumFractionDigits: 2 }
      : { maximumFractionDigits: 3 };
    return new Intl.NumberFormat(LOCALES[language], options).format(value);
  }
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

/** The sentence of a refusal in `language`; unknown codes get the generic one. */
export function translateRefusal(refusal: Refusal, language: Language): string {
  const key = `refusal.${refusal.code}`;
  if (!hasText(key)) return translate('refusal.unknown', { code: refusal.code }, language);
  const values: Record<string, string> = {};
  for (const [name, value] of Object.entries(refusal.values)) values[name] = formatValue(name, value, language);
  return translate(key, values, language);
}

/** A refusal of the core, its message already translated. */
export class BackendRefusal extends Error {
  readonly code: string;
  readonly values: RefusalValues;
  readonly raw: string;
  constructor(refusal: Refusal, raw: string, language: Language) {
    super(translateRefusal(refusal, language));
    this.name = 'BackendRefusal';
    this.code = refusal.code;
    this.values = refusal.values;
    this.raw = raw;
  }
  override toString(): string {
    return this.message;
  }
}

function failureText(failure: unknown): string | undefined {
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return failure.message;
  if (failure && typeof failure === 'object' && typeof (failure as { message?: unknown }).message === 'string') {
    return (failure as { message: string }).message;
  }
  return undefined;
}

function carriedRefusal(failure: unknown): Refusal | undefined {
  if (!failure || typeof failure !== 'object') return undefined;
  const r = (failure as { refusal?: unknown }).refusal;
  if (!r || typeof r !== 'object' || typeof (r as { code?: unknown }).code !== 'string') return undefined;
  const values = (r as { values?: unknown }).values;
  return {
    code: (r as { code: string }).code,
    values: values && typeof values === 'object' && !Array.isArray(values) ? (values as RefusalValues) : {},
  };
}

/** A failure carrying a coded refusal becomes a `BackendRefusal`; any other is returned as it is. */
export function convertFailure(failure: unknown, language: Language): unknown {
  if (failure instanceof BackendRefusal) return failure;
  const text = failureText(failure);
  const refusal = carriedRefusal(failure) ?? (text !== undefined ? parseRefusal(text) : undefined);
  return refusal ? new BackendRefusal(refusal, text ?? '', language) : failure;
}

/** The {code, values} a failure carries, or nothing. */
export function readRefusal(failure: unknown): Refusal | undefined {
  if (failure instanceof BackendRefusal) return { code: failure.code, values: failure.values };
  const carried = carriedRefusal(failure);
  if (carried) return carried;
  const text = failureText(failure);
  return text !== undefined ? parseRefusal(text) : undefined;
}

export function refusalCode(failure: unknown): string | undefined {
  return readRefusal(failure)?.code;
}

/** The text to show for any failure. */
export function failureMessage(failure: unknown): string {
  return failureText(failure) ?? String(failure);
}
