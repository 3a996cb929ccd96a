// The link as the screens follow it: the stored record, read again whenever
// the sync layer or another window changes it, and the link's health. Screens
// take both from here, never from the app's root, so that no screen module
// leads back to the module that loads the screens.
import { useEffect, useState } from 'react';
import { PURCHASE_OUTBOX_EVENT, SYNC_CHANGED_EVENT, linkHealth, readLink, type LinkState, type PcLink } from './link';

/** The link as stored, read again whenever the sync layer changes it. */
export function useLink(): PcLink | undefined {
  const [link, setLink] = useState(readLink);
  useEffect(() => {
    const again = () => setLink(readLink());
    window.addEventListener(PURCHASE_OUTBOX_EVENT, again);
    window.addEventListener(SYNC_CHANGED_EVENT, again);
    window.addEventListener('storage', again);
    return () => {
      window.removeEventListener(PURCHASE_OUTBOX_EVENT, again);
      window.removeEventListener(SYNC_CHANGED_EVENT, again);
      window.removeEventListener('storage', again);
    };
  }, []);
  return link;
}

/** The link's health as it changes. */
export function useLinkState(): LinkState {
  const [state, setState] = useState(linkHealth.current);
  useEffect(() => linkHealth.subscribe(setState), []);
  return state;
}
