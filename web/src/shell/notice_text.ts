// How a notice of the bell reads. The core tells computed notices (low
// stock, batches near or past their date, overdue charges and credit) as
// coded notes with their figures; they are worded here in the reader's
// language, quantities, amounts and dates in its forms. A notice a manager
// wrote reads as written.
import { readCodedNote } from '../till/drawer/movement_note';
import { formatBusinessDate, LOCALES, stripMarks, type NumberFormats } from '../i18n/formats';
import type { Language } from '../i18n/texts';
import type { TextValues } from '../i18n/translate';

type Translate = (key: string, values?: TextValues) => string;

export interface NoticeWords {
  t: Translate;
  language: Language;
  /** The reader's number forms, amounts with the shop's currency. */
  formats: NumberFormats;
}

/** The computed notices the bell words itself. */
const CODES = new Set(['low-stock', 'batch-expired', 'batch-expiring', 'charge-overdue', 'credit-overdue']);

const text = (v: unknown) => (typeof v === 'string' ? v : v === null || v === undefined ? '' : String(v));
const number = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : Number(v) || 0);

/** The title and message of a notice as the reader reads them. */
export function noticeText(title: string, message: string, w: NoticeWords): { title: string; message: string } {
  const coded = readCodedNote(message);
  if (!coded || !CODES.has(coded.code)) return { title, message };
  const v = coded.values;
  const { t, language, formats } = w;
  const date = (d: unknown) => formatBusinessDate(text(d), language);
  const heading = t(`notifications.kind.${coded.code}`);
  switch (coded.code) {
    case 'low-stock': {
      const stock = number(v.stock);
      const values = { name: text(v.name), count: formats.quantity(stock), threshold: formats.quantity(v.threshold) };
      return { title: heading, message: t(stock > 0 ? 'notifications.lowStock' : 'notifications.noStock', values) };
    }
    case 'batch-expired':
    case 'batch-expiring':
      return {
        title: heading,
        message: t(`notifications.${coded.code === 'batch-expired' ? 'batchExpired' : 'batchExpiring'}`, {
          name: text(v.name),
          count: formats.quantity(v.quantity),
          date: date(v.date),
        }),
      };
    case 'charge-overdue':
      return {
        title: heading,
        message: t('notifications.chargeOverdue', { label: text(v.label), amount: formats.amountWithCode(v.left), date: date(v.due) }),
      };
    default:
      return {
        title: heading,
        message: t('notifications.creditOverdue', {
          name: text(v.name),
          overdue: formats.amountWithCode(v.overdue),
          owed: formats.amountWithCode(v.owed),
        }),
      };
  }
}

/** How long ago a notice was made: "à l'instant" within the minute, then minutes, hours, days. */
export function noticeAge(iso: string | undefined, language: Language, t: Translate, now = Date.now()): string {
  if (!iso) return '';
  const then = Date.parse(iso);
  if (Number.isNaN(then)) return '';
  const minutes = Math.round((then - now) / 60_000);
  if (minutes === 0) return t('notifications.justNow');
  const rtf = new Intl.RelativeTimeFormat(LOCALES[language], { numeric: 'auto' });
  if (Math.abs(minutes) < 60) return stripMarks(rtf.format(minutes, 'minute'));
  if (Math.abs(minutes) < 1440) return stripMarks(rtf.format(Math.round(minutes / 60), 'hour'));
  return stripMarks(rtf.format(Math.round(minutes / 1440), 'day'));
}
