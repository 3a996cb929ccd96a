// An amount written in French words, as invoices state their total
// ("Arrêtée la présente facture à la somme de : …").
import { bookCents } from '../data/book_cents';

const UNITS = [
  'zéro', 'un', 'deux', 'trois', 'quatre', 'cinq', 'six', 'sept', 'huit', 'neuf',
  'dix', 'onze', 'douze', 'treize', 'quatorze', 'quinze', 'seize',
];
const TENS = ['', '', 'vingt', 'trente', 'quarante', 'cinquante', 'soixante'];

/** 0 to 99. */
function belowHundred(n: number): string {
  if (n <= 16) return UNITS[n];
  if (n < 20) return 'dix-' + UNITS[n - 10];
  if (n < 70) {
    const ten = Math.floor(n / 10);
    const unit = n % 10;
    if (unit === 0) return TENS[ten];
    return TENS[ten] + (unit === 1 ? ' et un' : '-' + UNITS[unit]);
  }
  if (n < 80) return n === 71 ? 'soixante et onze' : 'soixante-' + belowHundred(n - 60);
  if (n === 80) return 'quatre-vingts';
  return 'quatre-vingt-' + belowHundred(n - 80);
}

/** 0 to 999; `last` is true when nothing follows (a bare multiple of a hundred then takes "cents"). */
function belowThousand(n: number, last: boolean): string {
  const hundreds = Math.floor(n / 100);
  const rest = n % 100;
  if (hundreds === 0) return belowHundred(rest);
  const head = hundreds === 1 ? 'cent' : UNITS[hundreds] + ' cent';
  if (rest === 0) return hundreds > 1 && last ? head + 's' : head;
  return head + ' ' + belowHundred(rest);
}

/** A whole number from 0 up, in words; `last` is false when a word follows it. */
export function integerInWords(value: number, last = true): string {
  if (value === 0) return 'zéro';
  const parts: string[] = [];
  let n = value;
  const scales: [number, string][] = [
    [1_000_000_000, 'milliard'],
    [1_000_000, 'million'],
  ];
  for (const [size, word] of scales) {
    const count = Math.floor(n / size);
    if (count > 0) {
      parts.push(integerInWords(count, false) + ' ' + word + (count > 1 ? 's' : ''));
      n %= size;
    }
  }
  const thousands = Math.floor(n / 1000);
  if (thousands > 0) {
    parts.push(thousands === 1 ? 'mille' : belowThousand(thousands, false) + ' mille');
    n %= 1000;
  }
  if (n > 0) parts.push(belowThousand(n, last));
  return parts.join(' ');
}

/**
 * The amount rounded to cents: the whole part and "dinar(s)", then "et" and
 * the cents and "centime(s)" when there are cents. A negative or unreadable
 * amount reads "montant non valide".
 */
export function amountInWords(amount: unknown): string {
  const value = typeof amount === 'number' ? amount : typeof amount === 'string' && amount.trim() !== '' ? Number(amount) : NaN;
  if (!Number.isFinite(value) || value < 0 || value >= Number.MAX_SAFE_INTEGER / 100) return 'montant non valide';
  // Rounded as the books and the printed total round it: 1.005 is 1.01
  // there, where 1.005 × 100 rounds down to the machine.
  const cents = Math.round(bookCents(value) * 100);
  const whole = Math.floor(cents / 100);
  const rest = cents % 100;
  let text = integerInWords(whole) + ' dinar' + (whole === 1 ? '' : 's');
  if (rest > 0) text += ' et ' + integerInWords(rest) + ' centime' + (rest === 1 ? '' : 's');
  return text;
}
