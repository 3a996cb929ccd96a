// English texts shared by the phone's screens.
import type { PhoneKitKey } from './keys';

export const phoneKitEn: Record<PhoneKitKey, string> = {
  "ps.back": "Back",
  "ps.cancel": "Cancel",
  "ps.save": "Save",
  "ps.onPc": "On a phone linked to a PC, this is done on the PC.",
  "ps.period": "Period",
  "ps.period.today": "Today",
  "ps.period.week": "7 days",
  "ps.period.month": "30 days",
  "ps.period.year": "12 months",
  "ps.today": "Today",
  "ps.yesterday": "Yesterday",
  "ps.scan.hint": "Put the barcode inside the frame",
  "ps.scan.code": "Barcode",
  "ps.scan.ok": "OK",
  "ps.stale.text": "Close it to start today's business day. The sales already made stay recorded.",
  "ps.stale.close": "Close the day of {date}",
  "ps.stale.blocked": "This day cannot be closed here ({reasons}). Close it from the PC.",
};
