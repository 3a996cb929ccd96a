// The locked till: covers the screen until a manager's passkey unlocks it.
// The passkey is checked by the core's sign-in; the answer's session is not
// kept, the window stays signed in as its cashier.
import { useState } from 'react';
import { callCore } from '../../data/commands';
import { useT } from '../../i18n/LanguageProvider';
import './till_input.css';

export interface PasskeyOwner {
  name: string;
  role: string;
  /** The code is still the installation's own, which every manual prints. */
  mustChangePasskey?: boolean;
}

export interface LockOverlayProps {
  /** Called with the manager who unlocked; the caller shows "Déverrouillé par {name}". */
  onUnlock: (manager: PasskeyOwner) => void;
  /** The check of a passkey (defaults to `auth_login`); undefined when it is wrong. */
  checkPasskey?: (passkey: string) => Promise<PasskeyOwner | undefined>;
}

async function signInCheck(passkey: string): Promise<PasskeyOwner | undefined> {
  try {
    const answer = await callCore<{ name?: unknown; role?: unknown; mustChangePasskey?: unknown } | null>('auth_login', {
      passkey,
    });
    if (!answer || typeof answer.role !== 'string') return undefined;
    return {
      name: typeof answer.name === 'string' ? answer.name : '',
      role: answer.role,
      mustChangePasskey: answer.mustChangePasskey === true,
    };
  } catch {
    return undefined;
  }
}

/**
 * Only the exact role "manager" unlocks, and not with a code still as the
 * installation gave it: that code is public, and the sign-in lets it do
 * nothing but choose another.
 */
export function unlocks(owner: PasskeyOwner | undefined): owner is PasskeyOwner {
  return owner?.role === 'manager' && owner.mustChangePasskey !== true;
}

export default function LockOverlay({ onUnlock, checkPasskey = signInCheck }: LockOverlayProps) {
  const { t, dir } = useT();
  const [passkey, setPasskey] = useState('');
  const [wrong, setWrong] = useState(false);
  const [busy, setBusy] = useState(false);

  const submit = async () => {
    if (busy || passkey.trim() === '') return;
    setBusy(true);
    const owner = await checkPasskey(passkey.trim());
    setBusy(false);
    setPasskey('');
    if (unlocks(owner)) onUnlock(owner);
    else setWrong(true);
  };

  return (
    <div className="overlay" data-tour="lock.overlay" data-testid="till-lock">
      <form
        role="dialog"
        aria-modal="true"
        className="dialog"
        dir={dir}
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <h2>{t('tillInput.locked')}</h2>
        <p>{t('tillInput.lockedHint')}</p>
        <input
          type="password"
          autoFocus
          autoComplete="off"
          value={passkey}
          onChange={(e) => {
            setPasskey(e.target.value);
            setWrong(false);
          }}
          aria-label={t('tillInput.lockedHint')}
        />
        {wrong && <p role="alert">{t('tillInput.wrongManagerKey')}</p>}
        <div className="dialog-buttons">
          <button type="submit" disabled={busy}>
            {t('tillInput.unlock')}
          </button>
        </div>
      </form>
    </div>
  );
}
