// The console dashboard before its reads have answered: a figure not read
// yet is no zero.
import { createElement } from 'react';
import { renderToString } from 'react-dom/server';
import { StaticRouter } from 'react-router-dom/server';
import { expect, it, vi } from 'vitest';
import { numberFormats } from '../i18n/formats';
import { translate } from '../i18n/translate';

vi.mock('../data/commands', () => ({ callCore: () => new Promise(() => {}) }));
vi.mock('../i18n/LanguageProvider', () => ({
  useT: () => ({ t: (key: string, values?: Record<string, string | number>) => translate(key, values, 'fr'), dir: 'ltr', language: 'fr', formats: numberFormats('fr') }),
}));
vi.mock('../shell/Guards', () => ({ useViewer: () => ({ openMode: false, account: { role: 'manager' } }) }));
vi.mock('../till/TillDialog', () => ({ useMoney: () => ({ amount: (n: number) => n.toFixed(2), currency: 'DA' }) }));

it('shows the money owed to suppliers only once the contacts are read', async () => {
  const { default: ConsoleDashboard } = await import('./ConsoleDashboard');
  const html = renderToString(createElement(StaticRouter, { location: '/management' }, createElement(ConsoleDashboard)));
  expect(html).toContain('data-testid="console-todo"');
  expect(html).not.toContain('Fournisseurs à régler · 0.00');
});
