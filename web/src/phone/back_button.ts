// The phone's back button: the phone's shell calls window.__krHandleBack()
// and leaves the app when it answers false. An open scan closes first, then
// the sheet on top; at the first entry of the history there is nothing to go
// back to, else the history goes back one entry.

export interface BackPlace {
  /** Closes an open scan; false when none is open. */
  closeScan(): boolean;
  /** Closes the sheet on top; false when none is open. */
  closeTopSheet(): boolean;
  /** The router's index of the current history entry (0 for the first). */
  historyIndex(): number;
  goBack(): void;
}

export function handleBack(place: BackPlace): boolean {
  if (place.closeScan()) return true;
  if (place.closeTopSheet()) return true;
  if (place.historyIndex() <= 0) return false;
  place.goBack();
  return true;
}

// Every sheet and the scan are dialogs that Escape closes: the one drawn last
// is on top.
function closeLast(doc: Document, selector: string): boolean {
  const open = doc.querySelectorAll<HTMLElement>(selector);
  const top = open[open.length - 1];
  if (!top) return false;
  top.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
  return true;
}

export function pageBackPlace(win: Window = window): BackPlace {
  return {
    closeScan: () => closeLast(win.document, '[role="dialog"][data-testid="scan-sheet"]'),
    closeTopSheet: () => closeLast(win.document, '[role="dialog"]'),
    historyIndex: () => (win.history.state as { idx?: number } | null)?.idx ?? 0,
    goBack: () => win.history.back(),
  };
}

declare global {
  interface Window {
    __krHandleBack?: () => boolean;
  }
}

/** Answers the shell's back button for as long as the phone face is shown. */
export function installBackButton(win: Window = window): () => void {
  const handler = () => handleBack(pageBackPlace(win));
  win.__krHandleBack = handler;
  return () => {
    if (win.__krHandleBack === handler) delete win.__krHandleBack;
  };
}
