// The id a write is sent under, kept while the same write is sent again: its
// reply may have been lost, and the core answers an id it knows with what it
// already did instead of doing it twice. A changed write gets a new id.

export interface Attempt {
  id: string;
  /** What the write was sent with, as one text. */
  key: string;
}

export function keptAttempt(previous: Attempt | null, key: string, makeId: () => string): Attempt {
  return previous && previous.key === key ? previous : { id: makeId(), key };
}
