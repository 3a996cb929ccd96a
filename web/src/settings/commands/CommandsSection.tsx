// "Commandes": the till's action buttons, their keyboard shortcuts and the
// basket's columns, for this machine.
import { useEffect, useState } from 'react';
import { PAGE_EVENTS, sendPageEvent } from '../../data/page_events';
import { useT } from '../../i18n/LanguageProvider';
import { useToast } from '../../shell/Toasts';
import { TILL_ACTIONS } from '../../till/actions';
import { CART_COLUMNS } from '../../till/input/layout';
import { SettingsCard } from '../SectionFrame';
import { DEFAULT_HOTKEYS } from '../settings_doc';
import { useSettings } from '../useSettings';
import { Switch } from '../controls';
import { assignHotkey, canHide, capture, moveColumn } from './command_rules';

const ACTION_KEYS = TILL_ACTIONS.map((a) => a.key as string);
const MANDATORY_COLUMNS = new Set(['product']);
const columnLabel = (c: string) => (c === 'unitPrice' ? 'till.col.price' : `till.col.${c}`);

export default function CommandsSection() {
  const { t } = useT();
  const toast = useToast();
  const { settings, updateSettings, getHotkeys, resetHotkeys } = useSettings();
  const [capturing, setCapturing] = useState<string | null>(null);
  const hotkeys = getHotkeys();
  const label = (action: string) => t(`till.${action}`);

  const toggleAction = (action: string, shown: boolean) => {
    const hidden = settings.hiddenActions;
    if (shown) {
      void updateSettings({ hiddenActions: hidden.filter((a) => a !== action) });
      return;
    }
    if (!canHide(ACTION_KEYS, hidden)) {
      toast({ title: t('settings.cmd.minButtons'), description: t('settings.cmd.minButtonsText'), variant: 'destructive' });
      return;
    }
    void updateSettings({ hiddenActions: [...hidden, action] });
  };

  // The next key press while capturing sets the action's combination.
  useEffect(() => {
    if (!capturing) return;
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopPropagation();
      if (e.key === 'Escape' && !e.ctrlKey && !e.altKey && !e.shiftKey) {
        setCapturing(null);
        return;
      }
      const outcome = capture(e);
      if (outcome.kind === 'ignore') return;
      const action = capturing;
      setCapturing(null);
      if (outcome.kind === 'remove') {
        void updateSettings({ customHotkeys: { ...settings.customHotkeys, [action]: '' } });
        toast({ title: t('settings.cmd.removed'), description: label(action) });
        return;
      }
      if (outcome.kind === 'refused') {
        toast({ title: t('settings.cmd.impossible'), description: t('settings.cmd.impossibleText', { combo: outcome.combo }), variant: 'destructive' });
        return;
      }
      const { custom, takenFrom } = assignHotkey(settings.customHotkeys, action, outcome.combo);
      void updateSettings({ customHotkeys: custom });
      toast({
        title: t('settings.cmd.changed'),
        description: `${label(action)} : ${outcome.combo}${takenFrom ? ` · ${t('settings.cmd.takenFrom', { action: label(takenFrom) })}` : ''}`,
      });
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [capturing, settings.customHotkeys]); // eslint-disable-line react-hooks/exhaustive-deps

  const order = [...new Set([...settings.cartColumnOrder.filter((c) => (CART_COLUMNS as readonly string[]).includes(c)), ...CART_COLUMNS])];

  return (
    <>
      <SettingsCard title={t('settings.cmd.buttons')} tour="settings-buttons">
        <div className="settings-grid">
          {ACTION_KEYS.map((action) => (
            <Switch
              key={action}
              label={label(action)}
              checked={!settings.hiddenActions.includes(action)}
              onChange={(on) => toggleAction(action, on)}
            />
          ))}
        </div>
      </SettingsCard>
      <SettingsCard title={t('settings.cmd.shortcuts')} tour="settings-shortcuts">
        <div className="settings-grid">
          {ACTION_KEYS.map((action) => {
            const combo = hotkeys[action];
            const changed = (combo ?? '') !== (DEFAULT_HOTKEYS[action] ?? '');
            return (
              <div key={action} className="settings-row">
                <label>{label(action)}</label>
                <button
                  type="button"
                  data-hotkey={action}
                  className={`settings-key${changed ? ' changed' : ''}`}
                  onClick={() => setCapturing(capturing === action ? null : action)}>
                  {capturing === action ? t('settings.cmd.press') : combo || '—'}
                </button>
              </div>
            );
          })}
        </div>
        <div className="settings-row">
          <button
            type="button"
            onClick={() => {
              void resetHotkeys();
              toast({ title: t('settings.cmd.reset') });
            }}>
            {t('settings.cmd.resetButton')}
          </button>
        </div>
        <p className="muted">
          {t('settings.cmd.appNote')}{' '}
          <button type="button" className="quiet" onClick={() => sendPageEvent(PAGE_EVENTS.openShortcutHelp)}>
            {t('settings.cmd.allShortcuts')}
          </button>
        </p>
      </SettingsCard>
      <SettingsCard title={t('settings.cmd.columns')}>
        {order.map((column, i) => (
          <div key={column} className="settings-row" data-column={column}>
            <input
              type="checkbox"
              role="switch"
              aria-label={t(columnLabel(column))}
              checked={!settings.hiddenCartColumns.includes(column)}
              disabled={MANDATORY_COLUMNS.has(column)}
              onChange={(e) =>
                void updateSettings({
                  hiddenCartColumns: e.target.checked
                    ? settings.hiddenCartColumns.filter((c) => c !== column)
                    : [...settings.hiddenCartColumns, column],
                })
              }
            />
            <span style={{ minWidth: 160 }}>
              {t(columnLabel(column))}
              {MANDATORY_COLUMNS.has(column) && <span className="muted"> ({t('settings.cmd.mandatory')})</span>}
            </span>
            <button type="button" aria-label={t('settings.cmd.left')} disabled={i === 0} onClick={() => void updateSettings({ cartColumnOrder: moveColumn(order, column, -1) })}>
              ◀
            </button>
            <button
              type="button"
              aria-label={t('settings.cmd.right')}
              disabled={i === order.length - 1}
              onClick={() => void updateSettings({ cartColumnOrder: moveColumn(order, column, 1) })}>
              ▶
            </button>
          </div>
        ))}
      </SettingsCard>
    </>
  );
}
