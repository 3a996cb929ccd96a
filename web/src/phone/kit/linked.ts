// Whether this phone works for a PC: operations the PC keeps (stock, supplier
// payments, corrections, documents) are refused here with one sentence.
import { useLink } from '../link_state';

export const ON_PC_KEY = 'ps.onPc';

/** True while the phone is linked to a PC (even a link the PC has ended: its stock is still the PC's). */
export function useLinked(): boolean {
  return !!useLink();
}
