// Saving a file: through the shell's save dialog and the export commands
// inside the desktop window; through the local bridge, where no save dialog
// exists, at a path typed by hand (checked by the core) or as a download; as
// a download in a plain browser.
import { askTypedPath } from '../components/TypedPathDialog';
import { hasDesktopRuntime, callCore } from './commands';

export type SaveResult = { status: 'saved'; path: string } | { status: 'cancelled' } | { status: 'handed-off' };

export interface SaveDialog {
  save(options: { defaultPath: string; filters: { name: string; extensions: string[] }[] }): Promise<string | null>;
}

// The shell's dialog facility: answers the chosen path, or nothing when cancelled.
const shellDialog: SaveDialog = {
  async save(options) {
    const path = await window.__KR_IPC__!.invoke('plugin:dialog|save', { options });
    return typeof path === 'string' && path !== '' ? path : null;
  },
};

let dialog: SaveDialog | undefined;
/** Replaces the shell's save dialog (tests, other hosts). */
export function setSaveDialog(d: SaveDialog | undefined): void {
  dialog = d;
}

function saveDialog(): SaveDialog | undefined {
  if (dialog) return dialog;
  return typeof window !== 'undefined' && window.__KR_IPC__ ? shellDialog : undefined;
}

function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1) : '';
}

/**
 * A suggested file name as one name in the chosen folder: many are built
 * from a customer's name or an attachment's stored name, where a "/" or
 * "\" would point the dialog (or the path typed from it) into another
 * folder, and ":", "*", "?", quotes, "<", ">", "|" or control characters
 * make a name Windows refuses. Those become "_"; dots and blanks that would
 * end or start it are dropped.
 */
export function safeFileName(name: string): string {
  const cleaned = name
    .replace(/[\u0000-\u001f\u007f/\\:*?"<>|]/g, '_')
    .replace(/^[\s.]+|[\s.]+$/g, '');
  return cleaned === '' ? 'export' : cleaned;
}

export async function saveFile(name: string, contents: string | Uint8Array): Promise<SaveResult> {
  const fileName = safeFileName(name);
  const d = saveDialog();
  if (hasDesktopRuntime() && d) {
    const ext = extensionOf(fileName);
    const path = await d.save({
      defaultPath: fileName,
      filters: ext ? [{ name: ext.toUpperCase(), extensions: [ext] }] : [],
    });
    if (!path) return { status: 'cancelled' };
    return writeAt(path, contents);
  }
  if (hasDesktopRuntime()) {
    const answer = await askTypedPath({ use: 'save', suggestedName: fileName, allowDownload: true });
    if (!answer) return { status: 'cancelled' };
    if ('path' in answer) return writeAt(answer.path, contents);
  }
  const blob = new Blob([contents as BlobPart]);
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  document.body.appendChild(link);
  link.click();
  setTimeout(() => {
    link.remove();
    URL.revokeObjectURL(url);
  }, 30_000);
  return { status: 'handed-off' };
}

/**
 * Only the path where a file would be saved (a file the core writes itself):
 * the shell's save dialog with a filter named `filter`, or a path typed by
 * hand through the bridge; nothing when cancelled or outside the desktop.
 */
export async function askSavePath(name: string, filter: string): Promise<string | null> {
  const fileName = safeFileName(name);
  const d = saveDialog();
  const ext = extensionOf(fileName);
  if (hasDesktopRuntime() && d) return d.save({ defaultPath: fileName, filters: [{ name: filter, extensions: ext ? [ext] : [] }] });
  if (hasDesktopRuntime()) {
    const answer = await askTypedPath({ use: 'save', suggestedName: fileName });
    return answer && 'path' in answer ? answer.path : null;
  }
  return null;
}

async function writeAt(path: string, contents: string | Uint8Array): Promise<SaveResult> {
  if (typeof contents === 'string') await callCore('save_export_file', { path, contents });
  else await callCore('save_export_bytes', { path, contents: Array.from(contents) });
  return { status: 'saved', path };
}
