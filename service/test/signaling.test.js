import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { call, connect, createMeeting, fakeClock, fetchPass, SignalingClient, signalingUrl, startServiceWithMeeting, startTestService } from './helpers.js';
import { Participant } from './sfu-client.js';

describe('passes', () => {
  const clock = fakeClock();
  let service;
  let meeting;
  before(async () => ({ service, meeting } = await startServiceWithMeeting({ now: clock.now })));
  after(() => service.stop());

  const refusal = (url) => SignalingClient.open(url).then(
    (c) => (c.close(), 'opened'),
    (e) => e.status,
  );

  test('a pass opens one WebSocket only', async () => {
    const pass = await fetchPass(service, meeting.id);
    const first = await SignalingClient.open(signalingUrl(pass));
    assert.equal(await refusal(signalingUrl(pass)), 401);
    await first.close();
    assert.equal(await refusal(signalingUrl(pass)), 401);
  });

  test('a pass expires when unused for a minute', async () => {
    const fresh = await fetchPass(service, meeting.id);
    const stale = await fetchPass(service, meeting.id);
    clock.advance(59_999);
    const client = await SignalingClient.open(signalingUrl(fresh));
    await client.close();
    clock.advance(2);
    assert.equal(await refusal(signalingUrl(stale)), 401);
  });

  test('unknown tokens and paths are refused', async () => {
    const base = service.url.replace('http:', 'ws:');
    assert.equal(await refusal(`${base}/ws?token=${'A'.repeat(32)}`), 401);
    assert.equal(await refusal(`${base}/ws`), 401);
    assert.equal(await refusal(`${base}/other?token=x`), 404);
  });
});

describe('bad input', () => {
  let service;
  let meeting;
  before(async () => ({ service, meeting } = await startServiceWithMeeting({ maxFrameBytes: 64 * 1024 })));
  after(() => service.stop());

  test('malformed frames get an error reply and the connection stays usable', async () => {
    const client = await connect(service, meeting.id, { name: 'Ann' });
    const frames = [
      ['not JSON', 'hello', null, /malformed JSON/],
      ['not an object', '[1,2]', null, /JSON object/],
      ['id as a string', JSON.stringify({ id: '1', method: 'join', data: null }), null, /"id"/],
      ['method not a string', JSON.stringify({ id: 101, method: 5, data: null }), 101, /"method"/],
      ['unknown method', JSON.stringify({ id: 102, method: 'fly', data: null }), 102, /unknown method "fly"/],
      ['inherited property name', JSON.stringify({ id: 103, method: '__proto__', data: null }), 103, /unknown method/],
      ['request before join', JSON.stringify({ id: 104, method: 'chat', data: { text: 'hi' } }), 104, /join the meeting first/],
      ['produce before join', JSON.stringify({ id: 105, method: 'produce', data: {} }), 105, /join the meeting first/],
    ];
    for (const [, text] of frames) client.sendRaw(text);
    client.ws.send(Buffer.from([1, 2, 3]), { binary: true });
    assert.deepEqual(await client.request('getRouterRtpCapabilities').then((c) => Array.isArray(c.codecs)), true);
    for (const [name, , id, error] of frames) {
      const reply = client.replies.find((r) => r.id === id && error.test(r.error));
      assert.ok(reply, `${name}: ${JSON.stringify(client.replies)}`);
      assert.equal(reply.ok, false);
    }
    assert.ok(client.replies.some((r) => r.error === 'frames must be text'));
    await client.close();
  });

  test('wrong payloads are refused with a reason', async () => {
    const ann = await Participant.join(service, meeting.id, { name: 'Ann' });
    const sig = ann.signaling;
    const mic = await ann.produce('mic');
    const send = ann.sendTransport.id;
    const recv = ann.recvTransport.id;
    const cases = [
      ['createWebRtcTransport', null, /data must be an object/],
      ['createWebRtcTransport', { direction: 'sideways' }, /"direction"/],
      ['createWebRtcTransport', { direction: 'send' }, /already exists/],
      ['connectWebRtcTransport', { transportId: 5 }, /"transportId"/],
      ['connectWebRtcTransport', { transportId: 'nope', dtlsParameters: {} }, /no transport/],
      ['connectWebRtcTransport', { transportId: send, dtlsParameters: { fingerprints: 'x' } }, /fingerprints/],
      ['restartIce', { transportId: 'nope' }, /no transport/],
      ['join', { rtpCapabilities: {} }, /already joined/],
      ['produce', { transportId: recv, kind: 'audio', rtpParameters: {}, appData: { source: 'mic' } }, /no send transport/],
      ['produce', { transportId: send, kind: 'audio', rtpParameters: {}, appData: { source: 'cam' } }, /must be video/],
      ['produce', { transportId: send, kind: 'audio', rtpParameters: {}, appData: { source: 'mic' } }, /already producing "mic"/],
      ['produce', { transportId: send, kind: 'video', rtpParameters: {}, appData: null }, /"appData"/],
      ['produce', { transportId: send, kind: 'video', rtpParameters: { codecs: 'x' }, appData: { source: 'cam' } }, /./],
      ['consume', { transportId: recv, producerId: 'nope' }, /no producer/],
      ['consume', { transportId: recv, producerId: mic.id }, /your own producer/],
      ['consume', { transportId: send, producerId: mic.id }, /no recv transport/],
      ['resumeConsumer', { consumerId: 'nope' }, /no consumer/],
      ['pauseProducer', { producerId: 'nope' }, /no producer of yours/],
      ['resumeProducer', { producerId: 42 }, /"producerId"/],
      ['closeProducer', [], /data must be an object/],
      ['setHand', { raised: 'yes' }, /"raised"/],
      ['reaction', { emoji: '' }, /"emoji"/],
      ['reaction', { emoji: 'free words shown floating over the stage' }, /"emoji" must be one of/],
      ['reaction', { emoji: '\u2764' }, /"emoji" must be one of/], // the heart without its variation selector
      ['reaction', { emoji: '🎉🎉' }, /"emoji" must be one of/],
      ['chat', { text: 5 }, /"text"/],
      ['hostMute', { peerId: ann.id }, /Only the host/],
    ];
    for (const [method, data, error] of cases) {
      await assert.rejects(sig.request(method, data), (e) => {
        assert.match(e.message, error, `${method} ${JSON.stringify(data)}`);
        return true;
      });
    }
    // The producer refused above left nothing behind, and the service still answers.
    assert.equal((await call(service, 'GET', `/api/meetings/${meeting.id}`)).status, 200);
    await sig.close();
  });

  test('an oversized frame closes the connection', async () => {
    const client = await connect(service, meeting.id, { name: 'Big' });
    client.sendRaw(JSON.stringify({ id: 1, method: 'chat', data: { text: 'x'.repeat(70 * 1024) } }));
    assert.equal((await client.closed).code, 1009);
    assert.equal((await call(service, 'GET', `/api/meetings/${meeting.id}`)).status, 200);
  });
});

describe('a media worker that dies', () => {
  let service;
  before(async () => {
    service = await startTestService();
  });
  after(() => service.stop());

  test('closes its meetings for reconnection and is replaced', async () => {
    const meeting = await createMeeting(service);
    const ann = await Participant.join(service, meeting.id, { name: 'Ann' });
    const worker = service.pool.slots[0].worker;
    process.kill(worker.pid, 'SIGKILL');
    const closed = await ann.signaling.closed;
    assert.equal(closed.code, 1011);
    assert.notEqual(closed.code, 4001);
    for (let i = 0; i < 50 && service.pool.slots[0].worker === worker; i++) await new Promise((r) => setTimeout(r, 20));
    const again = await Participant.join(service, meeting.id, { name: 'Ann' });
    assert.ok(again.id);
    await again.signaling.close();
  });
});
