// The core's answers that keep a line in the cart: the session may not take
// a whole line out (the right to void a sale), or it is no longer valid.
// Any other failure of the removed-lines journal (no desktop runtime, a
// database error) is only logged and the line goes.
import { errorText } from '../products/catalogue_writes';

const KEEPS_THE_LINE = new Set([
  "Retirer une ligne demande le droit d'annuler une vente",
  'Session expirée ou invalide',
  'Session ouverte désactivée',
  'Utilisateur inactif ou introuvable',
  'Authentification requise',
]);

export function isRightRefusal(failure: unknown): boolean {
  return KEEPS_THE_LINE.has(errorText(failure).trim());
}
