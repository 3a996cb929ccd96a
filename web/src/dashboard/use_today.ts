// Today's local date for a screen that may stay open overnight: the board's
// "Aujourd'hui", its closing status and the days of its periods follow the
// calendar, not the moment the screen was opened.
import { useEffect, useState } from 'react';
import { localToday } from '../books/dates';

/** Today's local date, moving on at local midnight. */
export function useLocalToday(): string {
  const [today, setToday] = useState(() => localToday());
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout>;
    const arm = () => {
      const midnight = new Date();
      midnight.setHours(24, 0, 0, 0);
      // A timer may fire a little early: it waits again until the date has turned.
      timer = setTimeout(() => {
        const now = localToday();
        if (now === today) arm();
        else setToday(now);
      }, Math.max(1000, midnight.getTime() - Date.now() + 50));
    };
    arm();
    return () => clearTimeout(timer);
  }, [today]);
  return today;
}
