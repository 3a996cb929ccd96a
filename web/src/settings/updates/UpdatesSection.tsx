// The updates section: the installed version, the offered one and its
// installation with the download's percent.
import { useEffect, useRef, useState } from 'react';
import { callCore } from '../../data/commands';
import { failureMessage } from '../../data/refusal';
import { listen } from '../../lib/ipc';
import { useT } from '../../i18n/LanguageProvider';
import { useUserStore } from '../../signin/UserStoreProvider';
import { SettingsCard } from '../SectionFrame';
import { installUpdate, mayInstall, readCheck, updateFaultText, type UpdateCheck } from './update_rules';

export function UpdatesSection() {
  const { t } = useT();
  const store = useUserStore();
  const [checking, setChecking] = useState(false);
  const [answer, setAnswer] = useState<UpdateCheck | undefined>();
  const [checkError, setCheckError] = useState<string | undefined>();
  const [percent, setPercent] = useState<number | undefined>();
  const [installError, setInstallError] = useState<string | undefined>();
  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );

  const check = async () => {
    setChecking(true);
    setCheckError(undefined);
    try {
      const read = readCheck(await callCore('app_update_check'));
      if (!read) throw new Error('app_update_check');
      if (live.current) setAnswer(read);
    } catch (e) {
      if (live.current) setCheckError(failureMessage(e));
    } finally {
      if (live.current) setChecking(false);
    }
  };

  useEffect(() => {
    void check();
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  const install = async () => {
    setInstallError(undefined);
    const r = await installUpdate(callCore, listen, (p) => live.current && setPercent(p));
    if (!live.current) return;
    setPercent(undefined);
    if (!r.ok) setInstallError(r.message);
  };

  const installing = percent !== undefined;
  const manager = mayInstall(store.currentUser ? (store.currentUser.role ?? '') : undefined);
  return (
    <SettingsCard title={t('updates.title')} tour="settings-updates">
      <div className="settings-row">
        <button type="button" disabled={checking || installing} onClick={() => void check()}>
          {checking ? t('updates.checking') : t('updates.check')}
        </button>
      </div>
      {checkError && (
        <p className="settings-message bad" role="alert">
          {t('updates.checkFailed', { message: updateFaultText(checkError, t) })}
        </p>
      )}
      {answer && (
        <div data-testid="update-status">
          <p>{t('updates.installed', { version: answer.currentVersion })}</p>
          {answer.available && answer.version ? (
            <div className="settings-message">
              <strong>{t('updates.available', { version: answer.version })}</strong>
              {answer.notes && (
                <>
                  <h4>{t('updates.notes')}</h4>
                  <p className="update-notes" style={{ whiteSpace: 'pre-wrap' }}>{answer.notes}</p>
                </>
              )}
              <p className="muted">{t('updates.warning')}</p>
              {manager ? (
                <button type="button" className="primary" disabled={installing} onClick={() => void install()}>
                  {installing ? t('updates.downloading', { percent }) : t('updates.install')}
                </button>
              ) : (
                <p className="muted">{t('updates.managerOnly')}</p>
              )}
            </div>
          ) : (
            !checkError && <p>{t('updates.upToDate')}</p>
          )}
        </div>
      )}
      {installError && (
        <p className="settings-message bad" role="alert">
          {t('updates.installFailed', { message: updateFaultText(installError, t) })}
        </p>
      )}
    </SettingsCard>
  );
}
