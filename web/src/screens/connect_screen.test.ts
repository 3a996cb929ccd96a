import { describe, expect, it } from 'vitest';
import { phoneAddress, phoneCanReach } from './ConnectScreen';

describe('the address offered to a phone', () => {
  it.each([
    ['http://192.168.1.20:8080/m', true],
    ['https://caisse.local:8443/m', true],
    ['http://10.0.0.5/m', true],
    ['http://127.0.0.1:34099/m', false],
    ['http://127.1.2.3/m', false],
    ['http://localhost:8080/m', false],
    ['http://[::1]:8080/m', false],
    ['http://0.0.0.0:8080/m', false],
    ['kavrelo://app/m', false],
    ['not an address', false],
    ['', false],
  ])('%s reachable by a phone: %s', (address, reachable) => {
    expect(phoneCanReach(address)).toBe(reachable);
  });

  it('is the LAN server when it answers, else the page itself', () => {
    expect(phoneAddress({ protocol: 'https', lan_ip: '192.168.1.20', port: 8443, store_name: 'X' }, 'http://127.0.0.1:1')).toBe(
      'https://192.168.1.20:8443/m',
    );
    expect(phoneAddress(undefined, 'http://127.0.0.1:1')).toBe('http://127.0.0.1:1/m');
  });
});
