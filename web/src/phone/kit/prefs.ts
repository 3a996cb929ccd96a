// This phone's own preferences (not the shop's): its receipt printer and
// paper, printing after each sale, the scanner's modes, the label layout,
// hidden amounts and the morning reminder. A stored value is merged over
// the defaults, and its label part over the label defaults, so that a
// preference added later takes its default on phones that saved before.
import { readJson, writeKey } from '../../data/storage';

export const PREFS_KEY = 'kr-phone-prefs';
export const PREFS_EVENT = 'kr-phone-prefs-changed';

export type LabelSize = 'small' | 'medium' | 'large';

export interface LabelPrefs {
  size: LabelSize;
  name: boolean;
  price: boolean;
  barcode: boolean;
  shopName: boolean;
}

export interface PhonePrinter {
  /** "bt:" + a Bluetooth address, or an IPv4 address with an optional port. */
  destination: string;
  name: string;
}

export interface PhonePrefs {
  continuousScan: boolean;
  printer: PhonePrinter | null;
  paper: 58 | 80;
  autoPrint: boolean;
  label: LabelPrefs;
  hideAmounts: boolean;
  morningNotice: boolean;
  liveScanner: boolean;
}

export const LABEL_DEFAULTS: LabelPrefs = { size: 'medium', name: true, price: true, barcode: true, shopName: false };

export const PREFS_DEFAULTS: PhonePrefs = {
  continuousScan: true,
  printer: null,
  paper: 58,
  autoPrint: true,
  label: LABEL_DEFAULTS,
  hideAmounts: false,
  morningNotice: false,
  liveScanner: false,
};

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);

/** The preferences from a stored value: defaults where it says nothing or something unusable. */
export function mergePrefs(stored: unknown): PhonePrefs {
  if (!isObject(stored)) return { ...PREFS_DEFAULTS, label: { ...LABEL_DEFAULTS } };
  const bool = (key: keyof PhonePrefs) => (typeof stored[key] === 'boolean' ? (stored[key] as boolean) : (PREFS_DEFAULTS[key] as boolean));
  const label = isObject(stored.label) ? stored.label : {};
  const labelBool = (key: keyof LabelPrefs) => (typeof label[key] === 'boolean' ? (label[key] as boolean) : (LABEL_DEFAULTS[key] as boolean));
  const printer = isObject(stored.printer) && typeof stored.printer.destination === 'string' && stored.printer.destination !== ''
    ? { destination: stored.printer.destination, name: typeof stored.printer.name === 'string' ? stored.printer.name : stored.printer.destination }
    : null;
  return {
    continuousScan: bool('continuousScan'),
    printer,
    paper: stored.paper === 80 ? 80 : 58,
    autoPrint: bool('autoPrint'),
    label: {
      size: label.size === 'small' || label.size === 'large' ? label.size : 'medium',
      name: labelBool('name'),
      price: labelBool('price'),
      barcode: labelBool('barcode'),
      shopName: labelBool('shopName'),
    },
    hideAmounts: bool('hideAmounts'),
    morningNotice: bool('morningNotice'),
    liveScanner: bool('liveScanner'),
  };
}

export const readPrefs = (): PhonePrefs => mergePrefs(readJson(PREFS_KEY));

/** Applies a change to the preferences as they are stored now; answers the new ones. */
export function changePrefs(change: Partial<PhonePrefs> | ((p: PhonePrefs) => PhonePrefs)): PhonePrefs {
  const now = readPrefs();
  const next = typeof change === 'function' ? change(now) : { ...now, ...change };
  writeKey(PREFS_KEY, JSON.stringify(next));
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(PREFS_EVENT));
  return next;
}
