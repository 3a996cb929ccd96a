// The floating "Quantité" badge: the pending number, else the locked one.
import { useT } from '../../i18n/LanguageProvider';
import type { Multiplier } from './scanner';
import './till_input.css';

export default function MultiplierBadge({ multiplier }: { multiplier: Multiplier }) {
  const { t } = useT();
  const shown = multiplier.pending !== '' ? multiplier.pending : multiplier.locked !== null ? String(multiplier.locked) : null;
  if (shown === null) return null;
  return (
    <div className="ti-badge" role="status" data-testid="till-multiplier">
      {t('tillInput.multiplier')} {shown}x
    </div>
  );
}
