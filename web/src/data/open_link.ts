// Opens a link through the desktop shell's opener (its allowed schemes and
// patterns are the shell's to check); when that fails, in a new browsing context.
export async function openLink(url: string): Promise<void> {
  const channel = typeof window !== 'undefined' ? window.__KR_IPC__ : undefined;
  if (channel) {
    try {
      await channel.invoke('plugin:opener|open_url', { url });
      return;
    } catch {
      // refused or unavailable: the page opens it itself
    }
  }
  window.open(url, '_blank', 'noopener,noreferrer');
}
