// The keyboard contract every modal dialog keeps: it takes the focus when it
// opens (unless a field of its own already took it), Tab and Shift+Tab go
// round its own controls only, a focus that wanders out (a click on the dim
// overlay) comes back, and when it closes the focus goes back to the control
// that opened it, so a keyboard user carries on where they were.
import { useEffect, type RefObject } from 'react';

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), ' +
  'textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function focusables(box: HTMLElement): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => el.getClientRects().length > 0);
}

/** The modal dialogs open on the page, in document order (the last one is on top). */
function openDialogs(): HTMLElement[] {
  return [...document.querySelectorAll<HTMLElement>('[aria-modal="true"]')];
}

/** Whether focus may rest on an element outside the dialog: the notices are not trapped. */
function outsideAllowed(el: Element | null): boolean {
  return !!el && !!el.closest('[data-testid="toast"]');
}

export function useModalFocus(ref: RefObject<HTMLElement>): void {
  useEffect(() => {
    const box = ref.current;
    if (!box) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    if (!box.contains(document.activeElement)) {
      const first = focusables(box)[0];
      if (first) first.focus();
      else {
        if (!box.hasAttribute('tabindex')) box.setAttribute('tabindex', '-1');
        box.focus();
      }
    }
    const onTab = (e: KeyboardEvent) => {
      if (e.key !== 'Tab' || e.defaultPrevented) return;
      const items = focusables(box);
      if (items.length === 0) {
        e.preventDefault();
        return;
      }
      const at = items.indexOf(document.activeElement as HTMLElement);
      if (e.shiftKey && (at <= 0)) {
        e.preventDefault();
        items[items.length - 1].focus();
      } else if (!e.shiftKey && at === items.length - 1) {
        e.preventDefault();
        items[0].focus();
      }
    };
    const onFocusIn = (e: FocusEvent) => {
      const target = e.target as Element | null;
      const dialogs = openDialogs();
      if (dialogs[dialogs.length - 1] !== box || (target && box.contains(target)) || outsideAllowed(target)) return;
      (focusables(box)[0] ?? box).focus();
    };
    // A click on the overlay drops the focus on the page's body: Tab must
    // still start inside the dialog.
    const onDocumentTab = (e: KeyboardEvent) => {
      if (e.key !== 'Tab' || box.contains(document.activeElement)) return;
      const dialogs = openDialogs();
      if (dialogs[dialogs.length - 1] !== box || outsideAllowed(document.activeElement)) return;
      e.preventDefault();
      (focusables(box)[0] ?? box).focus();
    };
    box.addEventListener('keydown', onTab);
    document.addEventListener('focusin', onFocusIn);
    document.addEventListener('keydown', onDocumentTab);
    return () => {
      box.removeEventListener('keydown', onTab);
      document.removeEventListener('focusin', onFocusIn);
      document.removeEventListener('keydown', onDocumentTab);
      // Back to the opener, unless the focus has already gone somewhere on purpose.
      const now = document.activeElement;
      const lost = !now || now === document.body || box.contains(now);
      if (lost && opener && opener.isConnected && opener !== document.body) opener.focus();
    };
  }, [ref]);
}
