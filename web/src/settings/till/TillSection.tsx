// "Caisse": this PC's register and its binding, the tills on this PC, the
// shop's cash-control level and the shop's sale options.
import { useCallback, useEffect, useState } from 'react';
import { callCore, hasDesktopRuntime } from '../../data/commands';
import { PAGE_EVENTS, sendPageEvent } from '../../data/page_events';
import { failureMessage } from '../../data/refusal';
import { callCoreOnce } from '../../data/write_once';
import { useT } from '../../i18n/LanguageProvider';
import { useQuestions } from '../../shell/QuestionDialog';
import { useRegisterBinding, useRegisterBindingRecovery } from '../../shell/RegisterBindingProvider';
import { useToast } from '../../shell/Toasts';
import { useUserStore } from '../../signin/UserStoreProvider';
import { CASH_CONTROL_KEY, readCashControlMode, type CashControlMode } from '../../till/protocol/cash_control';
import { SettingsCard } from '../SectionFrame';
import { Message, Switch } from '../controls';
import {
  POS_OPTION_KEYS,
  REGISTER_NAME_MAX,
  canAddTill,
  canRemoveTill,
  canRename,
  readPosOptions,
  readTills,
  savePosOption,
  tillState,
  type PosOptions,
  type TillOnPc,
} from './till_rules';

interface StatusDetails {
  machineId?: string;
  legacyDataDetected?: boolean;
  driver?: string;
  dataDirectory?: string;
}

interface MachineBinding {
  machineId: string;
  name?: string;
  registerId?: string;
}

function ThisRegister({ manager }: { manager: boolean }) {
  const { t } = useT();
  const toast = useToast();
  const questions = useQuestions();
  const { binding, rename } = useRegisterBinding();
  const { status, retry } = useRegisterBindingRecovery();
  const [details, setDetails] = useState<StatusDetails>({});
  const [name, setName] = useState(binding?.name ?? '');
  const [machines, setMachines] = useState<MachineBinding[]>([]);
  useEffect(() => setName(binding?.name ?? ''), [binding?.name]);
  useEffect(() => {
    callCore<StatusDetails>('register_binding_status').then(
      (s) => setDetails(s ?? {}),
      () => setDetails({}),
    );
  }, [binding]);
  const loadMachines = useCallback(async () => {
    if (!manager || !binding) return;
    try {
      const list = await callCore<MachineBinding[]>('register_bindings_list');
      setMachines(Array.isArray(list) ? list : []);
    } catch {
      setMachines([]);
    }
  }, [manager, binding]);
  useEffect(() => {
    void loadMachines();
  }, [loadMachines]);

  const doRename = async () => {
    if (!canRename(binding?.name, name)) return;
    try {
      await rename(name.trim());
      toast({ title: t('settings.till.renamed') });
    } catch (e) {
      toast({ title: t('settings.actionImpossible'), description: failureMessage(e), variant: 'destructive' });
    }
  };
  const revoke = async (m: MachineBinding) => {
    const label = m.name || m.machineId;
    if (!(await questions.confirm({ title: t('settings.till.revokeAsk', { name: label }), destructive: true }))) return;
    try {
      await callCore('register_binding_revoke', { machineId: m.machineId });
      toast({ title: t('settings.till.revoked') });
    } catch (e) {
      toast({ title: t('settings.till.revokeRefused'), description: failureMessage(e), variant: 'destructive' });
    }
    void loadMachines();
  };
  const doRetry = async () => {
    await retry();
    const s = await callCore<{ binding?: { name?: string } | null; error?: string | null }>('register_binding_status').catch(() => null);
    if (s?.binding) toast({ title: t('settings.till.identified'), description: s.binding.name });
    else toast({ title: t('settings.till.bindFailed'), description: s?.error ?? '', variant: 'destructive' });
  };

  if (binding) {
    const registerId = String(binding.registerId ?? binding.id ?? '');
    return (
      <SettingsCard title={t('settings.till.thisRegister')} tour="settings-register">
        {status.error && <Message title={t('settings.till.keptWithWarning')} text={status.error} bad />}
        <div className="settings-row">
          <label htmlFor="register-name">{t('settings.till.name')}</label>
          <input
            id="register-name"
            value={name}
            maxLength={REGISTER_NAME_MAX}
            placeholder="Caisse 1"
            onChange={(e) => setName(e.target.value)}
            onKeyDown={(e) => e.key === 'Enter' && void doRename()}
          />
          <button type="button" disabled={!canRename(binding.name, name)} onClick={() => void doRename()}>
            {t('settings.till.rename')}
          </button>
        </div>
        <p className="muted">
          {t('settings.till.registerId')} : {registerId} · {t('settings.till.machineId')} : {String(binding.machineId ?? details.machineId ?? '')}
        </p>
        {binding.adoptedLegacy === true && <p>{t('settings.till.adopted')}</p>}
        {manager && machines.length > 0 && (
          <>
            <h4>{t('settings.till.machines')}</h4>
            {machines.map((m) => (
              <div key={m.machineId} className="settings-row">
                <span>
                  {m.name || '—'} · <span className="muted">{m.machineId}</span>
                </span>
                {m.machineId !== (binding.machineId ?? details.machineId) && (
                  <button type="button" onClick={() => void revoke(m)}>
                    {t('settings.till.revoke')}
                  </button>
                )}
              </div>
            ))}
          </>
        )}
      </SettingsCard>
    );
  }
  return (
    <SettingsCard title={t('settings.till.bind')} tour="settings-register">
      <Message title={t('settings.till.unidentified')} text={status.error ?? t('settings.till.noDiagnosis')} bad />
      <p className="muted">
        {t('settings.till.machineId')} : {details.machineId ?? '—'} · {t('settings.till.driver')} : {details.driver ?? '—'}
      </p>
      <p className="muted">
        {t('settings.till.dataFolder')} : {details.dataDirectory ?? '—'} · {t('settings.till.legacy')} :{' '}
        {details.legacyDataDetected ? t('settings.till.legacyFound') : t('settings.till.legacyNone')}
      </p>
      {manager ? (
        <button type="button" className="primary" onClick={() => void doRetry()}>
          {t('settings.till.checkAndBind')}
        </button>
      ) : (
        <p>{t('settings.till.managerToBind')}</p>
      )}
    </SettingsCard>
  );
}

function TillsOnPc({ manager }: { manager: boolean }) {
  const { t } = useT();
  const toast = useToast();
  const questions = useQuestions();
  const [state, setState] = useState<{ tills: TillOnPc[]; most: number }>({ tills: [], most: 0 });
  const take = (raw: unknown) => setState(readTills(raw));
  const load = useCallback(() => {
    callCore('tills_on_this_pc').then(take, () => undefined);
  }, []);
  useEffect(() => {
    load();
    window.addEventListener('focus', load);
    return () => window.removeEventListener('focus', load);
  }, [load]);
  // `once`: the write keeps its request id until it succeeds, so that an
  // addition whose answer was lost, clicked again, is the till it added.
  const act = async (name: string, args: Record<string, unknown>, done?: { title: string; text?: string }, once = false) => {
    try {
      take(await (once ? callCoreOnce(name, args) : callCore(name, args)));
      if (done) toast({ title: done.title, description: done.text });
    } catch (e) {
      toast({ title: t('settings.actionImpossible'), description: failureMessage(e), variant: 'destructive' });
    }
  };
  const remove = async (till: TillOnPc) => {
    if (!(await questions.confirm({ title: t('settings.till.removeAsk', { name: till.name }), destructive: true }))) return;
    await act('till_remove', { number: till.number }, { title: t('settings.till.removed') });
  };
  return (
    <SettingsCard title={t('settings.till.tillsOnPc')}>
      {state.tills.map((till) => (
        <div key={till.number} className="settings-row" data-till={till.number}>
          <strong>{till.name}</strong>
          <span className="muted">{t(`settings.till.state.${tillState(till)}`)}</span>
          {!till.here && (
            <button type="button" onClick={() => void act('till_open', { number: till.number })}>
              {till.open ? t('settings.till.show') : t('settings.till.open')}
            </button>
          )}
          {manager && canRemoveTill(till) && (
            <button type="button" onClick={() => void remove(till)}>
              {t('settings.till.remove')}
            </button>
          )}
        </div>
      ))}
      {manager ? (
        <button
          type="button"
          disabled={!canAddTill(state.tills, state.most)}
          onClick={() => void act('till_add', {}, { title: t('settings.till.added'), text: t('settings.till.addedText') }, true)}>
          {t('settings.till.add')}
        </button>
      ) : (
        <p className="muted">{t('settings.till.managerOnly')}</p>
      )}
    </SettingsCard>
  );
}

function CashControl() {
  const { t } = useT();
  const toast = useToast();
  const [mode, setMode] = useState<CashControlMode | null>(null);
  useEffect(() => {
    callCore('settings_get', { key: CASH_CONTROL_KEY }).then(
      (v) => setMode(readCashControlMode(v)),
      () => setMode('full'),
    );
  }, []);
  const choose = async (next: CashControlMode) => {
    const before = mode;
    setMode(next);
    try {
      await callCore('settings_save', { key: CASH_CONTROL_KEY, value: next });
      toast({ title: t('settings.till.cashControlSaved') });
    } catch (e) {
      setMode(before);
      toast({ title: t('settings.error'), description: failureMessage(e), variant: 'destructive' });
    }
  };
  return (
    <SettingsCard title={t('settings.till.cashControl')}>
      {(['off', 'light', 'full'] as const).map((m) => (
        <button
          key={m}
          type="button"
          role="radio"
          aria-checked={mode === m}
          className={`settings-choice${mode === m ? ' chosen' : ''}`}
          style={{ display: 'block', width: '100%', textAlign: 'start', marginBottom: 6 }}
          onClick={() => mode !== m && void choose(m)}>
          <strong>{t(`settings.till.cc.${m}`)}</strong>
          <div className="muted">{t(`settings.till.cc.${m}.detail`)}</div>
          <div className="muted">{t('settings.till.suits', { text: t(`settings.till.cc.${m}.suits`) })}</div>
        </button>
      ))}
    </SettingsCard>
  );
}

function SaleOptions({ manager }: { manager: boolean }) {
  const { t } = useT();
  const [options, setOptions] = useState<PosOptions | null>(null);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    callCore('pos_options_get').then(
      (o) => setOptions(readPosOptions(o)),
      (e) => setError(failureMessage(e)),
    );
  }, []);
  const change = async (key: keyof PosOptions, value: boolean) => {
    setSaving(true);
    setError(null);
    try {
      const next = await savePosOption(callCore, key, value);
      setOptions(next);
      sendPageEvent('kr-pos-options-updated', next);
      if (key === 'weightedAveragePricing') sendPageEvent(PAGE_EVENTS.productsUpdated);
    } catch (e) {
      setError(failureMessage(e));
    } finally {
      setSaving(false);
    }
  };
  return (
    <SettingsCard title={t('settings.till.saleOptions')}>
      <p className="muted">{t('settings.till.saleOptionsText')}</p>
      {POS_OPTION_KEYS.map((k) => (
        <Switch
          key={k}
          label={t(`settings.till.opt.${k}`)}
          detail={t(`settings.till.opt.${k}.detail`)}
          checked={options?.[k] ?? false}
          disabled={!manager || !options || saving}
          onChange={(on) => void change(k, on)}
        />
      ))}
      {error && <Message title={t('settings.error')} text={error} bad />}
    </SettingsCard>
  );
}

export default function TillSection() {
  const store = useUserStore();
  const manager = store.isOpenMode || store.currentUser?.role === 'manager';
  const onAndroid = typeof navigator !== 'undefined' && /Android/i.test(navigator.userAgent);
  return (
    <>
      <ThisRegister manager={manager} />
      {hasDesktopRuntime() && !onAndroid && (store.isOpenMode || !!store.currentUser) && <TillsOnPc manager={manager} />}
      <CashControl />
      <SaleOptions manager={manager} />
    </>
  );
}
