// "/settings": the list of sections on one side, the open section on the
// other. The query parameter "section" chooses the open one.
import { lazy, Suspense, useEffect, useMemo, useRef, useState, type ComponentType } from 'react';
import { useLocation, useNavigate, useSearchParams } from 'react-router-dom';
import { hasDesktopRuntime } from '../data/commands';
import { useT } from '../i18n/LanguageProvider';
import { Loading } from '../shell/Guards';
import { useRegisterBinding } from '../shell/RegisterBindingProvider';
import { useUserStore } from '../signin/UserStoreProvider';
import { SectionFrame } from './SectionFrame';
import { SECTIONS, openingSection, visibleSections, type SectionId } from './sections';
import { SystemSection } from './system/SystemSection';
import { UpdatesSection } from './updates/UpdatesSection';
import './settings.css';

const lazySection = (load: () => Promise<{ default: ComponentType }>) => lazy(load);

const CONTENT: Record<SectionId, ComponentType> = {
  preferences: lazySection(() => import('./preferences/PreferencesSection')),
  interface: lazySection(() => import('./interface/InterfaceSection')),
  till: lazySection(() => import('./till/TillSection')),
  commands: lazySection(() => import('./commands/CommandsSection')),
  hardware: lazySection(() => import('./hardware/HardwareSection')),
  documents: lazySection(() => import('./documents/DocumentsSection')),
  reading: lazySection(() => import('./reading/ReadingSection')),
  system: SystemSection,
  updates: UpdatesSection,
};

function onPhoneBuild(): boolean {
  return typeof navigator !== 'undefined' && /Android/i.test(navigator.userAgent);
}

export default function SettingsScreen() {
  const { t, dir } = useT();
  const navigate = useNavigate();
  const location = useLocation();
  const [params] = useSearchParams();
  const store = useUserStore();
  const { binding } = useRegisterBinding();
  const account = store.currentUser;
  const visible = useMemo(
    () =>
      visibleSections({
        signedIn: !!account,
        openMode: store.isOpenMode,
        desktopRuntime: hasDesktopRuntime() && !onPhoneBuild(),
        manager: account?.role === 'manager',
      }),
    [account, store.isOpenMode],
  );
  const query = params.get('section');
  const [open, setOpen] = useState<SectionId>(() => openingSection(query, visible, !!binding));
  // A later link with another section (the update notice) opens it.
  useEffect(() => {
    if (query) setOpen(openingSection(query, visible, !!binding));
  }, [query]); // eslint-disable-line react-hooks/exhaustive-deps
  const current = visible.includes(open) ? open : openingSection(null, visible, !!binding);
  const content = useRef<HTMLDivElement>(null);
  const choose = (id: SectionId) => {
    setOpen(id);
    content.current?.scrollTo?.({ top: 0 });
  };
  const from = (location.state as { from?: unknown } | null)?.from;
  const Content = CONTENT[current];

  return (
    <div className="settings-screen" dir={dir} data-screen="settings">
      <header className="settings-head">
        <button type="button" className="settings-back" onClick={() => navigate(typeof from === 'string' ? from : '/')}>
          {dir === 'rtl' ? '→' : '←'} {t('settings.back')}
        </button>
        <div className="settings-head-title">
          <h1>{t('settings.title')}</h1>
          <p className="muted" data-testid="settings-register">
            {binding?.name ?? t('settings.general')}
          </p>
        </div>
        {account && <span className="settings-account">{account.name}</span>}
      </header>
      <div className="settings-body">
        <nav className="settings-nav" aria-label={t('settings.sections')}>
          {SECTIONS.filter((s) => visible.includes(s.id)).map((s) => (
            <button
              key={s.id}
              type="button"
              data-section-link={s.id}
              aria-current={s.id === current ? 'page' : undefined}
              className={s.id === current ? 'active' : ''}
              onClick={() => choose(s.id)}>
              <span>{t(`settings.section.${s.id}`)}</span>
              {s.id === 'till' && !binding && (
                <span className="settings-warning" title={t('settings.bindingNeeded')}>
                  ⚠ {t('settings.bindingNeeded')}
                </span>
              )}
            </button>
          ))}
        </nav>
        <div className="settings-content" ref={content}>
          <SectionFrame id={current}>
            <Suspense fallback={<Loading />}>
              <Content />
            </Suspense>
          </SectionFrame>
        </div>
      </div>
    </div>
  );
}
