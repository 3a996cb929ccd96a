// The phone's ways of writing a day and a time in the chosen language: a
// day ("5 mars 2025"), a short day, a time ("09:05"), a long day (weekday,
// day, month), a relative day ("Aujourd'hui", "Hier" or the short day) and a
// moment (relative day and time). Dates are local.
import { CLOCK_LOCALES, LOCALES } from '../../i18n/formats';
import type { Language } from '../../i18n/texts';
import { localDay } from '../../stock/stock_rules';
import { daysBefore } from '../../cash/treasury_rules';

const cache = new Map<string, Intl.DateTimeFormat>();
function format(language: Language, options: Intl.DateTimeFormatOptions, clock = false): Intl.DateTimeFormat {
  const key = `${language}|${clock}|${JSON.stringify(options)}`;
  let f = cache.get(key);
  if (!f) {
    f = new Intl.DateTimeFormat(clock ? CLOCK_LOCALES[language] : LOCALES[language], { ...options, numberingSystem: 'latn' });
    cache.set(key, f);
  }
  return f;
}

/** A "YYYY-MM-DD" day or a timestamp as a local Date (a bare day at local midnight). */
export function asDate(value: string | Date): Date {
  if (value instanceof Date) return value;
  return /^\d{4}-\d{2}-\d{2}$/.test(value) ? new Date(`${value}T00:00:00`) : new Date(value);
}

const valid = (d: Date) => !Number.isNaN(d.getTime());

export { localDay as localDayOf } from '../../stock/stock_rules';
export { daysBefore } from '../../cash/treasury_rules';

export function dayText(value: string | Date, language: Language): string {
  const d = asDate(value);
  return valid(d) ? format(language, { day: 'numeric', month: 'short', year: 'numeric' }).format(d) : '';
}

export function shortDayText(value: string | Date, language: Language): string {
  const d = asDate(value);
  return valid(d) ? format(language, { day: 'numeric', month: 'short' }).format(d) : '';
}

export function timeText(value: string | Date, language: Language): string {
  const d = asDate(value);
  return valid(d) ? format(language, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }).format(d) : '';
}

export function longDayText(value: string | Date, language: Language): string {
  const d = asDate(value);
  return valid(d) ? format(language, { weekday: 'long', day: 'numeric', month: 'long' }).format(d) : '';
}

/** "today", "yesterday" or undefined for another day, as seen from `now`. */
export function relativeDay(value: string | Date, now: Date): 'today' | 'yesterday' | undefined {
  const d = asDate(value);
  if (!valid(d)) return undefined;
  const day = localDay(d);
  const today = localDay(now);
  if (day === today) return 'today';
  return day === daysBefore(today, 1) ? 'yesterday' : undefined;
}
