// A form filled from a read that may come after the person started typing
// (the first read of the screen, a live change from another PC): the read
// fills the fields the person has not changed and leaves theirs as typed.

/** The form as the read gives it, but with the person's values for the fields in `edited`. */
export function keepEdited<T extends object>(read: T, form: T, edited: ReadonlySet<string>): T {
  if (edited.size === 0) return read;
  const kept = { ...read } as Record<string, unknown>;
  const typed = form as Record<string, unknown>;
  for (const key of edited) if (key in typed) kept[key] = typed[key];
  return kept as T;
}
