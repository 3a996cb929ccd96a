// A label scale for the browser tests, at 10.231.0.7 inside the test network
// (support/test-network): it accepts TCP connections on its port and answers
// any datagram on the probe's UDP ports.
import dgram from 'node:dgram';
import net from 'node:net';

export const FAKE_SCALE_IP = '10.231.0.7';

/** Whether this run is inside the test network, where a sweep is safe. */
export const inTestNetwork = () => process.env.KR_TEST_NETWORK === 'inside';

export async function startFakeScale({ port = 5002 } = {}) {
  const tcp = net.createServer((socket) => socket.destroy());
  await new Promise((resolve, reject) => {
    tcp.once('error', reject);
    tcp.listen(port, FAKE_SCALE_IP, resolve);
  });
  const udp = [];
  for (const p of [5001, 5002, 5003]) {
    const s = dgram.createSocket({ type: 'udp4', reuseAddr: true });
    s.on('message', (_msg, from) => s.send('ok', from.port, from.address));
    await new Promise((resolve) => s.bind(p, FAKE_SCALE_IP, resolve));
    udp.push(s);
  }
  return {
    async stop() {
      for (const s of udp) s.close();
      await new Promise((resolve) => tcp.close(resolve));
    },
  };
}
