// How any open dialog is dismissed, whatever holds the focus: Escape closes
// the topmost one, and a tap on the dim overlay around it closes it too,
// unless something was typed in it (a tap beside a half-filled form must not
// lose it). A dialog frame registers its close; a dialog drawn by hand marks
// its close button with `data-dialog-close`.

const closers = new WeakMap<HTMLElement, () => void>();
const DIRTY = 'data-dialog-dirty';
const DIALOGS = '[role="dialog"][aria-modal="true"], [role="dialog"][data-dialog], [role="alertdialog"][aria-modal="true"]';

export function registerDialogClose(box: HTMLElement, close: () => void): () => void {
  closers.set(box, close);
  return () => {
    if (closers.get(box) === close) closers.delete(box);
  };
}

function shown(el: HTMLElement): boolean {
  return el.getClientRects().length > 0;
}

/** The dialogs open on the page, topmost last (a dialog opened from another is drawn after it). */
export function openDialogs(root: ParentNode = document): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(DIALOGS)].filter(shown);
}

/** The way to close `box`, when it has one. */
export function closerOf(box: HTMLElement): (() => void) | null {
  const registered = closers.get(box);
  if (registered) return registered;
  const own = [...box.querySelectorAll<HTMLElement>('[data-dialog-close]')].find(
    (b) => shown(b) && b.closest(DIALOGS) === box && !(b as HTMLButtonElement).disabled,
  );
  return own ? () => own.click() : null;
}

/** Whether the user typed or chose something in `box` since it opened. */
export function edited(box: HTMLElement): boolean {
  return box.hasAttribute(DIRTY);
}

/** The dialog that a tap on `overlay` itself (not on its content) would leave: the one it holds. */
function dialogOfOverlay(overlay: HTMLElement): HTMLElement | null {
  for (const child of overlay.children) {
    if (child instanceof HTMLElement && child.matches(DIALOGS)) return child;
  }
  return null;
}

/**
 * Installs the listeners on `win`; returns their removal. The topmost dialog
 * is noted before the page's own handlers run: a dialog that closed itself on
 * the same key or tap is not followed by the one under it.
 */
export function installDialogDismiss(win: Window = window): () => void {
  const doc = win.document;
  let escapeTarget: HTMLElement | null = null;
  let tapTarget: HTMLElement | null = null;

  const onKeyCapture = (e: KeyboardEvent) => {
    escapeTarget = e.key === 'Escape' ? (openDialogs(doc).at(-1) ?? null) : null;
  };
  const onKey = (e: KeyboardEvent) => {
    const box = escapeTarget;
    escapeTarget = null;
    if (e.key !== 'Escape' || e.defaultPrevented || !box || !box.isConnected || openDialogs(doc).at(-1) !== box) return;
    const close = closerOf(box);
    if (!close) return;
    e.preventDefault();
    close();
  };
  const onDownCapture = (e: MouseEvent) => {
    const target = e.target;
    tapTarget = null;
    if (!(target instanceof HTMLElement) || !target.classList.contains('overlay')) return;
    const box = dialogOfOverlay(target);
    if (box && openDialogs(doc).at(-1) === box) tapTarget = box;
  };
  const onDown = (e: MouseEvent) => {
    const box = tapTarget;
    tapTarget = null;
    if (!box || !box.isConnected || e.defaultPrevented || e.button !== 0 || edited(box)) return;
    closerOf(box)?.();
  };
  const onInput = (e: Event) => {
    const target = e.target;
    if (!(target instanceof HTMLElement)) return;
    target.closest<HTMLElement>(DIALOGS)?.setAttribute(DIRTY, '');
  };
  win.addEventListener('keydown', onKeyCapture, true);
  win.addEventListener('keydown', onKey);
  win.addEventListener('mousedown', onDownCapture, true);
  win.addEventListener('mousedown', onDown);
  doc.addEventListener('input', onInput, true);
  doc.addEventListener('change', onInput, true);
  return () => {
    win.removeEventListener('keydown', onKeyCapture, true);
    win.removeEventListener('keydown', onKey);
    win.removeEventListener('mousedown', onDownCapture, true);
    win.removeEventListener('mousedown', onDown);
    doc.removeEventListener('input', onInput, true);
    doc.removeEventListener('change', onInput, true);
  };
}
