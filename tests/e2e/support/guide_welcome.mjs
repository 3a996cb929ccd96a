// The guided tours' welcome, which every new account sees once in a corner of
// the screen. Pages that must not show it (the cases of other screens, the
// tours' pictures) start as accounts that have already put it off.

/** In the page: a tutorial record that is not there reads as one that has put the welcome off. */
export function welcomedAlready() {
  const read = Storage.prototype.getItem;
  Storage.prototype.getItem = function getItem(key) {
    const value = read.call(this, key);
    return value === null && String(key).startsWith('kr-tutorial-v3:') ? '{"skipAutoPrompt":true,"completed":[]}' : value;
  };
}

/** Makes every page of `context` start without the welcome. */
export const withoutWelcome = (context) => context.addInitScript({ content: `(${welcomedAlready.toString()})();` });
