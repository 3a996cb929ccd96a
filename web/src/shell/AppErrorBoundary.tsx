// Catches any failure while drawing: logs it and shows the error screen.
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { logEntry } from '../data/log';
import { currentLanguage } from '../i18n/current_language';
import { translate } from '../i18n/translate';

interface State {
  error: unknown;
}

export class AppErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: undefined };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error ?? new Error('') };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    const e = error instanceof Error ? error : new Error(String(error));
    logEntry('error', 'Application error', {
      componentStack: info.componentStack,
      source: 'AppErrorBoundary',
      error: { name: e.name, message: e.message, stack: e.stack },
    });
  }

  render() {
    if (this.state.error === undefined) return this.props.children;
    const lang = currentLanguage();
    const t = (k: string) => translate(k, undefined, lang);
    const e = this.state.error;
    const detail = (e instanceof Error && (e.stack || e.message)) || t('error.unknown');
    return (
      <div className="error-screen" dir={lang === 'ar' ? 'rtl' : 'ltr'}>
        <h1>{t('error.title')}</h1>
        <p>{t('error.lead')}</p>
        <p className="muted">{t('error.saved')}</p>
        <pre className="mono error-detail">{detail}</pre>
        <button type="button" className="primary" onClick={() => window.location.reload()}>
          {t('error.reload')}
        </button>
      </div>
    );
  }
}
