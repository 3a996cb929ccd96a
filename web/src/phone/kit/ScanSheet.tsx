// Reading a code: the phone's own live scanner when the person chose it and
// the phone has one (its frames reach the page through __krScanFrame), else
// the camera read by the program's own decoder, and always a field where the
// code is typed or a hand scanner types it. Answers the code once, or, in
// continuous scanning, every new code with what the screen made of it, the
// reader staying open; closing answers nothing and stops the camera.
import { useEffect, useRef, useState } from 'react';
import { ModalDialog } from '../../components/ModalDialog';
import { logEntry } from '../../data/log';
import { useT } from '../../i18n/LanguageProvider';
import { startLiveScanner, type LiveScanner } from '../native';
import { FrameRule, type AimingFrame } from '../scan_frames';
import { readPrefs } from './prefs';

type Mode = 'starting' | 'native' | 'camera' | 'typed' | 'denied';

/** The part of the screen the reader looks at: codes elsewhere are not taken. */
const AIM: AimingFrame = { left: 0.08, top: 0.2, right: 0.92, bottom: 0.8 };
const FRAME_MS = 1000 / 15;


/**
 * What the screen made of a code read in continuous scanning: its text, and
 * for an added code the label of the button that takes the same code again;
 * "stop" ends the scan.
 */
export type ScanStatus = { text: string; tone: 'ok' | 'bad'; again?: string } | 'stop';

export function ScanSheet({
  title,
  hint,
  onCode,
  onClose,
  continuous = false,
}: {
  title: string;
  hint?: string;
  /** Each code taken; in continuous scanning its answer is shown and the reader goes on. */
  onCode: (code: string) => void | Promise<ScanStatus | void>;
  onClose: () => void;
  continuous?: boolean;
}) {
  const { t } = useT();
  const [status, setStatus] = useState<Exclude<ScanStatus, 'stop'> | undefined>();
  const [taken, setTaken] = useState(0);
  const [code, setCode] = useState('');
  const [mode, setMode] = useState<Mode>('starting');
  // null: no torch to switch.
  const [torch, setTorch] = useState<boolean | null>(null);
  const [round, setRound] = useState(0);
  // Refusals of the camera so far: after the second, the phone no longer asks.
  const [denials, setDenials] = useState(0);
  const video = useRef<HTMLVideoElement>(null);
  const native = useRef<LiveScanner | undefined>(undefined);
  const track = useRef<MediaStreamTrack | undefined>(undefined);
  const answered = useRef(false);
  const last = useRef('');
  const answer = useRef(onCode);
  answer.current = onCode;
  const take = (text: string) => {
    const c = text.trim();
    if (c === '' || answered.current) return;
    if (!continuous) {
      answered.current = true;
      answer.current(c);
      return;
    }
    setCode('');
    last.current = c;
    void Promise.resolve(answer.current(c)).then((s) => {
      if (s === 'stop') {
        answered.current = true;
        return onClose();
      }
      if (!s) return;
      setStatus(s);
      if (s.tone === 'ok') setTaken((n) => n + 1);
    });
  };

  useEffect(() => {
    let alive = true;
    let stream: MediaStream | undefined;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const camera = async () => {
      const media = typeof navigator !== 'undefined' ? navigator.mediaDevices : undefined;
      if (!media?.getUserMedia) return setMode('typed');
      try {
        stream = await media.getUserMedia({ video: { facingMode: 'environment' }, audio: false });
      } catch (error) {
        if (!alive) return;
        const name = (error as { name?: string })?.name;
        const denied = name === 'NotAllowedError' || name === 'SecurityError';
        if (denied) setDenials((n) => n + 1);
        setMode(denied ? 'denied' : 'typed');
        return;
      }
      if (!alive) return stream.getTracks().forEach((tr) => tr.stop());
      track.current = stream.getVideoTracks()[0] as MediaStreamTrack | undefined;
      setTorch((track.current?.getCapabilities?.() as { torch?: boolean } | undefined)?.torch ? false : null);
      setMode('camera');
      const { CameraDecoder } = await import('./camera_decoder');
      const decoder = new CameraDecoder();
      const v = video.current;
      if (!alive || !v) return;
      v.srcObject = stream;
      await v.play().catch(() => undefined);
      // A code held in view counts once, as the live reader's frames do.
      const frames = new FrameRule();
      const canvas = document.createElement('canvas');
      const ctx = canvas.getContext('2d', { willReadFrequently: true });
      const tick = () => {
        if (!alive || answered.current) return;
        if (ctx && v.videoWidth > 0) {
          canvas.width = v.videoWidth;
          canvas.height = v.videoHeight;
          ctx.drawImage(v, 0, 0);
          const found = decoder.decode(ctx.getImageData(0, 0, canvas.width, canvas.height));
          for (const c of frames.feed(found ? [found] : [], Date.now())) take(c);
          if (answered.current) return;
        }
        timer = setTimeout(tick, FRAME_MS);
      };
      tick();
    };
    // The phone's own live reader only when chosen in the settings.
    (readPrefs().liveScanner ? startLiveScanner(take, AIM) : Promise.reject(new Error('phone:unavailable'))).then(
      (scanner) => {
        if (!alive) return void scanner.stop();
        native.current = scanner;
        setMode('native');
        setTorch(false);
      },
      () => {
        if (alive) void camera().catch((error: unknown) => logEntry('warn', '[phone] the camera could not be read', { error: String(error) }));
      },
    );
    // The camera stops when the app goes to the background.
    const hidden = () => document.visibilityState === 'hidden' && onClose();
    document.addEventListener('visibilitychange', hidden);
    return () => {
      alive = false;
      clearTimeout(timer);
      document.removeEventListener('visibilitychange', hidden);
      void native.current?.stop();
      native.current = undefined;
      stream?.getTracks().forEach((tr) => tr.stop());
      track.current = undefined;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [round]);

  const switchTorch = async () => {
    const next = !torch;
    try {
      if (native.current) setTorch(await native.current.torch(next));
      else if (track.current) {
        await track.current.applyConstraints({ advanced: [{ torch: next } as MediaTrackConstraintSet] });
        setTorch(next);
      }
    } catch (error) {
      logEntry('warn', '[phone] the torch did not switch', { error: String(error) });
    }
  };

  return (
    <ModalDialog title={title} className="phone-sheet" onClose={onClose} testId="scan-sheet">
      <form
        className="ps-sheet-form"
        onSubmit={(e) => {
          e.preventDefault();
          take(code);
        }}
      >
        {mode === 'native' ? (
          <div className="ps-aim" data-testid="scan-native">
            <p className="muted">{hint ?? t('phone.camera.hint')}</p>
          </div>
        ) : (
          <p className="muted">{hint ?? t('phone.camera.hint')}</p>
        )}
        {mode === 'camera' && <video ref={video} className="ps-camera" muted playsInline data-testid="scan-camera" />}
        {mode === 'typed' && <p className="muted">{t('phone.camera.none')}</p>}
        {mode === 'denied' && (
          // The code can still be typed while the camera is refused.
          <div role="alert" className="ps-camera-denied" data-testid="camera-denied">
            <strong>{t('phone.camera.deniedTitle')}</strong>
            <p>{denials > 1 ? t('phone.camera.deniedAgain') : t('phone.camera.denied')}</p>
            {/* Allowed in the settings meanwhile, the camera is tried again. */}
            <button type="button" onClick={() => (setMode('starting'), setRound((n) => n + 1))}>
              {denials > 1 ? t('phone.camera.openSettings') : t('phone.camera.allow')}
            </button>
          </div>
        )}
        {status && (
          <p className={status.tone === 'bad' ? 'ps-error' : 'ps-scan-ok'} role="status" data-testid="scan-status">
            {status.text}
            {status.again && (
              <button type="button" className="ps-scan-again" onClick={() => take(last.current)}>
                {status.again}
              </button>
            )}
          </p>
        )}
        <input aria-label={t('ps.scan.code')} autoFocus inputMode="numeric" autoComplete="off" value={code} onChange={(e) => setCode(e.target.value)} />
        <div className="dialog-buttons">
          {torch !== null && (
            <button type="button" aria-pressed={torch} onClick={() => void switchTorch()}>
              {t('phone.camera.torch')}
            </button>
          )}
          <button type="button" onClick={onClose}>
            {taken > 0 ? t('phone.camera.finish') : t('ps.cancel')}
          </button>
          <button type="submit" className="primary" disabled={code.trim() === ''}>
            {t('ps.scan.ok')}
          </button>
        </div>
      </form>
    </ModalDialog>
  );
}
