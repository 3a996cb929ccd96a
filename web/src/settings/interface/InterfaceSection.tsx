// "Interface": the till's language and theme, the display, the interface
// style, the layout, and the till's visual customisation.
import { useT } from '../../i18n/LanguageProvider';
import { ZoomControl } from '../../shell/DisplayZoom';
import { SettingsCard } from '../SectionFrame';
import { useSettings } from '../useSettings';
import { Choices, Switch } from '../controls';
import { AppearancePanel } from './AppearancePanel';

export default function InterfaceSection() {
  const { t } = useT();
  const { settings, updateSettings } = useSettings();
  return (
    <>
      <SettingsCard title={t('settings.iface.languageTheme')} tour="settings-language">
        <Choices
          label={t('settings.iface.language')}
          value={settings.language}
          options={[
            { value: 'fr', label: 'Français' },
            { value: 'ar', label: 'العربية' },
            { value: 'en', label: 'English' },
          ]}
          onChange={(language) => void updateSettings({ language })}
        />
        <Choices
          label={t('settings.iface.theme')}
          value={settings.theme}
          options={[
            { value: 'light', label: t('settings.iface.light') },
            { value: 'dark', label: t('settings.iface.dark') },
          ]}
          onChange={(theme) => void updateSettings({ theme })}
        />
      </SettingsCard>
      <SettingsCard title={t('settings.iface.layoutTitle')}>
        <div className="settings-row">
          <label>{t('zoom.label')}</label>
          <ZoomControl />
        </div>
        <p className="muted">{t('settings.iface.zoomText')}</p>
        <Choices
          label={t('settings.iface.style')}
          value={settings.uiStyle}
          options={[
            { value: 'standard', label: t('settings.iface.standard') },
            { value: 'console', label: t('settings.iface.console') },
          ]}
          onChange={(uiStyle) => void updateSettings({ uiStyle })}
        />
        <Choices
          label={t('settings.iface.layout')}
          value={settings.layout}
          options={[
            { value: 'desktop', label: t('settings.iface.desktop') },
            { value: 'tactile', label: t('settings.iface.tactile') },
          ]}
          onChange={(layout) => void updateSettings({ layout })}
        />
        <Switch
          label={t('settings.iface.lock')}
          checked={settings.lockRegisterPanels}
          onChange={(lockRegisterPanels) => void updateSettings({ lockRegisterPanels })}
        />
        <Switch
          label={t('settings.iface.sounds')}
          checked={settings.registerSounds}
          onChange={(registerSounds) => void updateSettings({ registerSounds })}
        />
      </SettingsCard>
      <AppearancePanel />
    </>
  );
}
