// The console settings as one list: each setting with its category, its
// value and its default, so that the list tells which ones differ and a
// search finds them by label, help or category.
import { TILL_ACTIONS } from '../till/actions';
import { DEFAULT_HARDWARE, DEFAULT_HOTKEYS, defaultSettings, effectiveHotkeys, type Settings } from '../settings/settings_doc';

export const CATEGORIES = ['interface', 'till', 'hotkeys', 'hardware', 'documents', 'database', 'registers', 'updates'] as const;
export type Category = (typeof CATEGORIES)[number];

export type Kind = 'choice' | 'switch' | 'text' | 'hotkey';
export interface SettingRow {
  id: string;
  category: Category;
  /** Text key of the label, and of the help with its values. */
  label: string;
  labelValues?: Record<string, string>;
  hint?: string;
  hintValues?: Record<string, string>;
  kind: Kind;
  value: string | boolean;
  fallback: string | boolean;
  /** Choices: value and text key. */
  options?: readonly (readonly [string, string])[];
}

const HW = DEFAULT_HARDWARE;

export function settingRows(s: Settings): SettingRow[] {
  const d = defaultSettings();
  const keys = effectiveHotkeys(s.customHotkeys);
  const row = (r: SettingRow) => r;
  return [
    // The console style is itself away from the default: it counts, so that the
    // count and the tags tell every setting that differs from a fresh install.
    row({ id: 'uiStyle', category: 'interface', label: 'settings.iface.style', hint: 'cs.st.styleHint', kind: 'choice', value: s.uiStyle, fallback: d.uiStyle, options: [['standard', 'settings.iface.standard'], ['console', 'settings.iface.console']] }),
    row({ id: 'layout', category: 'interface', label: 'cs.st.input', hint: 'cs.st.inputHint', kind: 'choice', value: s.layout, fallback: d.layout, options: [['desktop', 'settings.iface.desktop'], ['tactile', 'settings.iface.tactile']] }),
    row({ id: 'theme', category: 'interface', label: 'settings.iface.theme', kind: 'choice', value: s.theme, fallback: d.theme, options: [['light', 'settings.iface.light'], ['dark', 'settings.iface.dark']] }),
    row({ id: 'language', category: 'interface', label: 'settings.iface.language', kind: 'choice', value: s.language, fallback: d.language, options: [['fr', 'cs.st.lang.fr'], ['en', 'cs.st.lang.en'], ['ar', 'cs.st.lang.ar']] }),
    row({ id: 'lockRegisterPanels', category: 'till', label: 'cs.st.lock', kind: 'switch', value: s.lockRegisterPanels, fallback: d.lockRegisterPanels }),
    row({ id: 'registerSounds', category: 'till', label: 'settings.iface.sounds', kind: 'switch', value: s.registerSounds, fallback: d.registerSounds }),
    ...TILL_ACTIONS.filter((a) => a.hotKey).map((a) =>
      row({
        id: `hotkey:${a.key}`,
        category: 'hotkeys',
        label: `till.${a.key}`,
        hint: 'cs.st.hotkeyHint',
        hintValues: { key: DEFAULT_HOTKEYS[a.key] ?? '' },
        kind: 'hotkey',
        value: keys[a.key] ?? '',
        fallback: DEFAULT_HOTKEYS[a.key] ?? '',
      }),
    ),
    row({ id: 'printer.enabled', category: 'hardware', label: 'cs.st.printerOn', kind: 'switch', value: s.hardware.printer.enabled, fallback: HW.printer.enabled }),
    row({ id: 'printer.autoPrintReceipts', category: 'hardware', label: 'settings.hw.autoPrint', kind: 'switch', value: s.hardware.printer.autoPrintReceipts, fallback: HW.printer.autoPrintReceipts }),
    row({ id: 'printer.port', category: 'hardware', label: 'cs.st.printerPort', hint: 'cs.st.portHint', kind: 'text', value: s.hardware.printer.port, fallback: HW.printer.port }),
    row({ id: 'printer.type', category: 'hardware', label: 'cs.st.printerType', kind: 'choice', value: s.hardware.printer.type, fallback: HW.printer.type, options: [['thermal', 'settings.hw.thermal'], ['dotmatrix', 'settings.hw.dotmatrix']] }),
    row({ id: 'labelPrinter.port', category: 'hardware', label: 'cs.st.labelPort', hint: 'cs.st.portHint', kind: 'text', value: s.hardware.labelPrinter.port, fallback: HW.labelPrinter.port }),
    row({ id: 'labelPrinter.language', category: 'hardware', label: 'cs.st.labelLanguage', kind: 'choice', value: s.hardware.labelPrinter.language, fallback: HW.labelPrinter.language, options: [['tspl', 'cs.st.tspl'], ['escpos', 'cs.st.escpos']] }),
    row({ id: 'scanner.enabled', category: 'hardware', label: 'cs.st.scannerOn', kind: 'switch', value: s.hardware.scanner.enabled, fallback: HW.scanner.enabled }),
    row({ id: 'scanner.type', category: 'hardware', label: 'cs.st.scannerType', kind: 'choice', value: s.hardware.scanner.type, fallback: HW.scanner.type, options: [['usb', 'settings.hw.conn.usb'], ['bluetooth', 'settings.hw.conn.bluetooth'], ['serial', 'settings.hw.conn.serial']] }),
  ];
}

export const isModified = (r: SettingRow) => r.value !== r.fallback;

const fold = (s: string) => s.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLocaleLowerCase();

/** Whether a search finds a row (or a block) by any of its texts. */
export function searchFinds(search: string, texts: readonly string[]): boolean {
  const q = fold(search.trim());
  return q === '' || texts.some((t) => fold(t).includes(q));
}
