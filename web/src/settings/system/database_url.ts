// The database form's rules: where the data lives, the PostgreSQL address
// built from the form's fields (and read back from a saved one), when TLS is
// forced, and when a configuration may be saved.

/** Where the data lives, as the form offers it. */
export type Hosting = 'sqlite' | 'server' | 'hosted' | 'advanced';

export interface ServerFields {
  host: string;
  port: string;
  database: string;
  user: string;
  password: string;
  tls: boolean;
}

export const EMPTY_SERVER: ServerFields = { host: '', port: '', database: '', user: '', password: '', tls: false };

/** What db_test_configuration and db_save_configuration take. */
export interface DatabaseConfig {
  driver: 'sqlite' | 'postgres';
  postgresUrl: string;
}

const bare = (host: string) => host.trim().replace(/^\[(.*)\]$/, '$1');

/** This PC itself: localhost, ::1 or 127.x.y.z. */
export function isLocalHost(host: string): boolean {
  const h = bare(host).toLowerCase();
  return h === 'localhost' || h === '::1' || /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(h);
}

/** A hosted base and every host but this PC need TLS whatever the box says. */
export const tlsForced = (hosting: Hosting, host: string): boolean =>
  hosting === 'hosted' || (hosting === 'server' && bare(host) !== '' && !isLocalHost(host));

/** A port field: empty, or a number from 1 to 65535. */
export function portValid(port: string): boolean {
  const p = port.trim();
  if (p === '') return true;
  if (!/^\d{1,5}$/.test(p)) return false;
  const n = Number(p);
  return n >= 1 && n <= 65535;
}

/**
 * The PostgreSQL address of the form, or "" when the host, the database or
 * the user is missing or the port is not a number from 1 to 65535.
 */
export function buildPostgresUrl(hosting: Hosting, f: ServerFields): string {
  const host = bare(f.host);
  const database = f.database.trim();
  const user = f.user.trim();
  if (host === '' || database === '' || user === '' || !portValid(f.port)) return '';
  const port = f.port.trim();
  const tls = f.tls || tlsForced(hosting, host);
  return (
    'postgresql://' +
    encodeURIComponent(user) +
    ':' +
    encodeURIComponent(f.password) +
    '@' +
    (host.includes(':') ? `[${host}]` : host) +
    (port !== '' ? `:${port}` : '') +
    '/' +
    encodeURIComponent(database) +
    (tls ? '?sslmode=require' : '')
  );
}

const decode = (text: string): string => {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
};

/** A saved postgres or postgresql address read back into the fields; nothing for any other text. */
export function parsePostgresUrl(url: string): ServerFields | undefined {
  const m = /^postgres(?:ql)?:\/\/(?:([^:@/?#]*)(?::([^@/?#]*))?@)?(\[[^\]]*\]|[^:/?#]*)(?::(\d*))?(?:\/([^?#]*))?(?:\?([^#]*))?/i.exec(
    url.trim(),
  );
  if (!m) return undefined;
  const params = new URLSearchParams(m[6] ?? '');
  const sslmode = (params.get('sslmode') ?? '').toLowerCase();
  return {
    host: bare(decode(m[3] ?? '')),
    port: m[4] && m[4] !== '' ? m[4] : '5432',
    database: decode(m[5] ?? ''),
    user: decode(m[1] ?? ''),
    password: decode(m[2] ?? ''),
    tls: sslmode === 'require' || sslmode === 'verify-ca' || sslmode === 'verify-full',
  };
}

/** The configuration the form stands for; nothing while a server's address is incomplete. */
export function formConfig(hosting: Hosting, fields: ServerFields, advancedUrl: string): DatabaseConfig | undefined {
  if (hosting === 'sqlite') return { driver: 'sqlite', postgresUrl: '' };
  const url = hosting === 'advanced' ? advancedUrl.trim() : buildPostgresUrl(hosting, fields);
  return url === '' ? undefined : { driver: 'postgres', postgresUrl: url };
}

/** Two configurations are the same test subject when driver and address match exactly. */
export const configKey = (c: DatabaseConfig): string => `${c.driver}\n${c.postgresUrl}`;

/**
 * Whether "Enregistrer" may be pressed: SQLite at once; PostgreSQL only once
 * the exact configuration shown has been tested successfully.
 */
export function canSaveConfig(config: DatabaseConfig | undefined, testedKey: string | undefined): boolean {
  if (!config) return false;
  if (config.driver === 'sqlite') return true;
  return testedKey !== undefined && testedKey === configKey(config);
}
