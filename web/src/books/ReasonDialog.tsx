// A confirmation that needs a reason of at least three characters (a
// reversal, a cancellation): what it does, the reason, and the two buttons.
import { useState, type ReactNode } from 'react';
import { ModalDialog } from '../components/ModalDialog';
import { useT } from '../i18n/LanguageProvider';
import { useBooksToasts } from './ui';

export const MIN_REASON = 3;

export function ReasonDialog({
  title,
  children,
  placeholder,
  confirmLabel,
  backLabel,
  busy: outsideBusy,
  testId,
  refusedTitle,
  onClose,
  send,
}: {
  title: string;
  children: ReactNode;
  placeholder?: string;
  confirmLabel: string;
  backLabel?: string;
  busy?: boolean;
  testId: string;
  /** The title of the toast when `send` fails (its failure is the text). */
  refusedTitle?: string;
  onClose: () => void;
  /** Sends the trimmed reason; a failure keeps the dialog open with its entry. */
  send: (reason: string) => Promise<void>;
}) {
  const { t } = useT();
  const toasts = useBooksToasts();
  const [reason, setReason] = useState('');
  const [sending, setSending] = useState(false);
  const busy = sending || outsideBusy;
  const ready = reason.trim().length >= MIN_REASON && !busy;
  const confirm = async () => {
    if (!ready) return;
    setSending(true);
    try {
      await send(reason.trim());
    } catch (failure) {
      toasts.refused(refusedTitle ?? title, failure);
    } finally {
      setSending(false);
    }
  };
  return (
    <ModalDialog title={title} className="books-dialog" onClose={onClose} testId={testId}>
      {children}
      <label className="books-field">
        <span>{t('books.reason')}</span>
        <textarea rows={2} placeholder={placeholder} value={reason} onChange={(e) => setReason(e.target.value)} />
      </label>
      <div className="dialog-buttons">
        <button type="button" onClick={onClose}>
          {backLabel ?? t('books.back')}
        </button>
        <button type="button" className="destructive" disabled={!ready} onClick={() => void confirm()}>
          {confirmLabel}
        </button>
      </div>
    </ModalDialog>
  );
}
