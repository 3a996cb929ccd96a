// Linking the phone to a PC: the card of a healthy link, or the form that
// takes the code the PC shows (typed with the PC's address, or the PC's QR
// text), the PCs found on the Wi-Fi, and the documents still owed to the PC.
import { useCallback, useEffect, useState } from 'react';
import { callCore } from '../data/commands';
import { useT } from '../i18n/LanguageProvider';
import { useQuestions } from '../shell/QuestionDialog';
import { useToast } from '../shell/Toasts';
import { LinkStatus } from './LinkStatus';
import { codeIsValid, hostOf, linkEnded, normalizeCode, parseAddress, readPairingPayload, type PcLink } from './link';
import { PairingError, diagnoseUnreachable, forgetPc, pairWithPc, type PairRequest } from './pairing';
import { OutboxList } from './OutboxList';
import { useLink } from './link_state';
import { runRound, waitingFor } from './sync';

interface FoundPc {
  name: string;
  address: string;
  port: number;
}

/** The address typed, read as the pairing reads it. */
export function typedHost(text: string): string {
  const v = text.trim();
  return v.includes('://') ? v : `http://${v}`;
}

export function PhonePairing({ onBack }: { onBack?: () => void }) {
  const { t } = useT();
  const toast = useToast();
  const questions = useQuestions();
  const link = useLink();
  const [another, setAnother] = useState(false);
  const [address, setAddress] = useState('');
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<string | undefined>();
  const [found, setFound] = useState<FoundPc[] | undefined | null>(undefined);
  const [chosen, setChosen] = useState(false);
  const [scanning, setScanning] = useState(false);
  const [scanText, setScanText] = useState('');
  const [syncing, setSyncing] = useState(false);
  const healthy = !!link && !linkEnded(link) && !another;

  const search = useCallback(async () => {
    setFound(undefined);
    const ports = [8080];
    if (link) {
      const port = Number(new URL(link.baseUrl).port);
      if (port && !ports.includes(port)) ports.push(port);
    }
    try {
      const answer = await callCore<{ pcs: FoundPc[] }>('phone_find_pcs', { ports, near: link ? hostOf(link.baseUrl) : null });
      setFound(answer.pcs);
    } catch {
      setFound(null);
    }
  }, [link]);

  useEffect(() => {
    if (!healthy) void search();
    // Searched when the form shows.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [healthy]);

  const pair = async (request: PairRequest) => {
    setBusy(true);
    setMessage(undefined);
    try {
      const outcome = await pairWithPc(request, () => undefined);
      const text =
        outcome.result === 'no-catalogue' ? t('phone.pair.linkedNoCatalogue', { name: outcome.storeName }) : t('phone.pair.linked', { name: outcome.storeName });
      setMessage(text);
      if (outcome.result === 'copied') setTimeout(() => window.location.assign('/m'), 900);
      else setAnother(false);
    } catch (error) {
      const reason = error instanceof PairingError ? error.reason : 'failed';
      if (reason === 'unreachable') {
        const diagnosis = await diagnoseUnreachable(request);
        setMessage(diagnosis === 'unreachable' ? t('phone.pair.noAnswer') : t(`phone.why.${diagnosis}`));
      } else {
        setMessage(t(`phone.pair.${reason}`));
      }
    } finally {
      setBusy(false);
    }
  };

  const typed = () => {
    const host = typedHost(address);
    void pair({ hosts: [host], port: 8080, code: normalizeCode(code) });
  };

  const scanned = () => {
    const payload = readPairingPayload(scanText.trim());
    if (!payload) {
      setMessage(t('phone.pair.notPairing'));
      return;
    }
    setScanning(false);
    void pair(payload);
  };

  const forget = async () => {
    const text = link?.mirror ? t('phone.forget.mirror') : t('phone.forget.plain');
    if (!(await questions.confirm({ title: text, confirmLabel: t('phone.forget.confirm'), destructive: true }))) return;
    const { leftMirror } = await forgetPc();
    if (leftMirror) window.location.assign('/m');
  };

  const syncNow = async () => {
    setSyncing(true);
    const report = await runRound(true);
    setSyncing(false);
    if (report.refused > 0) toast({ title: t('phone.sync.someRefused', { sent: report.sent, waiting: report.waiting, refused: report.refused }) });
    else if (report.sent > 0 || report.waiting > 0) toast({ title: t('phone.sync.some', { sent: report.sent, waiting: report.waiting }) });
    else if (report.reached) toast({ title: t('phone.sync.upToDate') });
    else toast({ title: t('phone.why.pc-silent'), variant: 'destructive' });
  };

  const owed = link ? waitingFor(link.baseUrl).length : 0;
  const addressOk = address.trim() !== '' && parseAddress(typedHost(address)) !== undefined;

  return (
    <main className="phone-pairing">
      <header className="phone-sub-head">
        {onBack && (
          <button type="button" className="ghost" onClick={onBack}>
            {t('phone.back')}
          </button>
        )}
        <h1>{t('phone.pair.title')}</h1>
      </header>
      <p className="muted">{t('phone.pair.explain')}</p>
      {healthy && link ? (
        <section className="phone-card" data-testid="pc-card">
          <strong>{link.storeName}</strong>
          <small>{link.baseUrl.replace(/^https?:\/\//, '')}</small>
          <small>{t('phone.pair.by', { name: link.user.name })}</small>
          <LinkStatus link={link} />
          <p>{owed === 0 ? t('phone.pair.allSent') : owed === 1 ? t('phone.pair.oneOwed') : t('phone.pair.owed', { n: owed })}</p>
          <button type="button" className="primary" disabled={syncing} onClick={() => void syncNow()}>
            {t('phone.pair.syncNow')}
          </button>
          <button type="button" onClick={() => void forget()}>
            {t('phone.pair.forget')}
          </button>
          <button type="button" className="ghost" onClick={() => setAnother(true)}>
            {t('phone.lock.otherPc')}
          </button>
        </section>
      ) : (
        <section className="phone-pair-form">
          {link && linkEnded(link) ? (
            <p className="phone-banner">{t(`phone.ended.${link.endedBecause ?? 'expired'}`)}</p>
          ) : (
            link && <p className="phone-banner">{t('phone.pair.replaces', { name: link.storeName })}</p>
          )}
          <p>{t('phone.pair.where')}</p>
          <p className="muted">{t('phone.pair.mirrorNote')}</p>
          <button type="button" onClick={() => setScanning((v) => !v)}>
            {t('phone.pair.scan')}
          </button>
          {scanning && (
            <div className="phone-scan-text">
              <label>
                {t('phone.pair.scanHint')}
                <textarea value={scanText} onChange={(e) => setScanText(e.target.value)} rows={3} />
              </label>
              <button type="button" className="primary" onClick={scanned}>
                {t('phone.pair.use')}
              </button>
            </div>
          )}
          <h2>{t('phone.pair.found')}</h2>
          {found === undefined ? (
            <p className="muted">{t('phone.pair.searching')}</p>
          ) : !found || found.length === 0 ? (
            <p className="muted">{t('phone.pair.noneFound')}</p>
          ) : (
            <ul className="phone-found">
              {found.map((pc) => (
                <li key={`${pc.address}:${pc.port}`}>
                  <button
                    type="button"
                    onClick={() => {
                      setAddress(pc.port === 8080 ? pc.address : `${pc.address}:${pc.port}`);
                      setChosen(true);
                    }}
                  >
                    <strong>{pc.name}</strong>
                    <small>{pc.port === 8080 ? pc.address : `${pc.address}:${pc.port}`}</small>
                  </button>
                </li>
              ))}
            </ul>
          )}
          <button type="button" className="ghost" onClick={() => void search()}>
            {t('phone.pair.searchAgain')}
          </button>
          {chosen && <p className="muted">{t('phone.pair.chosen')}</p>}
          <h2>{t('phone.pair.orType')}</h2>
          <label>
            {t('phone.pair.address')}
            <input value={address} placeholder="192.168.1.20:8080" inputMode="url" onChange={(e) => setAddress(e.target.value)} />
            <small className="muted">{t('phone.pair.addressHint')}</small>
          </label>
          <label>
            {t('phone.pair.code')}
            <input value={code} placeholder="XXXX-XXXX" autoCapitalize="characters" onChange={(e) => setCode(normalizeCode(e.target.value))} />
          </label>
          <button type="button" className="primary" disabled={busy || !addressOk || !codeIsValid(code)} onClick={typed}>
            {busy ? t('phone.pair.busy') : t('phone.pair.link')}
          </button>
        </section>
      )}
      {message && (
        <p role="status" className="phone-message" data-testid="pair-message">
          {message}
        </p>
      )}
      {link && <OutboxList link={link} />}
    </main>
  );
}

export function PhoneEnded({ link, onPairAgain }: { link: PcLink; onPairAgain: () => void }) {
  const { t } = useT();
  const questions = useQuestions();
  const alone = async () => {
    if (!(await questions.confirm({ title: t('phone.forget.mirror'), confirmLabel: t('phone.forget.confirm'), destructive: true }))) return;
    await forgetPc();
    window.location.assign('/m');
  };
  return (
    <main className="phone-center phone-ended">
      <h1>{t('phone.ended.title', { name: link.storeName })}</h1>
      <p>{t(`phone.ended.${link.endedBecause ?? 'unknown'}`)}</p>
      <button type="button" className="primary" onClick={onPairAgain}>
        {t('phone.ended.again')}
      </button>
      <button type="button" onClick={() => void alone()}>
        {t('phone.lock.alone')}
      </button>
    </main>
  );
}
