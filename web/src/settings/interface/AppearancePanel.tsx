// "Personnalisation visuelle": whose appearance is edited, the ready-made
// and shared presets, and the list of changed elements.
import { useEffect, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { newId } from '../../data/new_id';
import { onPageEvent } from '../../data/page_events';
import { followsShop } from '../../data/preferences';
import { policyStore } from '../../data/runtime';
import { useT } from '../../i18n/LanguageProvider';
import { useQuestions } from '../../shell/QuestionDialog';
import { useUserStore } from '../../signin/UserStoreProvider';
import { SettingsCard } from '../SectionFrame';
import { Choices } from '../controls';
import { useSettings } from '../useSettings';
import { LARGE_READING, readAppearance, type Appearance, type Preset } from './appearance_rules';
import { APPEARANCE_EVENT, deletePreset, localPresets, readOwnAppearance, saveOwnAppearance, sharePreset } from './appearance_store';

export function AppearancePanel() {
  const { t } = useT();
  const navigate = useNavigate();
  const questions = useQuestions();
  const store = useUserStore();
  const account = store.currentUser;
  const { settings, updateSettings } = useSettings();
  const [tick, setTick] = useState(0);
  const [presets, setPresets] = useState<Preset[]>(localPresets);
  useEffect(() => onPageEvent(APPEARANCE_EVENT, () => setTick((n) => n + 1)), []);
  void tick;

  if (account && followsShop(account, policyStore.value, 'appearance', 'own')) {
    return (
      <SettingsCard title={t('settings.look.title')}>
        <p>{t('settings.look.locked')}</p>
      </SettingsCard>
    );
  }

  const own = account ? readOwnAppearance(account.id) : undefined;
  const hasOwn = !!own && typeof own === 'object';
  const appearance = readAppearance(hasOwn ? own : settings.appearance);
  const whose = !account ? 'till' : hasOwn ? 'own' : 'first';

  // The first change of a signed-in account makes the appearance its own.
  const save = (next: Appearance) => {
    if (account) void saveOwnAppearance(account.id, next);
    else void updateSettings({ appearance: next as unknown as Record<string, unknown> });
  };
  const apply = async (preset: Appearance, name: string, title: string) => {
    if (await questions.confirm({ title: t(title, { name }) })) save(readAppearance(preset));
  };
  const share = async () => {
    const name = await questions.text({ title: t('settings.look.shareMine'), placeholder: t('settings.look.presetName'), minLength: 1 });
    if (!name?.trim()) return;
    setPresets(
      await sharePreset({
        id: newId('preset'),
        name,
        authorId: account?.id ?? '',
        authorName: account?.name ?? '',
        createdAt: new Date().toISOString(),
        appearance,
      }),
    );
  };
  const remove = async (p: Preset) => {
    if (await questions.confirm({ title: t('settings.look.deleteAsk', { name: p.name }), destructive: true })) setPresets(await deletePreset(p.id));
  };
  const elements = Object.entries(appearance.elements);

  return (
    <SettingsCard title={t('settings.look.title')} tour="settings-appearance">
      <p className="muted">{whose === 'own' ? t('settings.look.own', { name: account?.name ?? '' }) : t(`settings.look.${whose}`)}</p>
      <Choices
        label={t('settings.look.contrast')}
        value={appearance.contrast}
        options={[
          { value: 'normal', label: t('settings.look.contrast.normal') },
          { value: 'high', label: t('settings.look.contrast.high') },
        ]}
        onChange={(contrast) => save({ ...appearance, contrast })}
      />
      <div className="settings-row">
        <strong>{t('settings.look.largeReading')}</strong>
        <button type="button" onClick={() => void apply(LARGE_READING, t('settings.look.largeReading'), 'settings.look.applyReadyAsk')}>
          {t('settings.look.apply')}
        </button>
      </div>
      <h4>{t('settings.look.shared')}</h4>
      {presets.length === 0 && <p className="muted">{t('settings.look.noShared')}</p>}
      {presets.map((p) => (
        <div key={p.id} className="settings-row">
          <strong>{p.name}</strong>
          <span className="muted">{t('settings.look.by', { name: p.authorName })}</span>
          <button type="button" onClick={() => void apply(p.appearance, p.name, 'settings.look.applyAsk')}>
            {t('settings.look.apply')}
          </button>
          <button type="button" onClick={() => void remove(p)}>
            {t('settings.hw.delete')}
          </button>
        </div>
      ))}
      <button type="button" onClick={() => void share()}>
        {t('settings.look.shareMine')}
      </button>
      <h4>{t('settings.look.elements')}</h4>
      {elements.length === 0 && <p className="muted">{t('settings.look.noChange')}</p>}
      {elements.map(([id, style]) => (
        <div key={id} className="settings-row">
          <span>{id}</span>
          <span className="settings-scope">{t('settings.look.changed')}</span>
          {style.hidden && <span className="settings-scope">{t('settings.look.hidden')}</span>}
        </div>
      ))}
      <div className="settings-row">
        <button type="button" onClick={() => navigate('/register')}>
          {t('settings.look.openTill')}
        </button>
        <button
          type="button"
          onClick={async () => {
            if (await questions.confirm({ title: t('settings.look.resetAsk'), destructive: true })) save(readAppearance({}));
          }}>
          {t('settings.look.resetAll')}
        </button>
      </div>
    </SettingsCard>
  );
}
