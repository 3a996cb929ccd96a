// "Prix & offres": the promotions, bundles and customer price lists of the
// shop, the same records and editors as the desktop's, which the till (the
// phone's own included) applies in the order shown at the top.
import { useT } from '../../i18n/LanguageProvider';
import { OffersTab, type OffersSub } from '../../offers/OffersTab';
import { useCatalogue } from '../../products/use_catalogue';
import { PhonePage } from '../kit/ui';
import { useLink } from '../link_state';
import { ON_PC_KEY } from '../kit/linked';
import '../../stock/stock.css';

const PHONE_SUBS: readonly OffersSub[] = ['promotions', 'bundles', 'priceLists'];

export default function OffersPage() {
  const { t } = useT();
  const { products } = useCatalogue();
  // On a copy of the shop the offers are the PC's: changed here, they would
  // reach no PC and the next copy would undo them.
  const onCopy = !!useLink()?.mirror;
  return (
    <PhonePage title={t('pcat.offers.title')} parent="/m/plus" testId="offers-page">
      <p className="muted">{t('pcat.offers.order')}</p>
      {onCopy && <p className="ps-note">{t(ON_PC_KEY)}</p>}
      <div className="ps-offers">
        <OffersTab products={products} subs={PHONE_SUBS} readOnly={onCopy} />
      </div>
    </PhonePage>
  );
}
