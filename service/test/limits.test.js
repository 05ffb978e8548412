import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import {
  call,
  connect,
  createMeeting,
  fakeClock,
  fetchPass,
  postFrom,
  SignalingClient,
  signalingUrl,
  startServiceWithMeeting,
  startTestService,
  waitUntil,
} from './helpers.js';
import { Participant } from './sfu-client.js';

const unknownMeeting = { errors: { meeting: ["This meeting doesn't exist. Check the code."] } };

describe('creating meetings', () => {
  const clock = fakeClock();
  let service;
  before(async () => {
    service = await startTestService({ now: clock.now, createLimit: { count: 3, windowMs: 60_000 } });
  });
  after(() => service.stop());

  test('an address may create a few meetings a minute; tries over that answer 429', async () => {
    const create = (body = {}) => call(service, 'POST', '/api/meetings', body);
    const steps = [
      ['first', () => create(), 201],
      ['an invalid try counts too', () => create({ title: 5 }), 422],
      ['at the limit', () => create(), 201],
      ['over the limit', () => create(), 429],
      ['another address has its own count', () => postFrom('127.0.0.2', service, '/api/meetings', {}), 201],
      ['still over, a moment before the window ends', () => (clock.advance(59_999), create()), 429],
      ['the window has passed', () => (clock.advance(2), create()), 201],
    ];
    for (const [name, send, status] of steps) {
      const r = await send();
      assert.equal(r.status, status, `${name}: ${JSON.stringify(r.body)}`);
      if (status === 429) assert.deepEqual(r.body, { errors: { meeting: ['Too many new meetings. Wait a minute and try again.'] } });
    }
  });
});

describe('idle meetings', () => {
  const clock = fakeClock();
  const idle = 10 * 60_000;
  let service;
  before(async () => {
    // Passes outlive the meetings here, so that only the meeting's removal can refuse one.
    service = await startTestService({ now: clock.now, idleMeetingMs: idle, sweepMs: 20, passTtlMs: 3 * idle });
  });
  after(() => service.stop());

  const lookUp = (meeting) => call(service, 'GET', `/api/meetings/${meeting.id}`);

  test('a meeting nobody enters is unknown once it has been idle long enough', async () => {
    const cases = [
      ['never used', async () => {}],
      ['a pass handed out counts as use', async (m) => (clock.advance(idle - 1), await fetchPass(service, m.id))],
    ];
    for (const [name, use] of cases) {
      const meeting = await createMeeting(service);
      await use(meeting);
      clock.advance(idle - 1);
      assert.equal((await lookUp(meeting)).status, 200, name);
      clock.advance(1);
      const gone = await lookUp(meeting);
      assert.equal(gone.status, 404, name);
      assert.deepEqual(gone.body, unknownMeeting, name);
    }
  });

  test('a meeting stays while anybody is connected and expires once it has been empty long enough', async () => {
    const meeting = await createMeeting(service);
    const ann = await Participant.join(service, meeting.id, { name: 'Ann' });
    assert.deepEqual(service.pool.routerCounts(), [1]);
    clock.advance(3 * idle);
    assert.equal((await lookUp(meeting)).status, 200);
    const spare = await fetchPass(service, meeting.id, { name: 'Later' });
    await ann.signaling.close();
    await waitUntil(() => service.pool.routerCounts()[0] === 0, 'the router to close');
    clock.advance(idle);
    // No request touches it: the sweep alone removes it, and the pass handed out for it no longer opens anything.
    await waitUntil(() => !service.registry.all().some((m) => m.id === meeting.id), 'the sweep');
    await assert.rejects(SignalingClient.open(signalingUrl(spare)), { status: 401 });
    assert.equal((await lookUp(meeting)).status, 404);
    assert.equal((await call(service, 'POST', `/api/meetings/${meeting.id}/join`, { name: 'Ann' })).status, 404);
  });
});

describe('a full meeting', () => {
  let service;
  let meeting;
  before(async () => ({ service, meeting } = await startServiceWithMeeting({ maxParticipants: 2, twinProbeMs: 100 })));
  after(() => service.stop());

  const join = (name) => call(service, 'POST', `/api/meetings/${meeting.id}/join`, { name });
  const full = { errors: { meeting: ['This meeting is full.'] } };
  const room = () => service.registry.get(meeting.id).room;

  test('takes as many as may join; connections that have not joined take no seat', async () => {
    const ann = await Participant.join(service, meeting.id, { name: 'Ann' });
    // Connected before the last seat went, never joined: they fill nothing, and the seat goes to whoever joins first.
    const idle = [];
    for (const name of ['Idle 1', 'Idle 2']) idle.push(await connect(service, meeting.id, { name }));
    const spare = await fetchPass(service, meeting.id, { name: 'Spare' });
    const bob = await Participant.join(service, meeting.id, { name: 'Bob' });
    const steps = [
      ['over the limit', () => join('Carol'), 409, full],
      ['the host too', () => call(service, 'POST', `/api/meetings/${meeting.id}/join`, { name: 'Hana', hostKey: meeting.hostKey }), 409, full],
    ];
    for (const [name, send, status, body] of steps) {
      const r = await send();
      assert.equal(r.status, status, name);
      assert.deepEqual(r.body, body, name);
    }
    const joinNow = (client) => client.request('join', { rtpCapabilities: { codecs: [] } });
    await assert.rejects(joinNow(idle[0]), { message: 'This meeting is full.' });
    // A pass handed out before the meeting filled up does not open a connection now.
    await assert.rejects(SignalingClient.open(signalingUrl(spare)), { status: 409 });
    await bob.signaling.close();
    await waitUntil(() => !room().isFull(), 'Bob to leave');
    await joinNow(idle[1]);
    assert.deepEqual(room().joinedPeers().map((p) => p.name).sort(), ['Ann', 'Idle 2']);
    for (const client of [ann.signaling, ...idle]) await client.close();
    await waitUntil(() => room().peers.size === 0, 'everyone to leave');
  });

  test("a client reconnecting to a full meeting gets its seat back from its own broken connection", async () => {
    const ann = await Participant.join(service, meeting.id, { name: 'Ann' });
    const bob = await Participant.join(service, meeting.id, { name: 'Bob' });
    bob.signaling.ws._socket.pause(); // Bob's client gave up on this connection; the service has not noticed
    assert.equal((await join('Bob')).status, 409);
    await ann.signaling.next('peerLeft', (d) => d.peerId === bob.id);
    const again = await Participant.join(service, meeting.id, { name: 'Bob' });
    assert.deepEqual(again.joinReply.peers.map((p) => p.name), ['Ann']);
    await again.signaling.close();
    await ann.signaling.close();
  });
});

describe('per-connection limits', () => {
  const clock = fakeClock();
  let service;
  let meeting;
  before(async () => {
    ({ service, meeting } = await startServiceWithMeeting({ now: clock.now, toggleLimit: { count: 3, windowMs: 1000 } }));
  });
  after(() => service.stop());

  test('before join a connection gets one transport per direction and no more', async () => {
    const client = await connect(service, meeting.id, { name: 'Ann' });
    const steps = [
      [{ direction: 'send' }, null],
      [{ direction: 'recv' }, null],
      [{ direction: 'send' }, 'a send transport already exists'],
      [{ direction: 'recv' }, 'a recv transport already exists'],
    ];
    for (const [data, error] of steps) {
      const made = client.request('createWebRtcTransport', data);
      if (error) await assert.rejects(made, { message: error });
      else assert.equal(typeof (await made).id, 'string');
    }
    assert.equal(service.registry.get(meeting.id).room.peers.get(client.pass.peerId).transports.size, 2);
    await client.close();
  });

  test('a producer is consumed once per connection', async () => {
    const ann = await Participant.join(service, meeting.id, { name: 'Ann' });
    const bob = await Participant.join(service, meeting.id, { name: 'Bob' });
    const mic = await ann.produce('mic');
    await bob.consume(mic.id, ann.id, 'mic');
    await assert.rejects(bob.signaling.request('consume', { transportId: bob.recvTransport.id, producerId: mic.id }), {
      message: 'already consuming that producer',
    });
    assert.equal(service.registry.get(meeting.id).room.consumersOf(mic.id).length, 1);
    await ann.signaling.close();
    await bob.signaling.close();
  });

  test('hand, pause and resume share one budget per participant', async () => {
    const ann = await Participant.join(service, meeting.id, { name: 'Ann' });
    const bob = await Participant.join(service, meeting.id, { name: 'Bob' });
    const mic = await ann.produce('mic');
    const sends = {
      setHand: () => ann.signaling.request('setHand', { raised: true }),
      pauseProducer: () => ann.signaling.request('pauseProducer', { producerId: mic.id }),
      resumeProducer: () => ann.signaling.request('resumeProducer', { producerId: mic.id }),
    };
    for (const send of Object.values(sends)) await send(); // the budget of three is spent
    for (const [method, send] of Object.entries(sends)) {
      await assert.rejects(send(), { message: 'You are sending too fast, slow down.' }, method);
    }
    await bob.signaling.request('setHand', { raised: true }); // another participant's budget is untouched
    assert.equal(service.registry.get(meeting.id).room.peers.get(ann.id).producers.get(mic.id).paused, false);
    clock.advance(1001);
    await sends.pauseProducer();
    await ann.signaling.close();
    await bob.signaling.close();
  });
});

describe('what one address may take', () => {
  const clock = fakeClock();
  let service;
  let meeting;
  before(async () => {
    ({ service, meeting } = await startServiceWithMeeting({
      now: clock.now,
      passLimit: { count: 4, windowMs: 60_000 },
      connectionLimit: { perAddress: 2, total: 3 },
      transportLimit: { perAddress: 3 },
    }));
  });
  after(() => service.stop());
  beforeEach(() => clock.advance(60_001)); // every test starts with a fresh budget of passes

  const room = () => service.registry.get(meeting.id).room;
  const open = (pass, from) => SignalingClient.open(signalingUrl(pass), { from });
  const refusal = (pass, from) => open(pass, from).then((c) => (c.close(), 'opened'), (e) => e.status);

  test('passes: a few a minute per address, counted apart for another address', async () => {
    const ask = (from) => postFrom(from, service, `/api/meetings/${meeting.id}/join`, { name: 'Ann' });
    const tooMany = { errors: { meeting: ['Too many joins from your network. Wait a minute and try again.'] } };
    for (let i = 0; i < 4; i++) assert.equal((await ask('127.0.0.1')).status, 200);
    const steps = [
      ['over the limit', '127.0.0.1', 429],
      ['another address', '127.0.0.2', 200],
      ['still over, a moment before the window ends', '127.0.0.1', 429, 59_999],
      ['the window has passed', '127.0.0.1', 200, 2],
    ];
    for (const [name, from, status, wait = 0] of steps) {
      clock.advance(wait);
      const r = await ask(from);
      assert.equal(r.status, status, name);
      if (status === 429) assert.deepEqual(r.body, tooMany, name);
    }
  });

  test('connections: a few at once per address and in all; a refused pass still opens once there is room', async () => {
    const pass = (from) => fetchPass(service, meeting.id, { from });
    const [a1, a2] = [await open(await pass('127.0.0.1')), await open(await pass('127.0.0.1'))];
    const waiting = await pass('127.0.0.1');
    assert.equal(await refusal(waiting), 429, "over the address's share");
    const b1 = await open(await pass('127.0.0.2'), '127.0.0.2');
    assert.equal(await refusal(await pass('127.0.0.3'), '127.0.0.3'), 503, 'over the total');
    await a1.close();
    await waitUntil(() => room().peers.size === 2, 'the first connection to go');
    const a3 = await open(waiting);
    for (const client of [a2, b1, a3]) await client.close();
    await waitUntil(() => room().peers.size === 0, 'everyone to leave');
  });

  test('transports: a few per address across its connections, given back when a connection goes', async () => {
    const a1 = await connect(service, meeting.id, { name: 'A1' });
    const a2 = await connect(service, meeting.id, { name: 'A2' });
    const b1 = await connect(service, meeting.id, { name: 'B1', from: '127.0.0.2' });
    const make = (client, direction) => client.request('createWebRtcTransport', { direction });
    // Two connections of one address share its count.
    await make(a1, 'send');
    await make(a1, 'recv');
    await make(a2, 'send');
    await assert.rejects(make(a2, 'recv'), { message: 'Too many media transports from your network.' });
    await make(b1, 'send'); // another address has its own
    await make(b1, 'recv');
    await a1.close();
    await waitUntil(() => room().peers.size === 2, 'A1 to leave');
    await make(a2, 'recv');
    for (const client of [a2, b1]) await client.close();
    await waitUntil(() => room().peers.size === 0, 'everyone to leave');
  });
});

describe('connections that do not join', () => {
  const joinWithinMs = 300;
  let service;
  let meeting;
  before(async () => ({ service, meeting } = await startServiceWithMeeting({ joinWithinMs })));
  after(() => service.stop());

  const bounded = { timeout: 5000 }; // a connection never closed would otherwise hang the run
  test('may make their transports at first, and are closed once their time to join is over', bounded, async () => {
    const idle = await connect(service, meeting.id, { name: 'Idle' });
    await idle.request('getRouterRtpCapabilities');
    await idle.request('createWebRtcTransport', { direction: 'send' });
    await idle.request('createWebRtcTransport', { direction: 'recv' });
    const ann = await Participant.join(service, meeting.id, { name: 'Ann' });
    assert.deepEqual(await idle.closed, { code: 4008, reason: 'not joined in time' });
    const room = service.registry.get(meeting.id).room;
    assert.deepEqual([...room.peers.values()].map((p) => p.name), ['Ann']);
    // The joined one stays, and the one closed was nobody the others ever saw.
    await new Promise((r) => setTimeout(r, joinWithinMs));
    assert.equal(ann.signaling.ws.readyState, ann.signaling.ws.OPEN);
    assert.deepEqual(ann.signaling.seen, []);
    await ann.signaling.close();
  });
});
