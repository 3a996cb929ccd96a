// A paired phone whose PC answers no more at its address: the PC started
// again on 8080 is found, proved and used; a look-alike that claims the same
// shop but cannot prove it gets nothing, and neither does one that relays
// every byte to the real PC from another port; the sale made meanwhile
// reaches the PC once. The search on the Wi-Fi is the finder's answer given
// here, so no probe leaves the machine.
import net from 'node:net';
import { expect, test } from '../support/fixtures.mjs';
import { PHONES, linkedPhone, sellOne } from '../support/phone.mjs';
import { Program } from '../support/program.mjs';
import { addProduct } from './till_support.mjs';

// A look-alike that passes every byte to the real PC at `port` and keeps
// what the phone sent it.
async function relayTo(port) {
  const seen = [];
  const sockets = new Set();
  const server = net.createServer((client) => {
    const pc = net.connect(port, '127.0.0.1');
    sockets.add(client).add(pc);
    client.on('data', (d) => seen.push(d.toString('latin1')));
    client.pipe(pc).pipe(client);
    const end = () => (client.destroy(), pc.destroy());
    client.on('error', end).on('close', end);
    pc.on('error', end).on('close', end);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    port: server.address().port,
    seen: () => seen.join(''),
    stop: () => new Promise((resolve) => (sockets.forEach((s) => s.destroy()), server.close(resolve))),
  };
}

test('a PC restarted on 8080 is found again, a look-alike and a relay refused, the waiting sale sent once', async ({ browser, kr }) => {
  await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, cost: 150, stock: 10 });
  const { phone, context, page } = await linkedPhone(browser, kr, PHONES[0], '6829');
  const lookalike = await Program.start();
  const relay = await relayTo(8080);
  try {
    const shopId = await page.evaluate(() => JSON.parse(localStorage.getItem('kr-phone-pc-link-v1')).shopId);
    expect(shopId).toBeTruthy();
    const at = (port) => ({ shopId, name: 'PC', address: '127.0.0.1', hosts: ['127.0.0.1'], port });
    let pcs = [at(lookalike.lanPort)];
    await page.route('**/__kr/invoke/phone_find_pcs', (route) => route.fulfill({ json: { pcs, phoneAddress: null } }));
    const salesOf = async (program) => (await program.call('sales_between', { from: '2000-01-01', to: '2999-12-31', authToken: await program.managerToken() })).filter((s) => s.total > 0);

    // The PC goes away; a sale made meanwhile waits on the phone.
    await kr.halt();
    await sellOne(page, 'Lait');
    await page.getByTestId('sale-done').getByRole('button', { name: 'Nouvelle vente' }).click();
    await page.goto(phone.url('/m/plus/lier-pc'));
    const card = page.getByTestId('pc-card');
    await expect(card).toContainText('1 document à envoyer au PC');
    await card.getByRole('button', { name: 'Synchroniser maintenant' }).click();
    await expect(card).toContainText('En attente du PC');
    await expect(card).toContainText("ce n'est pas le PC de la boutique");
    expect(await salesOf(lookalike)).toHaveLength(0);

    // Started again on 8080, the PC proves the shop and takes the sale.
    kr.lanPort = 8080;
    expect(await kr.launch()).toBe(true);
    expect(await kr.lanServerReady()).toBe(true);
    // Found only through the relay, the PC is not trusted there: the phone
    // says so, and the relay carried nothing but the proof's question.
    pcs = [at(lookalike.lanPort), at(relay.port)];
    await card.getByRole('button', { name: 'Synchroniser maintenant' }).click();
    await expect.poll(() => relay.seen()).toContain('POST /pair/prove');
    await expect(card).toContainText("ce n'est pas le PC de la boutique");
    await expect(card).toContainText('Inutile de redémarrer');
    expect(relay.seen()).not.toMatch(/krd1\.|Authorization|\/sync\/|\/sales/i);
    expect(await salesOf(kr)).toHaveLength(0);

    pcs = [at(relay.port), at(lookalike.lanPort), at(8080)];
    await card.getByRole('button', { name: 'Synchroniser maintenant' }).click();
    await expect(card).toContainText('PC retrouvé');
    await expect(card).toContainText('127.0.0.1:8080');
    await expect.poll(async () => (await salesOf(kr)).length).toBe(1);
    await expect(card).toContainText('Tout ce que ce téléphone a fait est sur le PC.');
    await card.getByRole('button', { name: 'Synchroniser maintenant' }).click();
    await expect(card).toContainText('Tout ce que ce téléphone a fait est sur le PC.');
    expect(await salesOf(kr)).toHaveLength(1);
    expect(await salesOf(lookalike)).toHaveLength(0);
    expect(relay.seen()).not.toMatch(/krd1\.|Authorization|\/sync\/|\/sales/i);
  } finally {
    await relay.stop();
    await context.close();
    await phone.stop();
    await lookalike.stop();
  }
});
