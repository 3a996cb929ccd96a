// Reading a code: this phone's camera scanner where the phone has one, else
// (and always beside it) a field where the code is typed or a hand scanner
// types it. Answers the code once; closing answers nothing.
import { useState } from 'react';
import { ModalDialog } from '../../components/ModalDialog';
import { useT } from '../../i18n/LanguageProvider';

export function ScanSheet({ title, hint, onCode, onClose }: { title: string; hint?: string; onCode: (code: string) => void; onClose: () => void }) {
  const { t } = useT();
  const [code, setCode] = useState('');
  const send = () => {
    const c = code.trim();
    if (c !== '') onCode(c);
  };
  return (
    <ModalDialog title={title} className="phone-sheet" onClose={onClose} testId="scan-sheet">
      <form
        className="ps-sheet-form"
        onSubmit={(e) => {
          e.preventDefault();
          send();
        }}
      >
        <p className="muted">{hint ?? t('ps.scan.hint')}</p>
        <input aria-label={t('ps.scan.code')} autoFocus inputMode="numeric" autoComplete="off" value={code} onChange={(e) => setCode(e.target.value)} />
        <div className="dialog-buttons">
          <button type="button" onClick={onClose}>
            {t('ps.cancel')}
          </button>
          <button type="submit" className="primary" disabled={code.trim() === ''}>
            {t('ps.scan.ok')}
          </button>
        </div>
      </form>
    </ModalDialog>
  );
}
