// How long the free texts of the forms may be, as the core bounds them, so a
// field takes what the core takes and a long text is not refused after it
// was typed. A field's maxLength counts UTF-16 code units, never more than
// the core's characters, so those bounds need nothing else.

/** A note, a reason or a remark: characters. */
export const NOTE_CHARS = 500;
/** The note of a delivery note, counted by the core in bytes of UTF-8. */
export const DELIVERY_NOTE_BYTES = 1000;
/** The driver and the vehicle of a delivery note, after trimming. */
export const DRIVER_CHARS = 80;
export const VEHICLE_CHARS = 40;

/** `text` cut to its longest start of at most `max` bytes of UTF-8, whole characters kept. */
export function withinUtf8Bytes(text: string, max: number): string {
  let used = 0;
  let end = 0;
  for (const ch of text) {
    const cp = ch.codePointAt(0)!;
    used += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    if (used > max) break;
    end += ch.length;
  }
  return text.slice(0, end);
}
