// A screen's personal preference as a (value, setter) pair: the stored value
// when it is one of the allowed ones, else the default. The account's
// database copy is read again when the screen is shown, and another window's
// change of the mirror shows here at once.
import { useCallback, useEffect, useState } from 'react';
import { preferences } from './runtime';

export function usePreference<T>(
  scope: string,
  key: string,
  fallback: T,
  valid: (stored: unknown) => stored is T,
): [T, (next: T) => void] {
  const read = useCallback(() => {
    const stored = preferences.read(scope, key);
    return valid(stored) ? stored : fallback;
    // `valid` and `fallback` are the caller's constants.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [scope, key]);
  const [value, setValue] = useState<T>(read);
  useEffect(() => {
    const stop = preferences.subscribe(() => setValue(read()));
    void preferences.refreshFromDatabase();
    return () => {
      stop();
    };
  }, [read]);
  const set = useCallback(
    (next: T) => {
      setValue(next);
      preferences.write(scope, key, next);
    },
    [scope, key],
  );
  return [value, set];
}

/** A validator for one of a fixed list of texts. */
export function oneOf<T extends string>(values: readonly T[]): (stored: unknown) => stored is T {
  return (stored: unknown): stored is T => typeof stored === 'string' && (values as readonly string[]).includes(stored);
}
