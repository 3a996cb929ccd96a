// Serial devices ("advanced"): the profiles of this PC's devices on COM
// ports, their test, and the editor.
import { useCallback, useEffect, useState } from 'react';
import { callCore } from '../../data/commands';
import { newId } from '../../data/new_id';
import { useT } from '../../i18n/LanguageProvider';
import { useQuestions } from '../../shell/QuestionDialog';
import { SettingsCard } from '../SectionFrame';
import { Message } from '../controls';
import { diagnose, failureText, loadProfiles, type Invoke } from './device_calls';
import { PROTOCOL_OF, boundedTimeout, newSerialProfile, shownProfiles, type SerialDeviceType, type SerialProfile } from './hardware_rules';

export function SerialDevices({ weighed, invoke = callCore }: { weighed: boolean; invoke?: Invoke }) {
  const { t, language } = useT();
  const questions = useQuestions();
  const [profiles, setProfiles] = useState<SerialProfile[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [tests, setTests] = useState<Record<string, string>>({});
  const [editing, setEditing] = useState<SerialProfile | null>(null);
  const [ports, setPorts] = useState<string[]>([]);
  const [saved, setSaved] = useState(false);
  // The time-out as typed: bounded only when the field is left or the
  // profile saved, so that "2500" can be typed digit by digit.
  const [timeoutText, setTimeoutText] = useState<string | null>(null);

  const load = useCallback(async () => {
    const { profiles, error } = await loadProfiles(invoke, language);
    setProfiles(profiles);
    setError(error ?? null);
  }, [invoke, language]);
  useEffect(() => {
    void load();
  }, [load]);

  const test = async (p: SerialProfile) => {
    const line = await diagnose(invoke, p.id, language);
    setTests((all) => ({ ...all, [p.id]: line }));
    void load();
  };
  const remove = async (p: SerialProfile) => {
    if (!(await questions.confirm({ title: t('settings.hw.serialDelete', { name: p.name }), destructive: true }))) return;
    try {
      await invoke('serial_device_profile_delete', { id: p.id });
    } catch (e) {
      setError(failureText(e, language));
    }
    void load();
  };
  const edit = (p: SerialProfile | null) => {
    setTimeoutText(null);
    setEditing(p);
  };
  const save = async () => {
    if (!editing) return;
    const readTimeoutMs = timeoutText === null ? editing.readTimeoutMs : boundedTimeout(timeoutText);
    try {
      await invoke('serial_device_profile_save', { profile: { ...editing, name: editing.name.trim(), readTimeoutMs } });
      // A test of the settings just replaced says nothing about the new ones.
      setTests(({ [editing.id]: _old, ...others }) => others);
      edit(null);
      setSaved(true);
      void load();
    } catch (e) {
      setError(failureText(e, language));
    }
  };
  const detectPorts = async () => {
    try {
      const list = await invoke<unknown[]>('list_serial_ports');
      const names = (Array.isArray(list) ? list : []).filter((p): p is string => typeof p === 'string');
      setPorts(names);
      if (names.length === 1 && editing) setEditing({ ...editing, port: names[0] });
    } catch (e) {
      setError(failureText(e, language));
    }
  };
  const set = (patch: Partial<SerialProfile>) => editing && setEditing({ ...editing, ...patch });

  return (
    <SettingsCard title={t('settings.hw.serial')}>
      {error && <Message title={t('settings.actionImpossible')} text={error} bad />}
      {saved && !editing && <Message title={t('settings.hw.serialSaved')} />}
      {shownProfiles(profiles, weighed).map((p) => {
        const result = tests[p.id];
        return (
          <div key={p.id} className="settings-row" data-profile={p.id}>
            <strong>{p.name}</strong>
            <span className="muted">
              {p.port} · {p.baudRate} · {p.protocol}
            </span>
            {p.lastError && <span className="settings-warning">{p.lastError}</span>}
            <button type="button" onClick={() => void test(p)}>
              {t('settings.hw.test')}
            </button>
            <button type="button" onClick={() => edit({ ...p })}>
              {t('settings.hw.edit')}
            </button>
            <button type="button" aria-label={t('settings.hw.delete')} onClick={() => void remove(p)}>
              ✕
            </button>
            {result !== undefined && (
              <span data-testid="serial-test">
                {result}
              </span>
            )}
          </div>
        );
      })}
      {!editing && (
        <button type="button" onClick={() => edit(newSerialProfile(weighed, newId('serial')))}>
          {t('settings.hw.add')}
        </button>
      )}
      {editing && (
        <div className="settings-card" data-testid="serial-editor">
          <div className="settings-row">
            <label htmlFor="sd-name">{t('settings.hw.name')}</label>
            <input id="sd-name" value={editing.name} onChange={(e) => set({ name: e.target.value })} />
          </div>
          <div className="settings-row">
            <label htmlFor="sd-type">{t('settings.hw.deviceType')}</label>
            <select
              id="sd-type"
              value={editing.deviceType}
              onChange={(e) => {
                const deviceType = e.target.value as SerialDeviceType;
                set({ deviceType, protocol: PROTOCOL_OF[deviceType] });
              }}>
              {(['scale', 'scanner', 'display'] as const).map((d) => (
                <option key={d} value={d}>
                  {t(`settings.hw.device.${d}`)}
                </option>
              ))}
            </select>
          </div>
          <div className="settings-row">
            <label htmlFor="sd-port">{t('settings.hw.comPort')}</label>
            <input id="sd-port" list="sd-ports" value={editing.port} onChange={(e) => set({ port: e.target.value })} placeholder="COM3" />
            <datalist id="sd-ports">
              {ports.map((p) => (
                <option key={p} value={p} />
              ))}
            </datalist>
            <button type="button" onClick={() => void detectPorts()}>
              {t('settings.hw.detect')}
            </button>
          </div>
          <div className="settings-row">
            <label htmlFor="sd-protocol">{t('settings.hw.protocol')}</label>
            <select id="sd-protocol" value={editing.protocol} onChange={(e) => set({ protocol: e.target.value })}>
              {['cas-scale', 'ascii-line', 'scanner-line', 'display-text'].map((p) => (
                <option key={p} value={p}>
                  {p}
                </option>
              ))}
            </select>
          </div>
          <div className="settings-row">
            <label htmlFor="sd-baud">{t('settings.hw.baud')}</label>
            <select id="sd-baud" value={editing.baudRate} onChange={(e) => set({ baudRate: Number(e.target.value) })}>
              {[1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200].map((b) => (
                <option key={b} value={b}>
                  {b}
                </option>
              ))}
            </select>
            <label htmlFor="sd-bits">{t('settings.hw.dataBits')}</label>
            <select id="sd-bits" value={editing.dataBits} onChange={(e) => set({ dataBits: Number(e.target.value) })}>
              <option value={7}>7</option>
              <option value={8}>8</option>
            </select>
            <label htmlFor="sd-parity">{t('settings.hw.parity')}</label>
            <select id="sd-parity" value={editing.parity} onChange={(e) => set({ parity: e.target.value })}>
              {['none', 'even', 'odd'].map((p) => (
                <option key={p} value={p}>
                  {t(`settings.hw.parity.${p}`)}
                </option>
              ))}
            </select>
          </div>
          <div className="settings-row">
            <label htmlFor="sd-timeout">{t('settings.hw.timeout')}</label>
            <input
              id="sd-timeout"
              type="number"
              min={100}
              max={60000}
              value={timeoutText ?? editing.readTimeoutMs}
              onChange={(e) => setTimeoutText(e.target.value)}
              onBlur={() => {
                if (timeoutText === null) return;
                set({ readTimeoutMs: boundedTimeout(timeoutText) });
                setTimeoutText(null);
              }}
            />
            <label>
              <input type="checkbox" checked={editing.enabled} onChange={(e) => set({ enabled: e.target.checked })} /> {t('settings.hw.active')}
            </label>
          </div>
          <div className="settings-row">
            <button type="button" className="primary" disabled={editing.name.trim() === '' || editing.port.trim() === ''} onClick={() => void save()}>
              {t('settings.save')}
            </button>
            <button type="button" onClick={() => edit(null)}>
              {t('settings.cancel')}
            </button>
          </div>
        </div>
      )}
    </SettingsCard>
  );
}
