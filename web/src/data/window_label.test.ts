import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakePage } from '../test_support/fake_page';
import { perWindowKey, resetWindowLabel, windowLabel } from './window_label';

afterEach(() => {
  vi.unstubAllGlobals();
  resetWindowLabel();
});

describe('the window label', () => {
  it.each([
    // [what the shell says, the address, the label]
    ['till-2', '', 'till-2'],
    ['till-2', '?window=till-5', 'till-2'], // the shell's word wins over the address
    ['main', '?window=till-5', 'main'],
    [undefined, '?window=till-5', 'till-5'], // the bridge: the address tells it
    ['not a label', '?window=till-5', 'till-5'],
    [42, '', 'main'],
    [undefined, '?window=till-5%26x', 'main'],
    [undefined, '', 'main'],
  ])('shell %j with address %j is %s', (shell, search, label) => {
    const page = fakePage(search);
    if (shell !== undefined) page.window.__KR_IPC__ = { invoke: async () => null, listen: () => () => {}, windowLabel: shell };
    resetWindowLabel();
    expect(windowLabel()).toBe(label);
    expect(perWindowKey('kr-desktop-auth-token')).toBe(
      label === 'main' ? 'kr-desktop-auth-token' : `kr-desktop-auth-token@${label}`,
    );
  });

  it('keeps the label told once by the address after the page moves on', () => {
    fakePage('?window=till-3');
    resetWindowLabel();
    expect(windowLabel()).toBe('till-3');
    const page = fakePage('');
    (page.window.sessionStorage as Storage).setItem('kr-window-label', 'till-3');
    resetWindowLabel();
    expect(windowLabel()).toBe('till-3');
  });
});
