// What the label and ticket cases share: an article as the product form
// saves it, and a printer on 127.0.0.1 (label or receipt) that keeps what it receives.
import net from 'node:net';

export function article(id, over = {}) {
  return {
    id, productType: 'stock', barcodes: [], barcodeMetadata: [], name: id, familyId: null, category: 'Épicerie', brand: '',
    price: 100, cost: 50, stock: 10, minStock: 0, unit: 'pcs', plu: '', wholesaleEnabled: false, wholesalePrice: 0,
    wholesaleMinQty: 0, vatRate: 19, supplier: '', image: '', shortLabel: '', buttonColor: '', allowPriceOverride: false,
    isActive: true, barcode: null, packSize: 1, shelf: null, status: null, maxDiscountPercent: 100, targetMargin: null,
    note: null, sku: null, ...over,
  };
}

export async function labelSink() {
  const received = [];
  const server = net.createServer((socket) => {
    const chunks = [];
    socket.on('data', (c) => chunks.push(c));
    socket.on('end', () => received.push(Buffer.concat(chunks)));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { address: `127.0.0.1:${server.address().port}`, received, close: () => server.close() };
}
