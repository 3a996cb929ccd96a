// "Connecter un téléphone": the phone app's address as a QR code, with the
// steps to open it on a phone of the same network.
import { useRef, useEffect, useState } from 'react';
import { useModalFocus } from '../../components/use_modal_focus';
import { QrCode } from '../../components/QrCode';
import { useT } from '../../i18n/LanguageProvider';
import './till_input.css';

export interface LanAddress {
  protocol: 'http' | 'https' | string;
  localIp: string;
  port: number;
}

/** The LAN server's address followed by "/m", else this page's origin followed by "/m". */
export function phoneAppUrl(lan: LanAddress | null | undefined, origin: string): string {
  if (lan && lan.localIp && lan.port > 0) return `${lan.protocol || 'http'}://${lan.localIp}:${lan.port}/m`;
  return `${origin.replace(/\/$/, '')}/m`;
}

export interface ConnectPhoneDialogProps {
  /** The LAN server's address as the store information gives it, when known. */
  lan: LanAddress | null;
  /** Starts the realtime connection. */
  onOpen?: () => void;
  onClose: () => void;
}

const STEPS = ['tillInput.phoneStep1', 'tillInput.phoneStep2', 'tillInput.phoneStep3', 'tillInput.phoneStep4'];

export default function ConnectPhoneDialog({ lan, onOpen, onClose }: ConnectPhoneDialogProps) {
  const { t, dir } = useT();
  const focusBox = useRef<HTMLDivElement>(null);
  useModalFocus(focusBox);
  const [copied, setCopied] = useState<string | null>(null);
  const url = phoneAppUrl(lan, window.location.origin);
  useEffect(() => onOpen?.(), [onOpen]);

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(url);
      setCopied(t('tillInput.linkCopied'));
    } catch {
      setCopied(t('tillInput.copyFailed'));
    }
  };

  return (
    <div className="overlay" onClick={onClose}>
      <div
        role="dialog"
        ref={focusBox}
        aria-modal="true"
        className="dialog"
        dir={dir}
        onClick={(e) => e.stopPropagation()}
        onKeyDown={(e) => {
          if (e.key === 'Escape') onClose();
          e.stopPropagation();
        }}
      >
        <h2>{t('tillInput.connectPhone')}</h2>
        <QrCode text={url} size={280} margin={1} dark="#000000" light="#ffffff" />
        <p>{t('tillInput.phoneScanHint')}</p>
        {lan && (
          <p className="ti-row-sub">
            {lan.localIp} · {lan.port}
          </p>
        )}
        <div className="ti-lookup-bar">
          <code style={{ flex: 1, overflowWrap: 'anywhere' }}>{url}</code>
          <button type="button" onClick={() => void copy()}>
            {t('common.copy')}
          </button>
        </div>
        {copied && <p role="status">{copied}</p>}
        <ol>
          {STEPS.map((s) => (
            <li key={s}>{t(s)}</li>
          ))}
        </ol>
        <div className="dialog-buttons">
          <button type="button" onClick={onClose} data-dialog-close="">
            {t('common.close')}
          </button>
        </div>
      </div>
    </div>
  );
}
