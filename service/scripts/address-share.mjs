// Black-box check of the per-address limits against a running service: one address opens connections (each making
// its two transports, never joining) until the service refuses it; another address then joins the same meeting; the
// first address's connections are closed when their time to join is over, the joined one stays.
//
//   node service/scripts/address-share.mjs [--server http://127.0.0.1:8080] [--from 127.0.0.1] [--other 127.0.0.2]
//
// Linux routes all of 127.0.0.0/8 to loopback, so a service listening on 127.0.0.1 sees a client bound to 127.0.0.2
// as another address; nothing leaves the machine.
import { request } from 'node:http';
import { parseArgs } from 'node:util';
import WebSocket from 'ws';

const { values: opts } = parseArgs({
  options: {
    server: { type: 'string', default: 'http://127.0.0.1:8080' },
    from: { type: 'string', default: '127.0.0.1' },
    other: { type: 'string', default: '127.0.0.2' },
  },
});
// Far above any share the service gives one address by default; the script stops there whatever it answers.
const mostTries = 1000;

function post(path, body, localAddress) {
  return new Promise((resolve, reject) => {
    const options = { method: 'POST', localAddress, headers: { 'content-type': 'application/json' } };
    const req = request(`${opts.server}${path}`, options, (res) => {
      let text = '';
      res.on('data', (d) => (text += d));
      res.on('end', () => resolve({ status: res.statusCode, body: JSON.parse(text || 'null') }));
    });
    req.on('error', reject);
    req.end(JSON.stringify(body));
  });
}

// An open signaling connection with request/reply, or the HTTP status that refused the upgrade.
function openSignaling(pass, localAddress) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(`${pass.mediaUrl}/ws?token=${encodeURIComponent(pass.token)}`, { localAddress });
    ws.once('unexpected-response', (req, res) => resolve({ refused: res.statusCode }));
    ws.once('error', reject);
    ws.once('open', () => {
      ws.on('error', () => {}); // the close that follows says enough
      let nextId = 1;
      const pending = new Map();
      ws.on('message', (raw) => {
        const frame = JSON.parse(raw.toString());
        const slot = pending.get(frame.id);
        if (!slot) return;
        pending.delete(frame.id);
        if (frame.ok) slot.resolve(frame.data);
        else slot.reject(new Error(frame.error));
      });
      const closed = new Promise((done) => ws.once('close', (code, reason) => done({ code, reason: `${reason}` })));
      const call = (method, data = null) => {
        const id = nextId++;
        ws.send(JSON.stringify({ id, method, data }));
        return new Promise((res, rej) => pending.set(id, { resolve: res, reject: rej }));
      };
      resolve({ ws, call, closed });
    });
  });
}

async function setUp(connection) {
  await connection.call('getRouterRtpCapabilities');
  await connection.call('createWebRtcTransport', { direction: 'send' });
  await connection.call('createWebRtcTransport', { direction: 'recv' });
}

const created = await post('/api/meetings', { title: 'Address share', passcode: null }, opts.other);
if (created.status !== 201) throw new Error(`creating the meeting: ${created.status} ${JSON.stringify(created.body)}`);
const code = created.body.id;
const joinPath = `/api/meetings/${code}/join`;
console.log(`meeting ${code}`);

const held = [];
const started = Date.now();
let refusal = null;
while (!refusal && held.length < mostTries) {
  const pass = await post(joinPath, { name: `Idle ${held.length + 1}` }, opts.from);
  if (pass.status !== 200) {
    refusal = `REST join ${pass.status} ${JSON.stringify(pass.body)}`;
    break;
  }
  const connection = await openSignaling(pass.body, opts.from);
  if (connection.refused) {
    refusal = `WebSocket upgrade HTTP ${connection.refused}`;
    break;
  }
  held.push(connection);
  await setUp(connection).catch((e) => (refusal = `createWebRtcTransport: ${e.message}`));
}
console.log(`${opts.from}: ${held.length} connections in ${Date.now() - started} ms, none joined`);
console.log(`${opts.from}: the next one refused: ${refusal ?? `none within ${mostTries} (no limit?)`}`);

const pass = await post(joinPath, { name: 'Other' }, opts.other);
if (pass.status !== 200) throw new Error(`${opts.other}: REST join ${pass.status} ${JSON.stringify(pass.body)}`);
const other = await openSignaling(pass.body, opts.other);
if (other.refused) throw new Error(`${opts.other}: WebSocket upgrade HTTP ${other.refused}`);
const capabilities = await other.call('getRouterRtpCapabilities');
await setUp(other);
const joined = await other.call('join', { rtpCapabilities: { codecs: capabilities.codecs } });
console.log(`${opts.other}: joined; others in the meeting: ${joined.peers.length}`);

const closes = await Promise.all(held.map((c) => c.closed));
const reasons = new Set(closes.map((c) => `${c.code} "${c.reason}"`));
const after = Date.now() - started;
console.log(`${opts.from}: all ${closes.length} closed after ${after} ms with ${[...reasons].join(', ')}`);
console.log(`${opts.other}: still connected: ${other.ws.readyState === WebSocket.OPEN}`);
other.ws.close();
