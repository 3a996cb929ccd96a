// The camera reader of the phone pages: the rear camera read live (by the
// browser's own barcode reader, else by the program's), else a photo, else
// the code typed by hand. Each read beeps once (a tone made here: nothing
// is fetched).
import { useEffect, useRef, useState } from 'react';
import { ModalDialog } from '../components/ModalDialog';
import { useT } from '../i18n/LanguageProvider';

const FORMATS = ['ean_13', 'ean_8', 'code_128', 'upc_a', 'upc_e', 'code_39', 'qr_code'];
const FRAME_MS = 1000 / 15;

interface Detected {
  rawValue: string;
}
interface Detector {
  detect(source: CanvasImageSource | ImageBitmap): Promise<Detected[]>;
}
type DetectorClass = new (options: { formats: string[] }) => Detector;

/**
 * Where the browser reads no barcodes itself, the program's own decoder
 * reads the picture (loaded with the first frame, served by the program).
 */
class BundledDetector implements Detector {
  private decoder: Promise<{ decode(frame: ImageData): string | null }> | undefined;
  private readonly canvas = document.createElement('canvas');
  async detect(source: CanvasImageSource | ImageBitmap): Promise<Detected[]> {
    this.decoder ??= import('../phone/kit/camera_decoder').then((m) => new m.CameraDecoder());
    const decoder = await this.decoder;
    const s = source as { videoWidth?: number; videoHeight?: number; width?: number; height?: number };
    const width = s.videoWidth || Number(s.width) || 0;
    const height = s.videoHeight || Number(s.height) || 0;
    const ctx = this.canvas.getContext('2d', { willReadFrequently: true });
    if (!ctx || width === 0 || height === 0) return [];
    this.canvas.width = width;
    this.canvas.height = height;
    ctx.drawImage(source, 0, 0);
    const code = decoder.decode(ctx.getImageData(0, 0, width, height));
    return code ? [{ rawValue: code }] : [];
  }
}

function detectorClass(): DetectorClass | undefined {
  const native = (globalThis as { BarcodeDetector?: DetectorClass }).BarcodeDetector;
  if (native) return native;
  return typeof document !== 'undefined' ? (BundledDetector as unknown as DetectorClass) : undefined;
}

function beep(): void {
  try {
    const Ctx = (window as { AudioContext?: typeof AudioContext }).AudioContext;
    if (!Ctx) return;
    const ctx = new Ctx();
    const osc = ctx.createOscillator();
    osc.frequency.value = 1760;
    osc.connect(ctx.destination);
    osc.start();
    osc.stop(ctx.currentTime + 0.08);
    osc.onended = () => void ctx.close();
  } catch {
    // no sound: the read still counts
  }
}

type Mode = 'starting' | 'live' | 'photo' | 'unavailable';

export function BarcodeScannerDialog({ onCode, onClose }: { onCode: (code: string) => void; onClose: () => void }) {
  const { t } = useT();
  const video = useRef<HTMLVideoElement>(null);
  const [mode, setMode] = useState<Mode>('starting');
  // A photo that could not be read; the camera's own failure is not one.
  const [problem, setProblem] = useState<string | undefined>();
  const [analysing, setAnalysing] = useState(false);
  const [manual, setManual] = useState('');

  const take = (code: string) => {
    const c = code.trim();
    if (c === '') return;
    beep();
    onCode(c);
    onClose();
  };

  useEffect(() => {
    const Detector = detectorClass();
    let stream: MediaStream | undefined;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let stopped = false;
    const start = async () => {
      if (!Detector) {
        setMode('unavailable');
        return;
      }
      try {
        stream = await navigator.mediaDevices.getUserMedia({ video: { facingMode: 'environment' } });
      } catch {
        // No camera, or none allowed: a photo is offered instead, the
        // browser's own words ("Requested device not found") left unsaid.
        setMode('photo');
        return;
      }
      if (stopped || !video.current) return;
      video.current.srcObject = stream;
      await video.current.play().catch(() => undefined);
      setMode('live');
      const detector = new Detector({ formats: FORMATS });
      const tick = async () => {
        if (stopped || !video.current) return;
        try {
          const found = await detector.detect(video.current);
          if (found.length > 0 && !stopped) {
            take(found[0].rawValue);
            return;
          }
        } catch {
          // a frame that cannot be read: the next one may
        }
        timer = setTimeout(() => void tick(), FRAME_MS);
      };
      void tick();
    };
    void start();
    return () => {
      stopped = true;
      if (timer) clearTimeout(timer);
      stream?.getTracks().forEach((track) => track.stop());
    };
    // The reader starts once per opening.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const photo = async (file: File | undefined) => {
    const Detector = detectorClass();
    if (!file || !Detector) return;
    setAnalysing(true);
    setProblem(undefined);
    try {
      const found = await new Detector({ formats: FORMATS }).detect(await createImageBitmap(file));
      if (found.length > 0) take(found[0].rawValue);
      else setProblem(t('m.scan.blurred'));
    } catch {
      setProblem(t('m.scan.blurred'));
    } finally {
      setAnalysing(false);
    }
  };

  return (
    <ModalDialog title={t('m.scan.title')} className="m-scan" onClose={onClose}>
        {mode === 'unavailable' ? (
          <div className="m-scan-error" role="status">
            <strong>{t('m.scan.unavailable')}</strong>
            <p>{t('m.scan.noCamera')}</p>
          </div>
        ) : mode === 'photo' ? (
          <div className="m-scan-photo">
            <p className="muted">{t('m.scan.noCamera')}</p>
            <p>{t('m.scan.photoHint')}</p>
            <label className="button">
              {problem ? t('m.scan.photoAgain') : t('m.scan.photo')}
              <input type="file" accept="image/*" capture="environment" hidden onChange={(e) => void photo(e.target.files?.[0])} />
            </label>
            {analysing && <p className="muted">{t('m.scan.analysing')}</p>}
            {problem && !analysing && <p className="error">{problem}</p>}
          </div>
        ) : (
          <div className="m-scan-live">
            <video ref={video} muted playsInline />
            <span className="m-scan-box" />
          </div>
        )}
        {mode !== 'unavailable' && mode !== 'starting' && (
          <small className="muted">{mode === 'live' ? t('m.scan.modeLive') : t('m.scan.modePhoto')}</small>
        )}
        <form
          className="m-scan-manual"
          onSubmit={(e) => {
            e.preventDefault();
            take(manual);
          }}
        >
          <label>
            {t('m.scan.manual')}
            <input value={manual} placeholder={t('m.scan.manualHint')} onChange={(e) => setManual(e.target.value)} autoFocus />
          </label>
          <button type="submit" className="primary" disabled={manual.trim() === ''}>
            {t('m.scan.use')}
          </button>
        </form>
    </ModalDialog>
  );
}
