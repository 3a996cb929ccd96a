// The locked till: only a manager's passkey unlocks it. Locking ends
// nothing; the cashier's session and carts stay as they are.
import { useState } from 'react';
import { getDesktopInvoke } from '../data/commands';
import { useT } from '../i18n/LanguageProvider';
import { unlocks } from './input/LockOverlay';
import { TillDialog } from './TillDialog';

/** Whose passkey it is, when it is a manager's own; the window's own sign-in is left alone. */
async function managerOf(passkey: string): Promise<string | undefined> {
  try {
    const user = await getDesktopInvoke()<{ role?: string; name?: string; mustChangePasskey?: boolean }>('auth_login', {
      passkey,
    });
    if (!user || typeof user.role !== 'string') return undefined;
    const owner = { name: user.name ?? '', role: user.role, mustChangePasskey: user.mustChangePasskey === true };
    return unlocks(owner) ? owner.name : undefined;
  } catch {
    return undefined;
  }
}

export function LockOverlay({ onUnlocked }: { onUnlocked(name: string): void }) {
  const { t } = useT();
  const [passkey, setPasskey] = useState('');
  const [error, setError] = useState(false);
  const [busy, setBusy] = useState(false);
  const submit = async () => {
    if (busy || passkey === '') return;
    setBusy(true);
    const name = await managerOf(passkey);
    setBusy(false);
    setPasskey('');
    if (name === undefined) setError(true);
    else onUnlocked(name);
  };
  return (
    <TillDialog title={t('till.lock.title')} testId="till-lock" tour="lock.overlay" trapsKeys>
      <label>
        {t('till.lock.prompt')}
        <input
          autoFocus
          type="password"
          value={passkey}
          onChange={(e) => setPasskey(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void submit();
          }}
        />
      </label>
      {error && (
        <p className="destructive" role="alert">
          {t('till.lock.wrong')}
        </p>
      )}
    </TillDialog>
  );
}
