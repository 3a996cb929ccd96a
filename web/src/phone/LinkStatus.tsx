// The link's health as a chip: its tone, its label and what it means.
import { useT } from '../i18n/LanguageProvider';
import { linkDisplay, type PcLink } from './link';
import { useLinkState } from './link_state';

export function LinkStatus({ link, onLockScreen = false }: { link: PcLink; onLockScreen?: boolean }) {
  const { t } = useT();
  const state = useLinkState();
  const shown = linkDisplay(link, state, onLockScreen);
  const healthy = shown.tone === 'ok' || shown.tone === 'teal';
  return (
    <div className={`phone-status tone-${shown.tone}`} role="status" data-testid="link-status">
      <strong>{t(shown.label[0], shown.label[1])}</strong>
      {shown.detail && <small>{t(shown.detail[0], shown.detail[1])}</small>}
      {!healthy && <small>{t('phone.link.address', { address: link.baseUrl.replace(/^https?:\/\//, '') })}</small>}
    </div>
  );
}
