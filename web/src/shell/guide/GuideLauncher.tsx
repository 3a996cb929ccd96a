// The two launchers of the guided tours: the square one of the management
// dock and the compact one of the till's control strip.
import { useEffect, useSyncExternalStore } from 'react';
import { useT } from '../../i18n/LanguageProvider';
import { countLauncher, mountedLaunchers, openGuide, watchLaunchers } from './guide_launchers';

/** The map symbol of the guide's launchers, hub and floating button. */
export function MapSymbol({ size }: { size: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2"
      strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d="M3 6l6-3 6 3 6-3v15l-6 3-6-3-6 3z" />
      <path d="M9 3v15M15 6v15" />
    </svg>
  );
}

function useLauncherLabel(): string {
  const { t } = useT();
  return `${t('dock.guide')} (${t('guide.hotkey')})`;
}

/** Counts this launcher while it is on screen. */
function useCounted(): void {
  useEffect(() => countLauncher(), []);
}

/** The dock's launcher: a 48 × 48 rounded square with the map symbol. */
export function DockGuideLauncher() {
  useCounted();
  const label = useLauncherLabel();
  return (
    <button type="button" className="guide-launcher" aria-label={label} title={label} data-testid="guide-launcher"
      onClick={openGuide}>
      <MapSymbol size={22} />
    </button>
  );
}

/** The compact launcher: the symbol alone at 14 px, styled by its host. */
export function CompactGuideLauncher({ className }: { className?: string }) {
  useCounted();
  const label = useLauncherLabel();
  return (
    <button type="button" className={className} aria-label={label} title={label} onClick={openGuide}>
      <MapSymbol size={14} />
    </button>
  );
}

/** The number of launchers on screen (the overlay hides its floating button while it is above 0). */
export function useMountedLaunchers(): number {
  return useSyncExternalStore(watchLaunchers, mountedLaunchers, mountedLaunchers);
}
