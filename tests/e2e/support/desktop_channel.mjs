// A desktop call channel for the page, as the desktop shell would install
// it: `answer(name, args, data)` runs in the page and answers the calls it
// knows (a value or a promise); for the others it returns undefined and the
// call goes to the program through its bridge.
export function installDesktopChannel(page, answer, data = null) {
  return page.addInitScript({ content: `(${channel.toString()})(${answer.toString()}, ${JSON.stringify(data)});` });
}

function channel(answer, data) {
  const bridge = async (name, args) => {
    const r = await fetch(`/__kr/invoke/${encodeURIComponent(name)}`, {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(args ?? {}),
    });
    const text = await r.text();
    if (!r.ok) throw JSON.parse(text);
    return text === '' ? null : JSON.parse(text);
  };
  window.__KR_IPC__ = {
    windowLabel: 'main',
    listen: () => () => {},
    invoke: async (name, args) => {
      const known = answer(name, args, data);
      return known === undefined ? bridge(name, args) : known;
    },
  };
}
