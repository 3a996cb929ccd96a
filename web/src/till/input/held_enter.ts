// Enter pressed on a name before the catalogue has come: kept, and acted on
// once the catalogue is there, for the text it was pressed on only (typed
// over or cleared with Escape since, the Enter no longer stands).
import { useEffect, useState } from 'react';
import { catalogueArrived } from '../../products/use_catalogue';

/**
 * `hold()` keeps an Enter on `text`; when `arrivals` changes with the
 * catalogue there, `act` runs if the text is still the one it was pressed on.
 * `held` says whether such an Enter waits; `drop()` lets it go (typing does).
 */
export function useHeldEnter(text: string, act: () => void, arrivals: unknown): { held: boolean; hold: () => void; drop: () => void } {
  const [heldOn, setHeldOn] = useState<string | null>(null);
  const held = heldOn !== null && heldOn === text.trim();
  useEffect(() => {
    if (heldOn === null || !catalogueArrived()) return;
    setHeldOn(null);
    if (held) act();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [heldOn, arrivals]);
  return { held, hold: () => setHeldOn(text.trim()), drop: () => setHeldOn(null) };
}
