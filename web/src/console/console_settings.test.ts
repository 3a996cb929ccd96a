import { describe, expect, it } from 'vitest';
import { defaultSettings, readSettings } from '../settings/settings_doc';
import { isModified, searchFinds, settingRows } from './console_settings';

const modified = (raw: Record<string, unknown>) => settingRows(readSettings(raw)).filter(isModified).map((r) => r.id);

describe('the console settings list', () => {
  it.each([
    ['the defaults', {}, []],
    ['the console style alone', { uiStyle: 'console' }, ['uiStyle']],
    ['a dark theme', { uiStyle: 'console', theme: 'dark' }, ['uiStyle', 'theme']],
    ['a printer port and the scanner on', { hardware: { printer: { port: 'COM3' }, scanner: { enabled: true } } }, ['printer.port', 'scanner.enabled']],
    ['a payment key moved', { customHotkeys: { 'action.payment': 'F8' } }, ['hotkey:action.payment']],
    ['a key removed', { customHotkeys: { 'action.payment': '' } }, ['hotkey:action.payment']],
  ])('%s → %j', (_, raw, ids) => {
    expect(modified(raw)).toEqual(ids);
  });

  it('finds rows by any of their texts, without case or accents', () => {
    expect(searchFinds('THEME', ['Thème'])).toBe(true);
    expect(searchFinds('  ', ['x'])).toBe(true);
    expect(searchFinds('xyz', ['Thème', 'interface'])).toBe(false);
    expect(settingRows(defaultSettings()).every((r) => r.category)).toBe(true);
  });
});
