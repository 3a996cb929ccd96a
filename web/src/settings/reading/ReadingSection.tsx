// "Lecture de documents": the shop's key for the reading service and the
// model it asks, tested before they are saved. The key field only writes:
// the core never gives a stored key back.
import { useEffect, useState } from 'react';
import { failureMessage } from '../../data/refusal';
import { useT } from '../../i18n/LanguageProvider';
import { SettingsCard } from '../SectionFrame';
import { testDocumentScanKey } from '../../reading/scan_client';
import { AUTO_MODEL, OFFERED_MODELS } from '../../reading/scan_models';
import { coreTransport, loadDocumentScanSettings, saveDocumentScanSettings } from '../../reading/scan_transport';
import { scanErrorText } from '../../reading/ScanDialog';

const OTHER = '\u0000other';

export default function ReadingSection() {
  const { t } = useT();
  const [configured, setConfigured] = useState<boolean | null>(null);
  const [key, setKey] = useState('');
  const [shown, setShown] = useState(false);
  const [choice, setChoice] = useState<string>(AUTO_MODEL);
  const [other, setOther] = useState('');
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<{ text: string; bad: boolean } | null>(null);

  useEffect(() => {
    let live = true;
    void loadDocumentScanSettings().then((s) => {
      if (!live) return;
      setConfigured(s.configured);
      if ((OFFERED_MODELS as readonly string[]).includes(s.model)) setChoice(s.model);
      else {
        setChoice(OTHER);
        setOther(s.model);
      }
    });
    return () => {
      live = false;
    };
  }, []);

  const model = (choice === OTHER ? other : choice).trim() || AUTO_MODEL;

  const test = async () => {
    if (busy) return;
    setBusy(true);
    setMessage(null);
    try {
      await testDocumentScanKey({ apiKey: key, model, configured: configured === true }, coreTransport());
      setMessage({ text: t('reading.settings.works'), bad: false });
    } catch (failure) {
      setMessage({ text: scanErrorText(t, failure), bad: true });
    } finally {
      setBusy(false);
    }
  };

  const save = async () => {
    if (busy) return;
    setBusy(true);
    setMessage(null);
    try {
      const saved = await saveDocumentScanSettings({ apiKey: key.trim() === '' ? undefined : key, model });
      setConfigured(saved.configured);
      setKey('');
      setMessage({ text: t('reading.settings.saved'), bad: false });
    } catch (failure) {
      setMessage({ text: failureMessage(failure), bad: true });
    } finally {
      setBusy(false);
    }
  };

  return (
    <SettingsCard title={t('reading.settings.title')}>
      <p className="muted">{t('reading.settings.text')}</p>
      <p data-testid="reading-state">{configured === null ? t('common.loading') : t(configured ? 'reading.settings.configured' : 'reading.settings.none')}</p>
      <div className="books-form">
        <label className="books-field wide">
          <span>{t('reading.settings.key')}</span>
          <span className="books-bar">
            <input
              type={shown ? 'text' : 'password'}
              autoComplete="off"
              spellCheck={false}
              value={key}
              placeholder={configured ? t('reading.settings.keyKept') : 'sk-or-…'}
              onChange={(e) => setKey(e.target.value)}
              aria-label={t('reading.settings.key')}
            />
            <button type="button" onClick={() => setShown((s) => !s)}>
              {t(shown ? 'reading.settings.hide' : 'reading.settings.show')}
            </button>
          </span>
        </label>
        <label className="books-field">
          <span>{t('reading.settings.model')}</span>
          <select value={choice} onChange={(e) => setChoice(e.target.value)}>
            {OFFERED_MODELS.map((m) => (
              <option key={m} value={m}>
                {m === AUTO_MODEL ? t('reading.settings.auto') : m}
              </option>
            ))}
            <option value={OTHER}>{t('reading.settings.other')}</option>
          </select>
        </label>
        {choice === OTHER && (
          <label className="books-field">
            <span>{t('reading.settings.otherModel')}</span>
            <input value={other} onChange={(e) => setOther(e.target.value)} />
          </label>
        )}
      </div>
      {message && (
        <p className={message.bad ? 'books-note destructive' : 'books-note success'} role={message.bad ? 'alert' : 'status'} data-testid="reading-message">
          {message.text}
        </p>
      )}
      <div className="dialog-buttons">
        <button type="button" disabled={busy} onClick={() => void test()}>
          {t('reading.settings.test')}
        </button>
        <button type="button" className="primary" disabled={busy} onClick={() => void save()}>
          {t('common.save')}
        </button>
      </div>
    </SettingsCard>
  );
}
