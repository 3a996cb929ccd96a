// "Mes préférences": what the signed-in account keeps for itself (start
// screen, language, display size, entry order and what it personalised),
// and for a manager the shop's policy over those choices.
import { useEffect, useState } from 'react';
import { sendPageEvent, PAGE_EVENTS } from '../../data/page_events';
import { AREAS, followsShop, type Area, type PrefDoc, type PreferencePolicy } from '../../data/preferences';
import { failureMessage } from '../../data/refusal';
import { entryRouteStore, policyStore, preferences, readSettingsDoc } from '../../data/runtime';
import { callCore } from '../../data/commands';
import { readJson, writeKey } from '../../data/storage';
import { readWindowKey } from '../../data/window_label';
import { normalizeViews, ownViewsKey } from '../../products/saved_views';
import { useT } from '../../i18n/LanguageProvider';
import { ENTRY_FIELDS, ENTRY_MODELS, OWN_ENTRY_ORDER, modelOf, readEntryOrder, toggleField, type EntryField, type EntryModel } from '../../products/form/entry_order';
import { LABEL_KEYS } from '../../products/form/EntryOrderPanel';
import { SECTIONS, sectionAllowed, type Viewer } from '../../shell/guards';
import { useQuestions } from '../../shell/QuestionDialog';
import { useToast } from '../../shell/Toasts';
import { ZOOM_MAX, ZOOM_MIN, currentZoom } from '../../shell/zoom';
import { useUserStore } from '../../signin/UserStoreProvider';
import { SettingsCard } from '../SectionFrame';
import { Message } from '../controls';
import { OWN_APPEARANCE_PREFIX, readAppearance } from '../interface/appearance_rules';
import { saveOwnAppearance } from '../interface/appearance_store';
import { SHOP_AREAS, copyAreas, personalised } from './pref_rules';

const LANGS = [
  { value: 'fr', label: 'Français' },
  { value: 'ar', label: 'العربية' },
  { value: 'en', label: 'English' },
];

/** An account's own saved views of the article list: the local copy and the shop settings. */
function writeOwnViews(accountId: string, views: unknown[]): Promise<unknown> {
  writeKey(ownViewsKey(accountId), JSON.stringify(views));
  return callCore('settings_save', { key: ownViewsKey(accountId), value: views });
}

/** Re-renders on every change of the account's preferences or of the shop's policy. */
function usePreferencesTick(): number {
  const [tick, setTick] = useState(0);
  useEffect(() => {
    const again = () => setTick((n) => n + 1);
    const stops = [preferences.subscribe(again)];
    window.addEventListener(PAGE_EVENTS.shopSettingUpdated, again);
    window.addEventListener(PAGE_EVENTS.entryRouteUpdated, again);
    return () => {
      stops.forEach((s) => s());
      window.removeEventListener(PAGE_EVENTS.shopSettingUpdated, again);
      window.removeEventListener(PAGE_EVENTS.entryRouteUpdated, again);
    };
  }, []);
  return tick;
}

function Locked() {
  const { t } = useT();
  return <span className="settings-scope">{t('settings.pref.locked')}</span>;
}

function EntryOrder({ locked }: { locked: boolean }) {
  const { t } = useT();
  const own = preferences.read(...OWN_ENTRY_ORDER);
  const mine = own !== undefined;
  const order = mine ? readEntryOrder(own) : entryRouteStore.value;
  const model = modelOf(order);
  const set = (next: EntryField[]) => preferences.write(...OWN_ENTRY_ORDER, next);
  return (
    <SettingsCard title={t('settings.pref.entryOrder')}>
      <p className="muted">
        {mine ? t('settings.pref.source.own') : t('settings.pref.source.shop')} {locked && <Locked />}
      </p>
      <div className="settings-row">
        {(Object.keys(ENTRY_MODELS) as EntryModel[]).map((m) => (
          <button key={m} type="button" disabled={locked} className={`settings-choice${model === m ? ' chosen' : ''}`} onClick={() => set([...ENTRY_MODELS[m]])}>
            {t(`settings.pref.model.${m}`)}
          </button>
        ))}
        {mine && (
          <button type="button" disabled={locked} onClick={() => preferences.write(...OWN_ENTRY_ORDER, undefined)}>
            {t('settings.pref.backToShop')}
          </button>
        )}
      </div>
      <div className="settings-row" data-testid="entry-fields">
        {ENTRY_FIELDS.map((f) => {
          const at = order.indexOf(f);
          return (
            <button key={f} type="button" disabled={locked} className={`settings-choice${at >= 0 ? ' chosen' : ''}`} onClick={() => set(toggleField(order, f))}>
              {at >= 0 ? `${at + 1}. ` : ''}
              {t(f === 'wholesaleMin' ? 'settings.pref.wholesaleMin' : LABEL_KEYS[f])}
            </button>
          );
        })}
      </div>
    </SettingsCard>
  );
}

function Policy({ policy }: { policy: PreferencePolicy }) {
  const { t } = useT();
  const store = useUserStore();
  const [error, setError] = useState<string | null>(null);
  const save = async (next: PreferencePolicy) => {
    try {
      await policyStore.save(next);
      setError(null);
    } catch (e) {
      setError(t('settings.pref.notSaved', { error: failureMessage(e) }));
    }
  };
  const others = store.profiles.filter((p) => p.role !== 'manager' && p.active !== false);
  return (
    <>
      <SettingsCard title={t('settings.pref.whoMay')}>
        {(['nobody', 'everyone', 'chosen'] as const).map((lock) => (
          <button
            key={lock}
            type="button"
            role="radio"
            aria-checked={policy.lock === lock}
            className={`settings-choice${policy.lock === lock ? ' chosen' : ''}`}
            style={{ marginInlineEnd: 6 }}
            onClick={() => void save({ ...policy, lock })}>
            <strong>{t(`settings.pref.lock.${lock}`)}</strong> <span className="muted">{t(`settings.pref.lock.${lock}.text`)}</span>
          </button>
        ))}
        {policy.lock === 'chosen' &&
          others.map((p) => (
            <label key={p.id} className="settings-row">
              <input
                type="checkbox"
                checked={policy.people.includes(p.id)}
                onChange={(e) =>
                  void save({ ...policy, people: e.target.checked ? [...policy.people, p.id] : policy.people.filter((x) => x !== p.id) })
                }
              />
              {p.name}
            </label>
          ))}
        {policy.lock !== 'nobody' && (
          <>
            <div className="settings-grid">
              {AREAS.map((a) => (
                <label key={a} className="settings-row">
                  <input
                    type="checkbox"
                    checked={policy.areas.includes(a)}
                    onChange={(e) =>
                      void save({ ...policy, areas: e.target.checked ? [...policy.areas, a] : policy.areas.filter((x) => x !== a) })
                    }
                  />
                  {t(`settings.pref.area.${a}`)}
                </label>
              ))}
            </div>
            <p className="muted">{t('settings.pref.managersNeverLocked')}</p>
          </>
        )}
        {error && <Message title={error} bad />}
      </SettingsCard>
      <SettingsCard title={t('settings.pref.shopStart')}>
        <p className="muted">{t('settings.pref.shopStartText')}</p>
        <StartSelect value={policy.startScreen} onChange={(v) => void save({ ...policy, startScreen: v ?? 'default' })} shop />
      </SettingsCard>
    </>
  );
}

function StartSelect({ value, onChange, shop, disabled, first }: { value: string | undefined; onChange: (v: string | undefined) => void; shop?: boolean; disabled?: boolean; first?: string }) {
  const { t } = useT();
  const store = useUserStore();
  const viewer: Viewer = { openMode: store.isOpenMode, account: store.currentUser };
  const paths = SECTIONS.filter((s) => s.id !== 'settings' && (shop || sectionAllowed(viewer, s)));
  return (
    <select aria-label={t('settings.pref.startScreen')} value={value ?? ''} disabled={disabled} onChange={(e) => onChange(e.target.value === '' ? undefined : e.target.value)}>
      {first !== undefined && <option value="">{first}</option>}
      {shop && <option value="default">{t('settings.pref.byRole')}</option>}
      <option value="last">{t('settings.pref.whereILeft')}</option>
      {paths.map((s) => (
        <option key={s.path} value={s.path}>
          {t(s.label)}
        </option>
      ))}
    </select>
  );
}

function Share({ policy }: { policy: PreferencePolicy }) {
  const { t } = useT();
  const toast = useToast();
  const store = useUserStore();
  const me = store.currentUser;
  const [areas, setAreas] = useState<Area[]>(['columns', 'dashboard', 'entryRoute']);
  const [people, setPeople] = useState<string[]>([]);
  const others = store.profiles.filter((p) => p.id !== me?.id && p.active !== false);
  const shareable: Area[] = ['columns', 'dashboard', 'views', 'entryRoute', 'startScreen', 'display', 'appearance'];
  if (!me) return null;
  const copy = async () => {
    try {
      const mine = await preferences.documentOf(me.id);
      for (const id of people) await preferences.writeDocumentOf(id, copyAreas(mine, await preferences.documentOf(id), areas));
      if (areas.includes('views')) {
        const views = normalizeViews(readJson(ownViewsKey(me.id)));
        for (const id of people) await writeOwnViews(id, views);
      }
      if (areas.includes('appearance')) {
        const own = readJson(OWN_APPEARANCE_PREFIX + me.id);
        if (own && typeof own === 'object') for (const id of people) await saveOwnAppearance(id, readAppearance(own));
      }
      toast({ title: t('settings.pref.copied', { count: people.length }) });
    } catch (e) {
      toast({ title: t('settings.actionImpossible'), description: failureMessage(e), variant: 'destructive' });
    }
  };
  const forShop = async () => {
    try {
      const mine = await preferences.documentOf(me.id);
      if (mine.productForm?.entryRoute !== undefined) await entryRouteStore.save(readEntryOrder(mine.productForm.entryRoute));
      if (mine.me?.startScreen !== undefined) await policyStore.save({ ...policy, startScreen: String(mine.me.startScreen) });
      toast({ title: t('settings.pref.nowShop') });
    } catch (e) {
      toast({ title: t('settings.actionImpossible'), description: failureMessage(e), variant: 'destructive' });
    }
  };
  return (
    <SettingsCard title={t('settings.pref.share')}>
      <div className="settings-grid">
        {shareable.map((a) => (
          <label key={a} className="settings-row">
            <input type="checkbox" checked={areas.includes(a)} onChange={(e) => setAreas(e.target.checked ? [...areas, a] : areas.filter((x) => x !== a))} />
            {t(`settings.pref.area.${a}`)}
          </label>
        ))}
      </div>
      <div className="settings-grid">
        {others.map((p) => (
          <label key={p.id} className="settings-row">
            <input type="checkbox" checked={people.includes(p.id)} onChange={(e) => setPeople(e.target.checked ? [...people, p.id] : people.filter((x) => x !== p.id))} />
            {p.name}
          </label>
        ))}
      </div>
      <div className="settings-row">
        <button type="button" disabled={people.length === 0 || areas.length === 0} onClick={() => void copy()}>
          {t('settings.pref.copyTo', { count: people.length })}
        </button>
        <button type="button" onClick={() => void forShop()}>
          {t('settings.pref.forShop')}
        </button>
      </div>
      <p className="muted">{t('settings.pref.forShopText', { areas: SHOP_AREAS.map((a) => t(`settings.pref.area.${a}`)).join(', ') })}</p>
    </SettingsCard>
  );
}

function PersonReset() {
  const { t } = useT();
  const toast = useToast();
  const questions = useQuestions();
  const store = useUserStore();
  const [id, setId] = useState('');
  const [summary, setSummary] = useState<string[] | null>(null);
  const person = store.profiles.find((p) => p.id === id);
  useEffect(() => {
    if (!id) return setSummary(null);
    void preferences.documentOf(id).then((doc) => setSummary(Object.keys(doc).filter((s) => s !== 'guide' && (s !== 'me' || Object.keys(doc.me).some((k) => k !== 'lastPath')))));
  }, [id]);
  const reset = async () => {
    if (!person || !(await questions.confirm({ title: t('settings.pref.resetAsk', { name: person.name }), destructive: true }))) return;
    try {
      await preferences.writeDocumentOf(person.id, {});
      await saveOwnAppearance(person.id, null);
      await writeOwnViews(person.id, []);
      setSummary([]);
      toast({ title: t('settings.pref.resetDone', { name: person.name }) });
    } catch (e) {
      toast({ title: t('settings.actionImpossible'), description: failureMessage(e), variant: 'destructive' });
    }
  };
  return (
    <SettingsCard title={t('settings.pref.person')}>
      <select aria-label={t('settings.pref.person')} value={id} onChange={(e) => setId(e.target.value)}>
        <option value="">—</option>
        {store.profiles.map((p) => (
          <option key={p.id} value={p.id}>
            {p.name}
          </option>
        ))}
      </select>
      {summary && (summary.length === 0 ? <p>{t('settings.pref.nothing')}</p> : <p className="muted">{summary.join(', ')}</p>)}
      {person && (
        <button type="button" onClick={() => void reset()}>
          {t('settings.pref.reset')}
        </button>
      )}
    </SettingsCard>
  );
}

export default function PreferencesSection() {
  const { t } = useT();
  const questions = useQuestions();
  const tick = usePreferencesTick();
  const store = useUserStore();
  const account = store.currentUser;
  const [doc, setDoc] = useState<PrefDoc>({});
  useEffect(() => {
    if (account) void preferences.documentOf(account.id).then(setDoc, () => setDoc({}));
  }, [account, tick]);
  const policy = policyStore.value;
  const manager = account?.role === 'manager';
  const lockedArea = (scope: string, key: string) => followsShop(account, policy, scope, key);
  const [, refresh] = useState(0);
  if (!account) return null;

  const tillLanguage = readSettingsDoc().language;
  const tillLanguageLabel = LANGS.find((l) => l.value === tillLanguage)?.label ?? 'Français';
  const windowZoom = currentZoom(undefined, readWindowKey('kr-display-zoom'));
  const shopStart = policy.startScreen;
  const shopStartLabel =
    shopStart === 'last' ? t('settings.pref.whereILeft') : shopStart === 'default' ? t('settings.pref.byRole') : t(SECTIONS.find((s) => s.path === shopStart)?.label ?? 'settings.pref.byRole');
  const counts = personalised(doc);
  const ownViews = normalizeViews(readJson(ownViewsKey(account.id)));
  const own = (scope: string, key: string) => preferences.read(scope, key) !== undefined;
  const ownAppearance = readJson(OWN_APPEARANCE_PREFIX + account.id) !== undefined;
  const source = (scope: string, key: string) =>
    lockedArea(scope, key) ? <Locked /> : own(scope, key) ? t('settings.pref.source.own') : t('settings.pref.source.shopOrDefault');

  const forgetRemembered = async () => {
    const all = await preferences.documentOf(account.id);
    const count = personalised(all).rememberedScreens;
    if (count === 0) return;
    const next = copyAreas({}, all, ['remember']);
    await preferences.writeDocumentOf(account.id, next);
  };

  return (
    <>
      <SettingsCard title={t('settings.pref.atSignIn')}>
        <div className="settings-row">
          <label>{t('settings.pref.startScreen')}</label>
          <StartSelect
            value={preferences.read('me', 'startScreen') as string | undefined}
            first={t('settings.pref.shopChoice', { choice: shopStartLabel })}
            disabled={lockedArea('me', 'startScreen')}
            onChange={(v) => preferences.write('me', 'startScreen', v)}
          />
          {lockedArea('me', 'startScreen') && <Locked />}
        </div>
        <div className="settings-row">
          <label htmlFor="pref-language">{t('settings.iface.language')}</label>
          <select
            id="pref-language"
            value={(preferences.read('me', 'language') as string | undefined) ?? ''}
            disabled={lockedArea('me', 'language')}
            onChange={(e) => preferences.write('me', 'language', e.target.value === '' ? undefined : e.target.value)}>
            <option value="">{t('settings.pref.tillChoice', { choice: tillLanguageLabel })}</option>
            {LANGS.map((l) => (
              <option key={l.value} value={l.value}>
                {l.label}
              </option>
            ))}
          </select>
          {lockedArea('me', 'language') && <Locked />}
        </div>
        <div className="settings-row">
          <label htmlFor="pref-zoom">{t('settings.pref.displaySize')}</label>
          <select
            id="pref-zoom"
            value={String(preferences.read('me', 'zoom') ?? '')}
            disabled={lockedArea('me', 'zoom')}
            onChange={(e) => {
              preferences.write('me', 'zoom', e.target.value === '' ? undefined : Number(e.target.value));
              sendPageEvent(PAGE_EVENTS.displayZoomChanged);
            }}>
            <option value="">{t('settings.pref.tillChoice', { choice: `${windowZoom} %` })}</option>
            {Array.from({ length: (ZOOM_MAX - ZOOM_MIN) / 10 + 1 }, (_, i) => ZOOM_MIN + i * 10).map((z) => (
              <option key={z} value={z}>
                {z} %
              </option>
            ))}
          </select>
          {lockedArea('me', 'zoom') && <Locked />}
        </div>
      </SettingsCard>

      <SettingsCard title={t('settings.pref.customised')}>
        <div className="settings-row">
          <span style={{ minWidth: 220 }}>{t('settings.pref.area.columns')}</span>
          <span className="muted">{source('productList', 'columns')}</span>
          {own('productList', 'columns') && !lockedArea('productList', 'columns') && (
            <button type="button" onClick={() => preferences.write('productList', 'columns', undefined)}>
              {t('settings.pref.backToShop')}
            </button>
          )}
        </div>
        {counts.listColumns > 0 && (
          <div className="settings-row">
            <span style={{ minWidth: 220 }}>{t('settings.pref.otherColumns')}</span>
            <span className="muted">{t('settings.pref.source.own')}</span>
            <button type="button" onClick={() => Object.keys(doc.listColumns ?? {}).forEach((k) => preferences.write('listColumns', k, undefined))}>
              {t('settings.pref.resetAllColumns')}
            </button>
          </div>
        )}
        <div className="settings-row">
          <span style={{ minWidth: 220 }}>{t('settings.pref.area.dashboard')}</span>
          <span className="muted">
            {counts.dashboardCards !== null && !lockedArea('dashboard', 'layout') ? t('settings.pref.dashboardCards', { count: counts.dashboardCards }) : source('dashboard', 'layout')}
          </span>
          {own('dashboard', 'layout') && !lockedArea('dashboard', 'layout') && (
            <button type="button" onClick={() => preferences.write('dashboard', 'layout', undefined)}>
              {t('settings.pref.backToShop')}
            </button>
          )}
        </div>
        {ownViews.length > 0 && (
          <div className="settings-row">
            <span style={{ minWidth: 220 }}>{t('settings.pref.area.views')}</span>
            <span className="muted">{t('settings.pref.viewsCount', { count: ownViews.length })}</span>
            <button
              type="button"
              onClick={async () => {
                if (!(await questions.confirm({ title: t('settings.pref.deleteViewsAsk', { count: ownViews.length }), destructive: true }))) return;
                await writeOwnViews(account.id, []).catch(() => undefined);
                refresh((n) => n + 1);
              }}>
              {t('settings.pref.deleteViews')}
            </button>
          </div>
        )}
        <div className="settings-row">
          <span style={{ minWidth: 220 }}>{t('settings.pref.area.remember')}</span>
          <span className="muted">{t('settings.pref.remembered', { count: counts.rememberedScreens })}</span>
          <button
            disabled={counts.rememberedScreens === 0}
            type="button"
            onClick={async () => {
              if (await questions.confirm({ title: t('settings.pref.forgetAll') })) await forgetRemembered();
              refresh((n) => n + 1);
            }}>
            {t('settings.pref.forgetAll')}
          </button>
        </div>
        <div className="settings-row">
          <span style={{ minWidth: 220 }}>{t('settings.pref.area.appearance')}</span>
          <span className="muted">{ownAppearance ? t('settings.pref.source.own') : t('settings.pref.source.till')}</span>
          {ownAppearance && (
            <button
              type="button"
              onClick={() => {
                void saveOwnAppearance(account.id, null);
                refresh((n) => n + 1);
              }}>
              {t('settings.pref.backToTill')}
            </button>
          )}
        </div>
      </SettingsCard>

      <EntryOrder locked={lockedArea(...OWN_ENTRY_ORDER)} />

      {manager ? (
        <>
          <Policy policy={policy} />
          <Share policy={policy} />
          <PersonReset />
        </>
      ) : (
        <p className="muted">{t('settings.pref.cashierNote')}</p>
      )}
    </>
  );
}
