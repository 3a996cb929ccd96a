// The one escaping helper for data put into printed HTML.
const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

export function escapeHtml(value: unknown): string {
  const text = value === null || value === undefined ? '' : String(value);
  return text.replace(/[&<>"']/g, (c) => ESCAPES[c]);
}

/**
 * Prints an HTML page through a hidden frame of zero size, removed 60 s later.
 * The frame holds the focus only while it prints: the keys typed next (Escape
 * on the dialog that asked for the print) belong to the page again.
 */
export function printHtml(html: string): void {
  const frame = document.createElement('iframe');
  frame.setAttribute('aria-hidden', 'true');
  frame.tabIndex = -1;
  Object.assign(frame.style, { position: 'fixed', width: '0', height: '0', border: '0', right: '0', bottom: '0' });
  const before = document.activeElement;
  frame.onload = () => {
    try {
      frame.contentWindow?.focus();
      frame.contentWindow?.print();
    } finally {
      giveFocusBack(frame, before);
      setTimeout(() => frame.remove(), 60_000);
    }
  };
  frame.srcdoc = html;
  document.body.appendChild(frame);
}

function giveFocusBack(frame: HTMLIFrameElement, before: Element | null): void {
  if (document.activeElement !== frame) return;
  window.focus();
  frame.blur();
  if (before instanceof HTMLElement && before !== document.body && before.isConnected) before.focus({ preventScroll: true });
}
