// "Données de la boutique": which database this PC uses and, under
// "Avancé", the form that tests and saves another one.
import { useEffect, useMemo, useState } from 'react';
import { callCore } from '../../data/commands';
import { useT } from '../../i18n/LanguageProvider';
import type { TextKey } from '../../i18n/texts';
import { Choices } from '../controls';
import { SettingsCard } from '../SectionFrame';
import {
  canSaveConfig,
  configKey,
  EMPTY_SERVER,
  formConfig,
  parsePostgresUrl,
  tlsForced,
  type Hosting,
  type ServerFields,
} from './database_url';
import { saveDatabase, testDatabase, type DatabaseManagement } from './system_actions';

const HOSTINGS: Hosting[] = ['sqlite', 'server', 'hosted', 'advanced'];

interface Message {
  bad?: boolean;
  title: TextKey;
  text?: string;
}

export function DatabaseBlock({ management, onChanged }: { management: DatabaseManagement | undefined; onChanged: () => void }) {
  const { t } = useT();
  const [hosting, setHosting] = useState<Hosting>('sqlite');
  const [fields, setFields] = useState<ServerFields>(EMPTY_SERVER);
  const [advancedUrl, setAdvancedUrl] = useState('');
  const [showPassword, setShowPassword] = useState(false);
  const [testedKey, setTestedKey] = useState<string | undefined>();
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<Message | undefined>();

  useEffect(() => {
    if (!management) return;
    const saved = management.draftConfig?.postgresUrl ?? '';
    if (management.draftConfig?.driver === 'postgres') {
      const read = parsePostgresUrl(saved);
      setHosting(read || saved === '' ? 'server' : 'advanced');
      if (read) setFields(read);
      else setAdvancedUrl(saved);
    }
  }, [management]);

  const config = useMemo(() => formConfig(hosting, fields, advancedUrl), [hosting, fields, advancedUrl]);
  const set = (patch: Partial<ServerFields>) => setFields((f) => ({ ...f, ...patch }));
  const forced = tlsForced(hosting, fields.host);
  const postgres = hosting !== 'sqlite';
  const tested = !!config && testedKey === configKey(config);

  const test = async () => {
    if (!config) return;
    setBusy(true);
    setMessage(undefined);
    const r = await testDatabase(callCore, config);
    setBusy(false);
    if (r.ok) {
      setTestedKey(r.testedKey);
      setMessage({ title: 'system.db.testOk', text: t('system.db.reachable', { driver: r.driver }) });
    } else setMessage({ bad: true, title: 'system.db.testFailed', text: r.message });
  };

  const save = async () => {
    if (!config || !canSaveConfig(config, testedKey)) return;
    setBusy(true);
    setMessage(undefined);
    const r = await saveDatabase(callCore, config);
    setBusy(false);
    if (r.ok) {
      setMessage({ title: 'system.db.saved', text: t(r.requiresRestart ? 'system.db.restart' : 'system.db.savedPlain') });
      onChanged();
    } else setMessage({ bad: true, title: 'system.db.saveFailed', text: r.message });
  };

  const m = management;
  const advancedOpen = !!m && (m.activeDriver === 'postgres' || m.source === 'environment');
  return (
    <SettingsCard title={t('system.data.shopData')} tour="settings-database">
      {m ? (
        <p>{t(m.activeDriver === 'postgres' ? 'system.data.usesServer' : 'system.data.usesFile')}</p>
      ) : null}
      <details open={advancedOpen} data-testid="database-advanced">
        <summary>{t('system.data.advanced')}</summary>
        {m && (
          <ul className="settings-facts">
            <li>
              {t('system.db.engine', { driver: m.activeDriver })} · {t(m.connected ? 'system.db.connected' : 'system.db.disconnected')}
            </li>
            <li>{t('system.db.source', { source: t(`system.db.source.${m.source}` as TextKey) })}</li>
            <li>{t('system.db.target', { target: m.activeTarget })}</li>
            <li>{t('system.db.configFile', { path: m.configFilePath })}</li>
          </ul>
        )}
        {m?.environmentOverride && <p className="settings-message">{t('system.db.environmentOverride')}</p>}
        <Choices
          label={t('system.db.where')}
          value={hosting}
          options={HOSTINGS.map((h) => ({ value: h, label: t(`system.db.hosting.${h}` as TextKey) }))}
          onChange={(h) => {
            setHosting(h);
            setMessage(undefined);
          }}
        />
        {(hosting === 'server' || hosting === 'hosted') && (
          <div className="settings-grid">
            <label>
              {t('system.db.host')}
              <input value={fields.host} onChange={(e) => set({ host: e.target.value })} placeholder="192.168.1.10" />
            </label>
            <label>
              {t('system.db.port')}
              <input value={fields.port} inputMode="numeric" onChange={(e) => set({ port: e.target.value })} placeholder="5432" />
            </label>
            <label>
              {t('system.db.database')}
              <input value={fields.database} onChange={(e) => set({ database: e.target.value })} />
            </label>
            <label>
              {t('system.db.user')}
              <input value={fields.user} autoComplete="off" onChange={(e) => set({ user: e.target.value })} />
            </label>
            <label>
              {t('system.db.password')}
              <span className="settings-row">
                <input
                  type={showPassword ? 'text' : 'password'}
                  autoComplete="new-password"
                  value={fields.password}
                  onChange={(e) => set({ password: e.target.value })}
                />
                <button type="button" onClick={() => setShowPassword((s) => !s)}>
                  {t(showPassword ? 'system.db.hidePassword' : 'system.db.showPassword')}
                </button>
              </span>
            </label>
            <label className="settings-row">
              <input type="checkbox" checked={fields.tls || forced} disabled={forced} onChange={(e) => set({ tls: e.target.checked })} />
              {t('system.db.tls')}
            </label>
            {forced && <p className="muted">{t(hosting === 'hosted' ? 'system.db.hostedTls' : 'system.db.tlsForced')}</p>}
          </div>
        )}
        {hosting === 'advanced' && (
          <label className="settings-row">
            {t('system.db.url')}
            <input type="password" autoComplete="off" value={advancedUrl} onChange={(e) => setAdvancedUrl(e.target.value)} />
          </label>
        )}
        {postgres && !config && <p className="muted">{t('system.db.incomplete')}</p>}
        <div className="settings-row">
          {postgres && (
            <button type="button" disabled={busy || !config} onClick={() => void test()}>
              {t('system.db.test')}
            </button>
          )}
          <button type="button" className="primary" disabled={busy || !canSaveConfig(config, testedKey)} onClick={() => void save()}>
            {t(postgres && !tested ? 'system.db.testBeforeActivate' : 'system.db.save')}
          </button>
        </div>
        {postgres && (
          <div data-testid="database-checklist">
            <strong>{t('system.db.checklist')}</strong>
            <ul className="settings-checklist">
              <li>{config ? '☑' : '☐'} {t('system.db.check.address')}</li>
              <li>{tested ? '☑' : '☐'} {t('system.db.check.tested')}</li>
              <li>{m?.activeDriver === 'postgres' && m.connected ? '☑' : '☐'} {t('system.db.check.active')}</li>
              <li>☐ {t('system.db.check.identify')}</li>
            </ul>
          </div>
        )}
        {message && (
          <div className={`settings-message${message.bad ? ' bad' : ''}`} role={message.bad ? 'alert' : 'status'}>
            <strong>{t(message.title)}</strong>
            {message.text && <p>{message.text}</p>}
          </div>
        )}
      </details>
    </SettingsCard>
  );
}
