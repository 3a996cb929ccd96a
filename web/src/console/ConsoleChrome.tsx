// The pieces every console screen is built from: a keycap, a small-caps
// label, the terminal-like header and the status bar.
import type { ReactNode } from 'react';
import { useT } from '../i18n/LanguageProvider';

export function Keycap({ children }: { children: ReactNode }) {
  return <kbd className="console-keycap">{children}</kbd>;
}

export function SmallCaps({ children }: { children: ReactNode }) {
  return <span className="console-smallcaps">{children}</span>;
}

/** "KR // CONSOLE · context", with optional items on the right. */
export function ConsoleHeader({ context, right }: { context: ReactNode; right?: ReactNode }) {
  const { t } = useT();
  return (
    <header className="console-header" data-testid="console-header">
      <span className="console-title">
        <strong>{t('console.brand')}</strong> <span className="muted">//</span> {t('console.word')}
        <span className="muted"> · </span>
        <span className="console-context">{context}</span>
      </span>
      {right && <span className="console-header-right">{right}</span>}
    </header>
  );
}

/** The status bar; its last cell always reads "CONSOLE". */
export function ConsoleStatusBar({ cells }: { cells: ReactNode[] }) {
  const { t } = useT();
  return (
    <footer className="console-status" data-testid="console-status">
      {cells.map((cell, i) => (
        <span key={i} className="console-cell">
          {cell}
        </span>
      ))}
      <span className="console-cell console-cell-last">{t('console.word')}</span>
    </footer>
  );
}
