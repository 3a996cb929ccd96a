// "Sauvegarde et transfert": a plain copy of the SQLite file, the restore
// dialog in its two forms, and the automatic encrypted backup with its
// recovery code.
import { withFileDialogs } from '../../components/TypedPathDialog';
import { useEffect, useRef, useState } from 'react';
import { callCore, getDesktopInvoke } from '../../data/commands';
import { keepEdited } from '../../data/form_edits';
import { hasFileDialogs } from '../../lib/ipc';
import { formatDate } from '../../i18n/formats';
import { useT } from '../../i18n/LanguageProvider';
import type { TextKey } from '../../i18n/texts';
import { RestoreDialog, type RestoreResult } from '../../shell/restore/RestoreDialog';
import { sizeInMiB, type BackupSummary, type RestoreForm } from '../../shell/restore/restore_rules';
import { showToast } from '../../shell/Toasts';
import { SettingsCard } from '../SectionFrame';
import {
  copyRecoveryCode,
  exportFileName,
  intervalHours,
  maskRecoveryCode,
  retentionCount,
  type BackupOverview,
} from './backup_rules';
import { chooseFolder, exportBackup, loadBackups, runBackupNow, saveBackupPolicy } from './system_actions';

interface Message {
  bad?: boolean;
  title: TextKey;
  values?: Record<string, string>;
  text?: string;
  lines?: string[];
}

interface Draft {
  enabled: boolean;
  directory: string;
  interval: string;
  keep: string;
}

const draftOf = (o: BackupOverview): Draft => ({
  enabled: o.policy.enabled,
  directory: o.policy.directory,
  interval: String(o.policy.intervalHours),
  keep: String(o.policy.retentionCount),
});

/** A whole number with a least value, set back to a valid one when the field is left. */
function WholeField(p: { id: string; label: string; least: number; value: string; clean: (v: string) => number; onChange: (v: string) => void }) {
  return (
    <>
      <label htmlFor={p.id}>{p.label}</label>
      <input id={p.id} type="number" min={p.least} value={p.value} onChange={(e) => p.onChange(e.target.value)} onBlur={() => p.onChange(String(p.clean(p.value)))} />
    </>
  );
}

export function BackupBlock({ sqlite }: { sqlite: boolean }) {
  const { t, language, formats } = useT();
  const shell = withFileDialogs(getDesktopInvoke());
  const [overview, setOverview] = useState<BackupOverview | undefined>();
  const [draft, setDraft] = useState<Draft>({ enabled: false, directory: '', interval: '24', keep: '14' });
  const [busy, setBusy] = useState<'export' | 'save' | 'run' | undefined>();
  const [message, setMessage] = useState<Message | undefined>();
  const [exported, setExported] = useState<{ path: string; summary: BackupSummary } | undefined>();
  const [restoreForm, setRestoreForm] = useState<RestoreForm | undefined>();
  const [revealed, setRevealed] = useState(false);
  // The fields changed since the policy was last read or saved: a read that
  // comes after the person started typing leaves them as typed.
  const edited = useRef(new Set<keyof Draft>());
  const edit = <K extends keyof Draft>(key: K, value: Draft[K]) => {
    if (draft[key] !== value) edited.current.add(key);
    setDraft((d) => ({ ...d, [key]: value }));
  };

  useEffect(() => {
    let live = true;
    void loadBackups(callCore).then((r) => {
      if (!live) return;
      if (r.ok) {
        setOverview(r.overview);
        setDraft((d) => keepEdited(draftOf(r.overview), d, edited.current));
      } else setMessage({ bad: true, title: 'system.backup.readFailed', values: { message: r.message } });
    });
    return () => {
      live = false;
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  const when = (iso: string | null | undefined) => {
    const d = iso ? new Date(iso) : undefined;
    return d && !Number.isNaN(d.getTime()) ? formatDate(d, language, { dateStyle: 'medium', timeStyle: 'short' }) : (iso ?? '');
  };

  const createCopy = async () => {
    setBusy('export');
    setMessage(undefined);
    const r = await exportBackup(callCore, shell, exportFileName(new Date()), t('system.backup.filterName'));
    setBusy(undefined);
    if (!r) return;
    if (r.ok) {
      setExported({ path: r.path, summary: r.summary });
      showToast({ title: t('system.backup.created'), description: r.path });
    } else setMessage({ bad: true, title: 'system.backup.failed', text: r.message });
  };

  const chooseDirectory = async () => {
    try {
      const folder = await chooseFolder(shell);
      if (folder) edit('directory', folder);
    } catch (e) {
      setMessage({ bad: true, title: 'system.backup.policyRefused', text: e instanceof Error ? e.message : String(e) });
    }
  };

  const save = async () => {
    setBusy('save');
    setMessage(undefined);
    const policy = {
      enabled: draft.enabled,
      directory: draft.directory.trim(),
      intervalHours: intervalHours(draft.interval),
      retentionCount: retentionCount(draft.keep),
    };
    const r = await saveBackupPolicy(callCore, policy);
    setBusy(undefined);
    if (r.ok) {
      setOverview(r.overview);
      edited.current.clear();
      setDraft(draftOf(r.overview));
      setMessage({ title: 'system.backup.policySaved' });
    } else setMessage({ bad: true, title: 'system.backup.policyRefused', text: r.message });
  };

  const runNow = async () => {
    setBusy('run');
    setMessage(undefined);
    const r = await runBackupNow(callCore);
    setBusy(undefined);
    if (r.ok) {
      setOverview(r.overview);
      setMessage({ title: 'system.backup.runOk' });
    } else {
      setMessage({ bad: true, title: 'system.backup.runFailed', text: r.message });
      // The failure is recorded as the last status: show it.
      const again = await loadBackups(callCore);
      if (again.ok) setOverview(again.overview);
    }
  };

  const copyCode = async (code: string) => {
    const clipboard = typeof navigator !== 'undefined' ? navigator.clipboard : undefined;
    const done = await copyRecoveryCode(code, clipboard ? (text) => clipboard.writeText(text) : undefined);
    if (done === 'copied') showToast({ title: t('system.backup.codeCopied') });
    else setRevealed(true);
  };

  const restored = (form: RestoreForm, result: RestoreResult) => {
    setRestoreForm(undefined);
    setMessage({
      title: form === 'move' ? 'system.backup.moved' : 'system.backup.restored',
      lines: [
        ...(result.salesNotRestored ? [t('restore.salesNotRestored', { count: result.salesNotRestored })] : []),
        ...(result.safetyBackupPath ? [t('system.backup.safetyCopy', { path: result.safetyBackupPath })] : []),
      ],
    });
  };

  const status = overview?.status;
  const code = overview?.recoveryCode ?? null;
  const folderSet = draft.directory.trim() !== '';
  return (
    <SettingsCard title={t('system.backup.title')} tour="settings-backup">
      {sqlite ? (
        <div className="settings-row">
          <button type="button" disabled={!!busy} onClick={() => void createCopy()}>
            {t('system.backup.create')}
          </button>
          <button type="button" onClick={() => setRestoreForm('restore')}>
            {t('system.backup.recover')}
          </button>
          <button type="button" onClick={() => setRestoreForm('move')}>
            {t('system.backup.move')}
          </button>
        </div>
      ) : (
        <p className="muted">{t('system.backup.postgres')}</p>
      )}
      {exported && (
        <div className="settings-message" data-testid="backup-export">
          <strong>{t('system.backup.lastOk', { size: formats.fixed(sizeInMiB(exported.summary.fileSizeBytes), 1) })}</strong>
          <p className="muted">
            {[
              t('restore.count.products', { count: exported.summary.productCount }),
              t('restore.count.contacts', { count: exported.summary.contactCount }),
              t('restore.count.sales', { count: exported.summary.saleCount }),
              t('restore.count.purchases', { count: exported.summary.purchaseCount }),
              t('restore.count.fiscalDocuments', { count: exported.summary.fiscalDocumentCount }),
              t('restore.count.users', { count: exported.summary.userCount }),
            ].join(' · ')}
          </p>
          <code>{exported.path}</code>
        </div>
      )}

      <h4>{t('system.backup.auto')}</h4>
      <div className="settings-row">
        <input
          id="backup-enabled"
          type="checkbox"
          role="switch"
          checked={draft.enabled}
          onChange={(e) => edit('enabled', e.target.checked)}
        />
        <label htmlFor="backup-enabled">{t('system.backup.enabled')}</label>
      </div>
      {hasFileDialogs() ? (
        <div className="settings-row">
          <label>{t('system.backup.folder')}</label>
          <code data-testid="backup-folder">{folderSet ? draft.directory : t('system.backup.noFolder')}</code>
          <button type="button" onClick={() => void chooseDirectory()}>
            {t('system.backup.chooseFolder')}
          </button>
        </div>
      ) : (
        <div className="settings-row">
          <label htmlFor="backup-folder-typed">{t('system.backup.folder')}</label>
          <input
            id="backup-folder-typed"
            data-testid="backup-folder-typed"
            dir="ltr"
            value={draft.directory}
            placeholder={t('system.backup.folderTypedHint')}
            onChange={(e) => edit('directory', e.target.value)}
          />
          <span className="muted">{t('system.backup.folderTyped')}</span>
        </div>
      )}
      <div className="settings-row">
        <WholeField id="backup-interval" label={t('system.backup.interval')} least={1} value={draft.interval} clean={intervalHours}
          onChange={(interval) => edit('interval', interval)} />
        <WholeField id="backup-keep" label={t('system.backup.keep')} least={2} value={draft.keep} clean={retentionCount}
          onChange={(keep) => edit('keep', keep)} />
      </div>
      <div className="settings-row">
        <button type="button" className="primary" disabled={!!busy} onClick={() => void save()}>
          {t('system.backup.save')}
        </button>
        <button type="button" disabled={!!busy || !(overview?.policy.directory ?? '').trim()} onClick={() => void runNow()}>
          {busy === 'run' ? t('system.backup.running') : t('system.backup.runNow')}
        </button>
      </div>
      {status && (status.error || status.lastSuccessAt) && (
        <div className={`settings-message${status.error ? ' bad' : ''}`} data-testid="backup-status">
          {status.error ? (
            <span>{status.error}</span>
          ) : (
            <>
              <span>{t('system.backup.lastVerified', { date: when(status.lastSuccessAt) })}</span>
              {status.lastPath && (
                <>
                  <br />
                  <code>{status.lastPath}</code>
                </>
              )}
            </>
          )}
        </div>
      )}

      <div className="settings-row" data-testid="backup-code">
        <label>{t('system.backup.code')}</label>
        {code ? (
          <>
            <code className="recovery-code">{revealed ? code : maskRecoveryCode(code)}</code>
            <button type="button" onClick={() => setRevealed((r) => !r)}>
              {revealed ? t('system.backup.hideCode') : t('system.backup.showCode')}
            </button>
            <button type="button" onClick={() => void copyCode(code)}>
              {t('system.backup.copyCode')}
            </button>
          </>
        ) : (
          <span className="muted">{t('system.backup.codeLater')}</span>
        )}
      </div>
      {overview?.environmentKey && <p className="muted">{t('system.backup.environmentKey')}</p>}

      {message && (
        <div className={`settings-message${message.bad ? ' bad' : ''}`} role={message.bad ? 'alert' : 'status'} data-testid="backup-message">
          <strong>{t(message.title, message.values)}</strong>
          {message.text && <p>{message.text}</p>}
          {message.lines?.map((l) => <p key={l}>{l}</p>)}
        </div>
      )}
      {restoreForm && (
        <RestoreDialog form={restoreForm} onClose={() => setRestoreForm(undefined)} onRestored={(r) => restored(restoreForm, r)} />
      )}
    </SettingsCard>
  );
}
