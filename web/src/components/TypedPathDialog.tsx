// A path typed by hand where the desktop's file dialogs do not exist (a page
// in a plain browser through the local bridge). The core checks the path for
// its use (full, existing or creatable, writable) before the dialog answers
// it; a refusal is shown in the dialog and nothing is read or written. A
// file being saved may also be handed to the browser as a download.
import { useRef, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { callCore, type DesktopInvoke } from '../data/commands';
import { hasFileDialogs } from '../lib/ipc';
import { failureMessage } from '../data/refusal';
import { currentLanguage } from '../i18n/current_language';
import { documentAttributes, translate } from '../i18n/translate';
import { useModalFocus } from './use_modal_focus';

export type PathUse = 'open' | 'save' | 'folder';

export interface PathQuestion {
  use: PathUse;
  /** The file's suggested name, shown in the hint. */
  suggestedName?: string;
  /** A file being saved may be downloaded by the browser instead. */
  allowDownload?: boolean;
}

export type PathAnswer = { path: string } | { download: true } | null;

/** The core's check of a typed path: the path it takes, or its refusal. */
export const checkTypedPath = (path: string, use: PathUse) => callCore<string>('file_path_check', { path, use });

const TITLES: Record<PathUse, string> = { open: 'typedPath.openTitle', save: 'typedPath.saveTitle', folder: 'typedPath.folderTitle' };

function TypedPathView({ q, done }: { q: PathQuestion; done: (answer: PathAnswer) => void }) {
  const language = currentLanguage();
  const t = (key: string, values?: Record<string, string>) => translate(key, values, language);
  const box = useRef<HTMLDivElement>(null);
  useModalFocus(box);
  const [typed, setTyped] = useState('');
  const [problem, setProblem] = useState<string | undefined>();
  const [busy, setBusy] = useState(false);
  const download = q.allowDownload === true && typed.trim() === '';
  const confirm = async () => {
    if (busy) return;
    if (download) return done({ download: true });
    setBusy(true);
    try {
      done({ path: await checkTypedPath(typed, q.use) });
    } catch (e) {
      setProblem(failureMessage(e));
    } finally {
      setBusy(false);
    }
  };
  const name = q.suggestedName ?? (q.use === 'folder' ? 'Sauvegardes' : 'fichier');
  return (
    <div className="overlay">
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-label={t(TITLES[q.use])}
        className="dialog"
        dir={documentAttributes(language).dir ?? 'ltr'}
        data-testid="typed-path-dialog"
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.stopPropagation();
            done(null);
          }
        }}
      >
        <div className="dialog-title">
          <h2>{t(TITLES[q.use])}</h2>
        </div>
        <label className="field">
          <span>{t('typedPath.label')}</span>
          <input
            dir="ltr"
            autoFocus
            value={typed}
            // Not a path: one shown in the empty field read as typed, beside a
            // button that then said "Télécharger". The example is in the hint.
            placeholder={t(q.allowDownload ? 'typedPath.placeholderDownload' : 'typedPath.placeholder')}
            onChange={(e) => {
              setTyped(e.target.value);
              setProblem(undefined);
            }}
            onKeyDown={(e) => {
              if (e.key === 'Enter') void confirm();
            }}
          />
        </label>
        <p className="muted">{t(q.allowDownload ? 'typedPath.hintDownload' : 'typedPath.hint', { name })}</p>
        {problem && (
          <p className="error" role="alert">
            {problem}
          </p>
        )}
        <div className="dialog-buttons">
          <button type="button" data-dialog-close="" onClick={() => done(null)}>
            {t('common.cancel')}
          </button>
          <button type="button" className="primary" disabled={busy || (!download && typed.trim() === '')} onClick={() => void confirm()}>
            {t(download ? 'typedPath.download' : q.use === 'open' ? 'typedPath.open' : 'typedPath.confirm')}
          </button>
        </div>
      </div>
    </div>
  );
}

/** Asks for a typed path; resolves with the path the core took, a download, or null when cancelled. */
export function askTypedPath(q: PathQuestion): Promise<PathAnswer> {
  return new Promise((resolve) => {
    const host = document.createElement('div');
    document.body.appendChild(host);
    const root = createRoot(host);
    let answered = false;
    const done = (answer: PathAnswer) => {
      // Escape reaches both the dialog and the page's dismissal of the topmost dialog.
      if (answered) return;
      answered = true;
      resolve(answer);
      // Unmounted once the click or key that answered has been handled.
      setTimeout(() => {
        root.unmount();
        host.remove();
      }, 0);
    };
    root.render(<TypedPathView q={q} done={done} />);
  });
}

/**
 * The shell's calls with its file dialogs, or, where they do not exist, the
 * same dialog requests answered by a typed path (null when cancelled, as the
 * shell's dialogs answer).
 */
export function withFileDialogs(shell: DesktopInvoke): DesktopInvoke {
  if (hasFileDialogs()) return shell;
  return async <T,>(name: string, args: Record<string, unknown> = {}) => {
    if (name !== 'plugin:dialog|save' && name !== 'plugin:dialog|open') return shell<T>(name, args);
    const options = (args.options ?? {}) as { defaultPath?: string; directory?: boolean };
    const use: PathUse = name === 'plugin:dialog|save' ? 'save' : options.directory ? 'folder' : 'open';
    const answer = await askTypedPath({ use, suggestedName: options.defaultPath });
    return (answer && 'path' in answer ? answer.path : null) as T;
  };
}
