// A command this version of the core does not have yet answers "Command
// <name> not found". That text is the core's, not the user's: the screen
// shows instead the sentence of the area the command belongs to, in the
// page's language.
import { translate } from '../i18n/translate';
import type { Language, TextKey } from '../i18n/texts';

const MISSING = /^Command ([A-Za-z0-9_:|.-]+) not found$/;

// First match wins: the command's name, or the start of its name.
const AREAS: readonly [RegExp, TextKey][] = [
  [/^(get_contacts|upsert_contact|delete_contact|contacts_|contact_|customer_)/, 'unavailable.contacts'],
  [/^(serial_device|list_serial_ports|list_usb_printers|list_system_printers|print_job)/, 'unavailable.devices'],
  [/^notification/, 'unavailable.notifications'],
  [/^(purchase|supplier_)/, 'unavailable.purchases'],
  [/^(cash_|treasury_|closure_|shift_|session_|handover_)/, 'unavailable.cash'],
  [/^reports?_/, 'unavailable.reports'],
  [/^repairs?_/, 'unavailable.repairs'],
  [/^scale_/, 'unavailable.scales'],
  [/^(sales?_|delivery_note|receipt)/, 'unavailable.sales'],
  [/^(team_|employee|attendance|person_month|absence|payroll|pay_month|pay_line|staff_)/, 'unavailable.team'],
  [/^shop_/, 'unavailable.shop'],
];

/** The missing command's name, or nothing when the text says something else. */
export function missingCommandName(text: string): string | undefined {
  return MISSING.exec(text.trim())?.[1];
}

/** The key of the "not available yet" sentence of the command's area. */
export function unavailableTextKey(command: string): TextKey {
  return AREAS.find(([pattern]) => pattern.test(command))?.[1] ?? 'unavailable.generic';
}

/** A command the core does not have, its message already translated. */
export class CommandUnavailable extends Error {
  readonly command: string;
  constructor(command: string, language: Language) {
    super(translate(unavailableTextKey(command), {}, language));
    this.name = 'CommandUnavailable';
    this.command = command;
  }
}

/**
 * The "not available yet" sentence of a failure that is a command this
 * version lacks, else undefined: a screen shows it once in place of the
 * section, neither as a load failure to retry nor as a notice.
 */
export function unavailableSentence(failure: unknown): string | undefined {
  return failure instanceof CommandUnavailable ? failure.message : undefined;
}

/** The failure as the screen should see it: a missing command becomes `CommandUnavailable`. */
export function convertMissingCommand(failure: unknown, language: Language): unknown {
  const text = typeof failure === 'string' ? failure : failure instanceof Error ? failure.message : undefined;
  const name = text !== undefined ? missingCommandName(text) : undefined;
  return name ? new CommandUnavailable(name, language) : failure;
}
