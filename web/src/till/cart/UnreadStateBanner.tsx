// The register's stored carts could not be read: the till is blocked and
// saves nothing until they are, since its empty carts would replace them.
import { useState } from 'react';
import { failureMessage } from '../../data/refusal';
import { useT } from '../../i18n/LanguageProvider';

export function UnreadStateBanner({ unread, readAgain }: { unread: unknown; readAgain(): Promise<void> }) {
  const { t } = useT();
  const [busy, setBusy] = useState(false);
  if (unread === null || unread === undefined) return null;
  return (
    <div className="till-banner destructive" role="alert" data-testid="unread-banner">
      <strong>{t('till.unread.title')}</strong> {t('till.unread.text')} ({failureMessage(unread)})
      <button
        type="button"
        disabled={busy}
        onClick={() => {
          setBusy(true);
          void readAgain().finally(() => setBusy(false));
        }}
      >
        {t('till.unread.retry')}
      </button>
    </div>
  );
}
