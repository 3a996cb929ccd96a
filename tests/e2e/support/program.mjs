// Starts the built program with the local browser bridge on a free loopback
// port and a data folder of its own, and calls its commands the way a test
// seeds data: only through commands.
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Whether nothing holds `port` on `host` (a machine without that address
// holds nothing there).
function unheld(port, host) {
  return new Promise((resolve) => {
    const server = createServer();
    server.unref();
    server.once('error', (e) => resolve(e.code !== 'EADDRINUSE' && e.code !== 'EACCES'));
    server.listen(port, host, () => server.close(() => resolve(true)));
  });
}

/**
 * A free port for a server the program starts itself (its own PostgreSQL),
 * below the kernel's range for ports given out on request: a port from
 * `freePort` is free only when probed, and another program of the run may be
 * given it for its bridge before this server binds it.
 */
export async function freeServerPort() {
  let low = 32768;
  try {
    low = Number(readFileSync('/proc/sys/net/ipv4/ip_local_port_range', 'utf8').trim().split(/\s+/)[0]) || low;
  } catch {
    // the usual range
  }
  const first = 10_000;
  for (let tries = 0; tries < 200; tries += 1) {
    const port = first + Math.floor(Math.random() * Math.max(1, low - first));
    if ((await unheld(port, '127.0.0.1')) && (await unheld(port, '::1'))) return port;
  }
  return freePort();
}

// How long one readiness probe may go unanswered before it is asked again: a
// probe lost on its way (a connection the program dropped as it started)
// would otherwise hold the start until its case's limit, with nothing said.
const kAskLimitMs = 10_000;

// The programs still running: a start given up by its case's limit must not
// leave its program behind when the worker ends.
const running = new Set();
process.once('exit', () => {
  for (const child of running) child.kill('SIGKILL');
});

export class Program {
  /**
   * A running program (`env` adds to its environment; with `phone`, run as
   * a shop's phone: its own data folder, no LAN server, a fresh
   * installation). Unless `firstStart`, the shop has been through its
   * first sign-in: the manager replaced the original key (and took 6829
   * back, the key the tests type) and confirmed the cashier's 9473.
   * Its LAN server listens on a loopback port of its own, so that parallel
   * programs never compete for the usual LAN port (8080).
   */
  static async start({ firstStart = false, env = {}, phone = false, within } = {}) {
    if (!process.env.KR_BINARY) throw new Error('KR_BINARY names the program to test');
    const dir = mkdtempSync(join(tmpdir(), 'kr-e2e-'));
    const secret = randomBytes(24).toString('hex');
    mkdirSync(join(dir, 'run'), { mode: 0o700 });
    // The ports are free when probed; another process may take one before the
    // program binds it, so a start that lost a port tries other ones. A start
    // that is only slow (a first start writes the whole database, which
    // takes long on a busy disk) is waited for: the case's own limit bounds
    // it, and killing it would throw its work away.
    // With `within`, a start still not ready by then is ended, so that the
    // case fails with what the program wrote rather than with a bare limit.
    let p;
    let late = false;
    const watchdog = within === undefined ? undefined : setTimeout(() => {
      late = true;
      void p?.halt();
    }, within);
    try {
      for (let attempt = 0; attempt < 3 && !late; attempt += 1) {
        p = new Program(dir, secret, await freePort());
        p.env = env;
        p.lanPort = await freePort();
        p.phone = phone;
        if ((await p.launch()) && (phone || (await p.lanServerReady()))) {
          if (!firstStart && !phone) await p.chooseKeys();
          if (!late) return p;
        }
        await p.halt();
      }
    } catch (e) {
      if (!late) throw e;
    } finally {
      clearTimeout(watchdog);
    }
    rmSync(dir, { recursive: true, force: true });
    const when = late ? ` within ${Math.round(within / 1000)} s` : '';
    throw new Error(`the program did not start${when}:\n${p?.output ?? ''}`);
  }

  constructor(dir, secret, port) {
    this.dir = dir;
    this.secret = secret;
    this.port = port;
    this.origin = `http://127.0.0.1:${port}`;
    this.output = '';
    this.env = {};
  }

  /** Starts the program and waits until its bridge answers, asking every `pollMs` ms. */
  async launch({ pollMs = 100 } = {}) {
    const args = ['--serve', `127.0.0.1:${this.port}`, ...(this.phone ? ['--phone'] : [])];
    this.child = spawn(process.env.KR_BINARY, args, {
      env: {
        ...process.env,
        XDG_DATA_HOME: join(this.dir, 'data'),
        XDG_CONFIG_HOME: join(this.dir, 'config'),
        XDG_RUNTIME_DIR: join(this.dir, 'run'),
        KR_MACHINE_KEY_DIR: join(this.dir, 'key'),
        KR_BRIDGE_SECRET: this.secret,
        SERVER_HOST: '127.0.0.1',
        SERVER_PORT: String(this.lanPort),
        DATABASE_URL: '',
        POSTGRES_URL: '',
        DISPLAY: '',
        WAYLAND_DISPLAY: '',
        ...this.env,
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    this.child.stdout.on('data', (d) => (this.output += d));
    this.child.stderr.on('data', (d) => (this.output += d));
    running.add(this.child);
    this.child.once('exit', () => running.delete(this.child));
    const exited = new Promise((resolve) => this.child.once('exit', () => resolve(false)));
    // Until it answers or ends (a port it could not bind ends it).
    while (!this.ended()) {
      const ready = await Promise.race([this.ping(), exited]);
      if (ready) return true;
      await new Promise((r) => setTimeout(r, pollMs));
    }
    return false;
  }

  /** Whether this program's own LAN server answers on its port (false when it could not bind it). */
  async lanServerReady() {
    while (!this.ended()) {
      if (this.output.includes('Failed to bind the LAN server')) return false;
      try {
        const r = await fetch(`http://127.0.0.1:${this.lanPort}/server/health`, { signal: AbortSignal.timeout(kAskLimitMs) });
        const body = await r.json();
        if (r.ok && typeof body?.status === 'string') return true;
      } catch {
        // not bound yet
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    return false;
  }

  /** Whether the process has ended, by itself or by a signal. */
  ended() {
    return !this.child || this.child.exitCode !== null || this.child.signalCode !== null;
  }

  /** Stops the process and keeps its folder (a start tried again uses it). */
  async halt() {
    if (this.ended()) return;
    const gone = new Promise((resolve) => this.child.once('exit', resolve));
    this.child.kill('SIGKILL');
    await gone;
  }

  async ping() {
    try {
      const r = await fetch(`${this.origin}/__kr/invoke/app_get_info`, {
        method: 'POST',
        headers: { Authorization: `Bearer ${this.secret}`, 'Content-Type': 'application/json' },
        body: '{}',
        signal: AbortSignal.timeout(kAskLimitMs),
      });
      return r.ok;
    } catch {
      return false;
    }
  }

  /** Calls a command; answers its JSON reply or throws the error text. */
  async call(name, args = {}, window = 'main') {
    const r = await fetch(`${this.origin}/__kr/invoke/${name}`, {
      method: 'POST',
      headers: {
        Authorization: `Bearer ${this.secret}`,
        'Content-Type': 'application/json',
        'X-KR-Window': window,
      },
      body: JSON.stringify(args),
    });
    const text = await r.text();
    const value = text === '' ? null : JSON.parse(text);
    if (!r.ok) throw new Error(typeof value === 'string' ? value : `status ${r.status}`);
    return value;
  }

  /** What the first manager does at a new installation, through commands. */
  async chooseKeys() {
    const first = await this.call('auth_login', { passkey: '6829' });
    const authToken = first.token;
    await this.call('users_update', { id: first.id, patch: { passkey: 'e2e-own-key' }, authToken });
    await this.call('users_update', { id: first.id, patch: { passkey: '6829' }, authToken });
    await this.call('users_update', { id: 'cashier-1', patch: { passkey: '9473' }, authToken });
  }

  /** A manager's session token (the manager key 6829). */
  async managerToken() {
    return (await this.call('auth_login', { passkey: '6829' })).token;
  }

  /** Lets a browser context use the bridge: the cookie the bridge sets when opened with its secret. */
  async admit(context) {
    await context.addCookies([
      { name: `kr_bridge_${this.port}`, value: this.secret, url: this.origin, httpOnly: true, sameSite: 'Strict' },
    ]);
  }

  url(path) {
    return this.origin + path;
  }

  async stop() {
    if (!this.ended()) {
      const gone = new Promise((resolve) => this.child.once('exit', resolve));
      this.child.kill('SIGTERM');
      const timer = setTimeout(() => this.child.kill('SIGKILL'), 5_000);
      await gone;
      clearTimeout(timer);
    }
    rmSync(this.dir, { recursive: true, force: true });
  }
}
