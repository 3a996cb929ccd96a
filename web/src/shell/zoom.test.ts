import { describe, expect, it } from 'vitest';
import { currentZoom, normalizeZoom, zoomForKey } from './zoom';
import { perWindowKey } from '../data/window_label';
import { narrowRedirect } from './ShellChrome';

const key = (k: string, ctrlKey = true, altKey = false) => ({ key: k, ctrlKey, metaKey: false, altKey });

describe('display zoom', () => {
  it.each([
    [87, 90],
    [44, 50],
    [160, 150],
    [Number.NaN, 100],
    ['abc', 100],
    ['120', 120],
  ])('%s is shown as %i', (value, shown) => {
    expect(normalizeZoom(value)).toBe(shown);
  });

  it('prefers the account\'s zoom and reads the window\'s otherwise', () => {
    expect(currentZoom(130, '80')).toBe(130);
    expect(currentZoom(undefined, '87')).toBe(90);
    expect(currentZoom(undefined, null)).toBe(100);
    expect(currentZoom(undefined, '')).toBe(100);
  });

  it.each([
    [key('='), 150, 150],
    [key('+'), 100, 110],
    [key('-'), 50, 50],
    [key('_'), 100, 90],
    [key('0'), 130, 100],
    [key('-', true, true), 100, undefined],
    [key('-', false), 100, undefined],
  ])('%j at %i gives %s', (e, now, next) => {
    expect(zoomForKey(e, now)).toBe(next);
  });
});

describe('per-window keys', () => {
  it('keeps the main window plain and suffixes the others', () => {
    expect(perWindowKey('kr-desktop-auth-token', 'main')).toBe('kr-desktop-auth-token');
    expect(perWindowKey('kr-desktop-auth-token', 'till-2')).toBe('kr-desktop-auth-token@till-2');
  });
});

describe('narrow-window redirect', () => {
  it.each([
    ['', '/', 767, 'phone'],
    ['', '/', 768, 'stay'],
    ['?desktop=1', '/', 500, 'remember'],
    ['', '/m/login', 500, 'stay'],
  ])('query %j, path %s, width %i: %s', (search, path, width, verdict) => {
    expect(narrowRedirect(search, path, width)).toBe(verdict);
  });
});
