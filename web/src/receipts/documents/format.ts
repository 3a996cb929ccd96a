// Amounts and dates as the A4 documents write them.
import { escapeHtml } from '../../data/html';
import { fixed2 } from '../money_text';

/** 2 decimals and the currency, escaped. */
export function docMoney(value: number, currency: string): string {
  return escapeHtml(`${fixed2(value)} ${currency}`);
}

const pad = (n: number) => String(n).padStart(2, '0');

/** "dd/mm/yyyy hh:mm" of a timestamp, "dd/mm/yyyy" of a date, else the text. */
export function docDate(text: string | null | undefined, withTime = true): string {
  if (!text) return '';
  const day = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (day) return `${day[3]}/${day[2]}/${day[1]}`;
  const d = new Date(text);
  if (Number.isNaN(d.getTime())) return text;
  const date = `${pad(d.getDate())}/${pad(d.getMonth() + 1)}/${d.getFullYear()}`;
  return withTime ? `${date} ${pad(d.getHours())}:${pad(d.getMinutes())}` : date;
}

/** A quantity without needless decimals. */
export function docQuantity(q: number): string {
  return Number.isInteger(q) ? String(q) : String(Math.round(q * 1000) / 1000);
}

export function paymentLabel(method: string | null | undefined): string {
  switch (method) {
    case 'cash':
      return 'Espèces';
    case 'card':
      return 'Carte';
    case 'credit':
      return 'À crédit';
    default:
      return method ?? '';
  }
}

/** Only an http(s) or "data:image/" address may become a picture. */
export function safeImageUrl(url: string | null | undefined): string | null {
  if (!url) return null;
  const u = url.trim();
  return /^https?:\/\//i.test(u) || u.startsWith('data:image/') ? u : null;
}
