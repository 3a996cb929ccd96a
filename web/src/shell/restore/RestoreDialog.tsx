// The restore dialog: choose a copy of KR's data (a plain copy or an
// encrypted automatic backup), see what it holds, confirm, and replace this
// PC's data with it. Its "move" form brings a shop over from an old PC.
import { withFileDialogs } from '../../components/TypedPathDialog';
import { useRef, useState } from 'react';
import { useModalFocus } from '../../components/use_modal_focus';
import { callCore, getDesktopInvoke } from '../../data/commands';
import { failureMessage } from '../../data/refusal';
import { numberFormats } from '../../i18n/formats';
import { useT } from '../../i18n/LanguageProvider';
import type { TextKey } from '../../i18n/texts';
import { showToast } from '../Toasts';
import { restoreCopy } from './restore_flow';
import {
  archiveRefusal,
  chosenPath,
  isArchive,
  readSummary,
  recoveryCodeInput,
  sizeInMiB,
  type ArchiveCode,
  type BackupSummary,
  type RestoreForm,
} from './restore_rules';

export interface RestoreResult {
  safetyBackupPath?: string;
  /** Sales that only the safety copy still holds. */
  salesNotRestored?: number;
}

interface Failure {
  title: TextKey;
  text?: string;
}

export function RestoreDialog({
  form,
  onClose,
  onRestored,
}: {
  form: RestoreForm;
  onClose: () => void;
  onRestored: (result: RestoreResult) => void;
}) {
  const { t, dir, language } = useT();
  const focusBox = useRef<HTMLDivElement>(null);
  useModalFocus(focusBox);
  const [archivePath, setArchivePath] = useState<string | undefined>();
  const [archiveCode, setArchiveCode] = useState<ArchiveCode | undefined>();
  const [recoveryCode, setRecoveryCode] = useState('');
  const [copyPath, setCopyPath] = useState<string | undefined>();
  const [summary, setSummary] = useState<BackupSummary | undefined>();
  const [failure, setFailure] = useState<Failure | undefined>();
  const [confirmed, setConfirmed] = useState(false);
  // Which open day stopped the restore: the old PC's, or this PC's own.
  const [openDay, setOpenDay] = useState<false | 'oldPc' | 'here'>(false);
  const [takeOver, setTakeOver] = useState(false);
  const [busy, setBusy] = useState(false);
  const [restoring, setRestoring] = useState(false);
  const shell = withFileDialogs(getDesktopInvoke());

  const close = () => {
    if (!restoring) onClose();
  };

  const startOver = () => {
    setArchivePath(undefined);
    setArchiveCode(undefined);
    setCopyPath(undefined);
    setSummary(undefined);
    setFailure(undefined);
    setConfirmed(false);
    setOpenDay(false);
    setTakeOver(false);
  };

  const inspect = async (path: string) => {
    try {
      const found = readSummary(await callCore('db_backup_inspect', { path }));
      if (!found) throw new Error(t('restore.unreadable'));
      setCopyPath(path);
      setSummary(found);
    } catch (e) {
      setFailure({ title: 'restore.invalidCopy', text: failureMessage(e) });
    }
  };

  const openArchive = async (path: string, code: string) => {
    const recovery = code.trim() === '' ? null : code.trim();
    try {
      const opened = await callCore<{ path?: string; driver?: string }>('backup_archive_open', {
        path,
        recoveryCode: recovery,
        saveTo: null,
      });
      setArchiveCode(undefined);
      if (opened?.driver === 'postgres') {
        // A server's backup is restored with the server's own tools: hand over the dump.
        const saveTo = chosenPath(
          await shell('plugin:dialog|save', {
            options: { defaultPath: 'KR-restore.dump', filters: [{ name: 'PostgreSQL dump', extensions: ['dump'] }] },
          }),
        );
        if (!saveTo) return;
        await callCore('backup_archive_open', { path, recoveryCode: recovery, saveTo });
        showToast({ title: t('restore.dumpSaved'), description: saveTo });
        return;
      }
      if (typeof opened?.path !== 'string' || opened.path === '') throw new Error(t('restore.unreadable'));
      await inspect(opened.path);
    } catch (e) {
      const text = failureMessage(e);
      const code = archiveRefusal(text);
      if (code) setArchiveCode(code);
      else setFailure({ title: 'restore.invalidCopy', text });
    }
  };

  const choose = async () => {
    if (busy) return;
    setBusy(true);
    startOver();
    try {
      let answer: unknown;
      try {
        answer = await shell('plugin:dialog|open', {
          options: {
            multiple: false,
            directory: false,
            filters: [{ name: t('restore.filterName'), extensions: ['sqlite', 'db', 'krbk'] }],
          },
        });
      } catch (e) {
        setFailure({ title: 'restore.pickFailed', text: failureMessage(e) });
        return;
      }
      const path = chosenPath(answer);
      if (!path) return;
      if (isArchive(path)) {
        setArchivePath(path);
        await openArchive(path, '');
      } else await inspect(path);
    } finally {
      setBusy(false);
    }
  };

  const submitCode = async () => {
    if (!archivePath || busy || recoveryCode.trim() === '') return;
    setBusy(true);
    setFailure(undefined);
    try {
      await openArchive(archivePath, recoveryCode);
    } finally {
      setBusy(false);
    }
  };

  const restore = async () => {
    if (!copyPath || !confirmed || restoring || (openDay && !takeOver)) return;
    setRestoring(true);
    setFailure(undefined);
    const outcome = await restoreCopy(callCore, copyPath, form, takeOver);
    setRestoring(false);
    if (outcome.kind === 'done')
      onRestored({ safetyBackupPath: outcome.safetyBackupPath, salesNotRestored: outcome.salesNotRestored });
    else if (outcome.kind === 'openDay') setOpenDay(outcome.here ? 'here' : 'oldPc');
    else setFailure({ title: 'restore.failed', text: outcome.text });
  };

  const n = numberFormats(language);
  const title = form === 'move' ? t('restore.moveTitle') : t('restore.restoreTitle');
  return (
    <div className="overlay">
      <div
        role="dialog"
        ref={focusBox}
        aria-modal="true"
        aria-label={title}
        className="dialog restore-dialog"
        dir={dir}
        data-testid="restore-dialog"
        onKeyDown={(e) => e.key === 'Escape' && close()}
      >
        <h2>{title}</h2>
        {form === 'move' && (
          <>
            <ol className="restore-steps">
              <li>{t('restore.moveStep1')}</li>
              <li>{t('restore.moveStep2')}</li>
              <li>{t('restore.moveStep3')}</li>
            </ol>
            <p className="muted">{t('restore.oldPcDead')}</p>
          </>
        )}
        <div className="restore-choose">
          <button type="button" className="primary" disabled={busy || restoring} onClick={() => void choose()}>
            {t('restore.choose')}
          </button>
          {(archivePath ?? copyPath) && <code className="restore-path">{archivePath ?? copyPath}</code>}
        </div>

        {archiveCode && (
          <form
            className="restore-code"
            onSubmit={(e) => {
              e.preventDefault();
              void submitCode();
            }}
          >
            <label>
              {t('restore.codeLabel')}
              <input
                value={recoveryCode}
                autoFocus
                autoComplete="off"
                spellCheck={false}
                placeholder="XXXX-XXXX-XXXX-XXXX-XXXX-XXXX"
                onChange={(e) => setRecoveryCode(recoveryCodeInput(e.target.value))}
              />
            </label>
            {archiveCode !== 'codeRequired' && (
              <p className="error-text" role="alert">
                {t(`restore.archive.${archiveCode}` as TextKey)}
              </p>
            )}
            <button type="submit" disabled={busy || recoveryCode.trim() === ''}>
              {t('restore.openArchive')}
            </button>
          </form>
        )}

        {summary && (
          <div className="restore-summary" data-testid="restore-summary">
            <p>{t('restore.size', { size: n.quantity(sizeInMiB(summary.fileSizeBytes)) })}</p>
            <ul>
              <li>{t('restore.count.products', { count: summary.productCount })}</li>
              <li>{t('restore.count.contacts', { count: summary.contactCount })}</li>
              <li>{t('restore.count.sales', { count: summary.saleCount })}</li>
              <li>{t('restore.count.purchases', { count: summary.purchaseCount })}</li>
              <li>{t('restore.count.fiscalDocuments', { count: summary.fiscalDocumentCount })}</li>
              <li>{t('restore.count.users', { count: summary.userCount })}</li>
            </ul>
            <label className="restore-confirm">
              <input type="checkbox" checked={confirmed} disabled={restoring} onChange={(e) => setConfirmed(e.target.checked)} />
              {t('restore.confirm')}
            </label>
            <p className="muted">{t('restore.safetyCopy')}</p>
            {form === 'move' && <p className="muted">{t('restore.becomesMain')}</p>}
          </div>
        )}

        {openDay && (
          <div className="restore-open-day" role="alert">
            <strong>{t(openDay === 'here' ? 'restore.openDayHereTitle' : 'restore.openDayTitle')}</strong>
            <p>{t(openDay === 'here' ? 'restore.openDayHereHelp' : 'restore.openDayHelp')}</p>
            <label>
              <input type="checkbox" checked={takeOver} disabled={restoring} onChange={(e) => setTakeOver(e.target.checked)} />
              {t(openDay === 'here' ? 'restore.takeOverHere' : 'restore.takeOver')}
            </label>
          </div>
        )}

        {failure && (
          <div className="restore-failure" role="alert">
            <strong>{t(failure.title)}</strong>
            {failure.text && <p className="error-text">{failure.text}</p>}
          </div>
        )}

        <div className="dialog-buttons">
          <button type="button" disabled={restoring} onClick={close} data-dialog-close="">
            {t('common.close')}
          </button>
          {summary && (
            <button
              type="button"
              className="primary destructive"
              disabled={!confirmed || restoring || (openDay && !takeOver)}
              onClick={() => void restore()}
            >
              {restoring ? t('restore.restoring') : form === 'move' ? t('restore.moveAction') : t('restore.restoreAction')}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
