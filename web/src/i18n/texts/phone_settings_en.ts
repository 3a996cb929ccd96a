// English texts of the phone's settings, accounts, legal identity, printer and import screens.
import type { PhoneSettingsKey } from './keys';

export const phoneSettingsEn: Record<PhoneSettingsKey, string> = {
  "pset.printer.none": "No printer",
  "pset.print.permission": "KR may not use Bluetooth. Allow “Nearby devices” in the app's settings.",
  "pset.print.bluetooth-off": "Bluetooth is off. Turn it on, then try again.",
  "pset.print.no-bluetooth": "This phone has no Bluetooth.",
  "pset.print.unreachable": "The printer does not answer. Check that it is on and within reach.",
  "pset.print.write": "Printing was interrupted. Look at the receipt before printing again.",
  "pset.print.unavailable": "Printing is not possible on this device.",
};
