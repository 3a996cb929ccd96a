// Route guards: wait for what they judge, then show the screen or send the
// user to "/" without a message.
import type { ReactNode } from 'react';
import { Navigate, useLocation } from 'react-router-dom';
import { useT } from '../i18n/LanguageProvider';
import { useUserStore } from '../signin/UserStoreProvider';
import type { Viewer } from './guards';
import { useStoreProfile } from './StoreProfileProvider';

export function Loading() {
  const { t } = useT();
  return (
    <div className="fullscreen-centre" data-testid="loading">
      {t('common.loading')}
    </div>
  );
}

export function useViewer(): Viewer & { hydrated: boolean } {
  const store = useUserStore();
  return { openMode: store.isOpenMode, account: store.currentUser, hydrated: store.isHydrated };
}

export function ProfileGuard({ children }: { children: ReactNode }) {
  const { loading } = useStoreProfile();
  return loading ? <Loading /> : <>{children}</>;
}

export function RuleGuard({ rule, children }: { rule: (v: Viewer, path: string) => boolean; children: ReactNode }) {
  const viewer = useViewer();
  const { pathname } = useLocation();
  if (!viewer.hydrated) return <Loading />;
  if (!rule(viewer, pathname)) return <Navigate to="/" replace />;
  return <>{children}</>;
}
