// The system section: the phones, the other PCs of the shop and, for a
// manager (or while nobody is signed in), the shop's data: the database,
// backups and transfer, and the reset.
import { useCallback, useEffect, useState } from 'react';
import { callCore } from '../../data/commands';
import { failureMessage } from '../../data/refusal';
import { useT } from '../../i18n/LanguageProvider';
import { useUserStore } from '../../signin/UserStoreProvider';
import { BackupBlock } from './BackupBlock';
import { DangerZone } from './DangerZone';
import { DatabaseBlock } from './DatabaseBlock';
import { PhonesBlock } from './PhonesBlock';
import { ShopLinkBlock } from './ShopLinkBlock';
import type { DatabaseManagement } from './system_actions';
import './system.css';

function DataPart() {
  const { t } = useT();
  const [management, setManagement] = useState<DatabaseManagement | undefined>();
  const [failure, setFailure] = useState<string | undefined>();
  const load = useCallback(() => {
    callCore<DatabaseManagement>('db_get_management')
      .then((m) => {
        setManagement(m);
        setFailure(undefined);
      })
      .catch((e) => setFailure(failureMessage(e)));
  }, []);
  useEffect(load, [load]);
  const sqlite = management ? management.activeDriver !== 'postgres' : true;
  return (
    <div className="settings-data" data-testid="settings-data">
      <h3 className="settings-part-title">
        {t('system.data.title')} <span className="settings-scope">{t('system.data.badge')}</span>
      </h3>
      {failure && (
        <p className="settings-message bad" role="alert">
          {failure}
        </p>
      )}
      <DatabaseBlock management={management} onChanged={load} />
      <BackupBlock sqlite={sqlite} />
      <DangerZone />
    </div>
  );
}

export function SystemSection() {
  const store = useUserStore();
  const account = store.currentUser;
  const manager = !account || account.role === 'manager';
  return (
    <>
      <PhonesBlock manager={manager} />
      <ShopLinkBlock />
      {manager && <DataPart />}
    </>
  );
}
