// The way into the guided tours: launchers only send "kr:guide", which the
// tour overlay answers by opening its hub. The overlay shows a floating
// button of its own only while no launcher is on screen, so launchers count
// themselves here while they are mounted.
import { sendPageEvent, onPageEvent } from '../../data/page_events';

export const GUIDE_EVENT = 'kr:guide';

/** Asks the tour overlay to open its hub. */
export const openGuide = (): void => sendPageEvent(GUIDE_EVENT);

/** Listens to the launchers (the tour overlay does). */
export const onGuideRequested = (cb: () => void): (() => void) => onPageEvent(GUIDE_EVENT, () => cb());

let mounted = 0;
const watchers = new Set<() => void>();

/** Counts one launcher on screen; answers the function that removes it again. */
export function countLauncher(): () => void {
  mounted += 1;
  watchers.forEach((w) => w());
  let counted = true;
  return () => {
    if (!counted) return;
    counted = false;
    mounted -= 1;
    watchers.forEach((w) => w());
  };
}

/** How many launchers are on screen now. */
export const mountedLaunchers = (): number => mounted;

/** Calls `cb` whenever that number changes. */
export function watchLaunchers(cb: () => void): () => void {
  watchers.add(cb);
  return () => watchers.delete(cb);
}
