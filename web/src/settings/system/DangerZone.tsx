// "Zone de danger": erasing every local data takes three presses.
import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { callCore } from '../../data/commands';
import { failureMessage } from '../../data/refusal';
import { useT } from '../../i18n/LanguageProvider';
import { showToast } from '../../shell/Toasts';
import { SettingsCard } from '../SectionFrame';
import { WIPE_PRESSES, wipePressesLeft } from './backup_rules';

const LABELS = ['system.danger.press1', 'system.danger.press2', 'system.danger.press3'] as const;
const LEAVE_AFTER_MS = 2_000;

export function DangerZone() {
  const { t } = useT();
  const navigate = useNavigate();
  const [pressed, setPressed] = useState(0);
  const [failure, setFailure] = useState<string | undefined>();
  const [wiping, setWiping] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(timer.current), []);

  const press = async () => {
    const now = pressed + 1;
    setFailure(undefined);
    if (now < WIPE_PRESSES) {
      setPressed(now);
      return;
    }
    setWiping(true);
    try {
      await callCore('db_wipe');
      showToast({ title: t('system.danger.done'), description: t('system.danger.doneText') });
      timer.current = setTimeout(() => navigate('/'), LEAVE_AFTER_MS);
    } catch (e) {
      setPressed(0);
      setFailure(failureMessage(e));
    } finally {
      setWiping(false);
    }
  };

  return (
    <SettingsCard title={t('system.danger.title')}>
      <div className="settings-row">
        <label>{t('system.danger.reset')}</label>
        <button type="button" className="destructive" disabled={wiping} onClick={() => void press()} data-testid="wipe">
          {t(LABELS[Math.min(pressed, LABELS.length - 1)])}
        </button>
        {pressed > 0 && <span className="muted">{t('system.danger.pressMore', { count: wipePressesLeft(pressed) })}</span>}
      </div>
      {failure && (
        <div className="settings-message bad" role="alert">
          <strong>{t('system.danger.failed')}</strong>
          <p>{failure}</p>
        </div>
      )}
    </SettingsCard>
  );
}
