import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { consumerKeyFrameRequests, consumerPacketCount, producerStreams } from '../src/inspect.js';
import { call, createMeeting, startServiceWithMeeting, startTestService } from './helpers.js';
import { Participant } from './sfu-client.js';

const inspectPath = (code) => `/api/inspect/meetings/${code}`;

describe('without --inspect', () => {
  let service;
  let meeting;
  before(async () => ({ service, meeting } = await startServiceWithMeeting()));
  after(() => service.stop());

  test('the inspect path answers exactly like an unknown path', async () => {
    const unknown = await call(service, 'GET', '/api/no/such/path');
    assert.equal(unknown.status, 404);
    for (const [method, path] of [
      ['GET', inspectPath(meeting.id)],
      ['GET', inspectPath('abc-defg-hij')],
      ['POST', inspectPath(meeting.id)],
      ['GET', '/api/inspect/meetings'],
    ]) {
      const r = await call(service, method, path);
      assert.equal(r.status, unknown.status, `${method} ${path}`);
      assert.equal(r.text, unknown.text, `${method} ${path}`);
      assert.equal(r.headers.get('content-type'), unknown.headers.get('content-type'));
      assert.equal(r.headers.get('allow'), null);
    }
  });
});

describe('with --inspect', () => {
  let service;
  let meeting;
  before(async () => {
    service = await startTestService({ inspect: true });
    meeting = await createMeeting(service, { title: 'Inspected', passcode: 'secret1' });
  });
  after(() => service.stop());

  const unknownMeeting = { errors: { meeting: ["This meeting doesn't exist. Check the code."] } };
  const cases = [
    ['unknown meeting', 'GET', inspectPath('abc-defg-hij'), 404, unknownMeeting],
    ['malformed code', 'GET', inspectPath('ABC'), 404, unknownMeeting],
    ['undecodable code', 'GET', inspectPath('%E0%A4%A'), 404, unknownMeeting],
    ['read-only', 'POST', () => inspectPath(meeting.id), 405, { errors: { method: ['Use GET.'] } }],
    ['a meeting nobody has entered', 'GET', () => inspectPath(meeting.id), 200, { peers: [] }],
  ];
  for (const [name, method, path, status, body] of cases) {
    test(name, async () => {
      const r = await call(service, method, typeof path === 'function' ? path() : path);
      assert.equal(r.status, status, r.text);
      assert.deepEqual(r.body, body);
    });
  }

  test("the SFU's view follows participants, producers and consumers", async () => {
    const ann = await Participant.join(service, meeting.id, { name: 'Ann', hostKey: meeting.hostKey });
    const bob = await Participant.join(service, meeting.id, { name: 'Bob', passcode: 'secret1' });
    const mic = await ann.produce('mic');
    const cam = await ann.produce('cam');
    await ann.signaling.request('pauseProducer', { producerId: mic.id });
    const { reply: micConsumer } = await bob.consume(mic.id, ann.id, 'mic');
    const { reply: camConsumer } = await bob.consume(cam.id, ann.id, 'cam');

    const r = await call(service, 'GET', inspectPath(meeting.id));
    assert.equal(r.status, 200, r.text);
    for (const secret of [meeting.hostKey, 'secret1', ann.signaling.pass.token, bob.signaling.pass.token]) {
      assert.equal(r.text.includes(secret), false, 'no secret in the view');
    }
    const { peers } = r.body;
    assert.deepEqual(Object.keys(r.body), ['peers']);
    assert.deepEqual(peers.map((p) => [p.id, p.name, p.role]), [[ann.id, 'Ann', 'host'], [bob.id, 'Bob', 'participant']]);
    for (const p of peers) assert.deepEqual(Object.keys(p), ['id', 'name', 'role', 'transports', 'producers', 'consumers']);
    const [annView, bobView] = peers;

    // The fake handler sends DTLS parameters but no ICE check ever arrives, so every state stays "new".
    const transports = (view) => view.transports.map((t) => [t.id, t.direction, t.iceState, t.dtlsState]);
    for (const [who, view] of [[ann, annView], [bob, bobView]]) {
      assert.deepEqual(transports(view), [
        [who.sendTransport.id, 'send', 'new', 'new'],
        [who.recvTransport.id, 'recv', 'new', 'new'],
      ]);
      for (const t of view.transports) {
        assert.deepEqual(Object.keys(t), ['id', 'direction', 'iceState', 'dtlsState', 'availableOutgoingBitrate']);
      }
    }

    assert.deepEqual(
      annView.producers.map(({ id, kind, source, paused }) => ({ id, kind, source, paused })),
      [
        { id: mic.id, kind: 'audio', source: 'mic', paused: true },
        { id: cam.id, kind: 'video', source: 'cam', paused: false },
      ],
    );
    for (const p of annView.producers) {
      assert.deepEqual(Object.keys(p), ['id', 'kind', 'source', 'paused', 'score', 'streams']);
      assert.ok(Array.isArray(p.score));
      assert.deepEqual(p.streams, [], 'no RTP has reached the server');
    }
    assert.deepEqual(annView.consumers, []);
    assert.deepEqual(bobView.producers, []);
    assert.deepEqual(bobView.consumers, [
      { id: micConsumer.id, producerId: mic.id, kind: 'audio', paused: false, producerPaused: true, packetCount: 0, keyFrameRequests: 0, nackCount: 0, packetsRetransmitted: 0, currentLayers: null, preferredLayers: null },
      { id: camConsumer.id, producerId: cam.id, kind: 'video', paused: false, producerPaused: false, packetCount: 0, keyFrameRequests: 0, nackCount: 0, packetsRetransmitted: 0, currentLayers: null, preferredLayers: { spatialLayer: 2, temporalLayer: 2 } },
    ]);

    // The service's own addition: a consumer's preferred layers, shown by the view; checked like every request.
    await bob.signaling.request('setConsumerPreferredLayers', { consumerId: camConsumer.id, spatialLayer: 0, temporalLayer: 1 });
    await bob.signaling.request('setConsumerPreferredLayers', { consumerId: camConsumer.id, spatialLayer: 1 });
    const preferred = (await call(service, 'GET', inspectPath(meeting.id))).body.peers[1].consumers[1].preferredLayers;
    assert.equal(preferred.spatialLayer, 1);
    for (const [data, error] of [
      [{ consumerId: 'nope', spatialLayer: 0 }, /no consumer/],
      [{ consumerId: micConsumer.id, spatialLayer: 0 }, /no layers/],
      [{ consumerId: camConsumer.id, spatialLayer: -1 }, /"spatialLayer"/],
      [{ consumerId: camConsumer.id, spatialLayer: 1.5 }, /"spatialLayer"/],
      [{ consumerId: camConsumer.id, spatialLayer: '1' }, /"spatialLayer"/],
      [{ consumerId: camConsumer.id, spatialLayer: 1, temporalLayer: null }, /"temporalLayer"/],
    ]) {
      await assert.rejects(bob.signaling.request('setConsumerPreferredLayers', data), error, JSON.stringify(data));
    }
    assert.deepEqual(
      (await call(service, 'GET', inspectPath(meeting.id))).body.peers[1].consumers[1].preferredLayers,
      preferred,
      'a refused request changes nothing',
    );

    // A producer closed on request leaves the view with its consumers; a participant who leaves takes theirs.
    await ann.signaling.request('closeProducer', { producerId: cam.id });
    const between = (await call(service, 'GET', inspectPath(meeting.id))).body;
    assert.deepEqual(between.peers[1].consumers.map((c) => c.id), [micConsumer.id]);
    await bob.signaling.close();
    const later = (await call(service, 'GET', inspectPath(meeting.id))).body;
    assert.deepEqual(later.peers.map((p) => p.id), [ann.id]);
    assert.deepEqual(later.peers[0].producers.map((p) => p.id), [mic.id]);
    await ann.signaling.close();
  });
});

test('stream entries come from the matching stats type', () => {
  const base = { timestamp: 1, kind: 'video', mimeType: 'video/VP8', packetsLost: 0, score: 10, jitter: 0 };
  const inbound = (extra) => ({ ...base, type: 'inbound-rtp', ...extra });
  const outbound = (extra) => ({ ...base, type: 'outbound-rtp', ...extra });
  // Loss and timing figures pass through; those mediasoup leaves out are null.
  const seen = (extra) => ({ ...extra, jitter: 0, packetsLost: 0, packetsRepaired: null, nackCount: null });
  const cases = [
    ['no stream yet', [], [], 0, 0],
    ['one stream without rid', [inbound({ ssrc: 11, packetCount: 5, byteCount: 500, bitrate: 4000 })],
      [seen({ rid: null, ssrc: 11, packetCount: 5, byteCount: 500, bitrate: 4000 })], 0, 0],
    ['simulcast layers keep their rids and order',
      [inbound({ ssrc: 1, rid: 'r0', packetCount: 3, byteCount: 30, bitrate: 100 }), inbound({ ssrc: 2, rid: 'r1', packetCount: 4, byteCount: 40, bitrate: 200, rtxSsrc: 9 })],
      [seen({ rid: 'r0', ssrc: 1, packetCount: 3, byteCount: 30, bitrate: 100 }), seen({ rid: 'r1', ssrc: 2, packetCount: 4, byteCount: 40, bitrate: 200 })], 0, 0],
    // A consumer's stats hold its own stream and then its producer's.
    ['consumer stats count only what was sent, and the receiver\'s keyframe requests',
      [outbound({ ssrc: 7, packetCount: 12, byteCount: 1200, bitrate: 900, pliCount: 2, firCount: 1 }), inbound({ ssrc: 8, rid: 'r2', packetCount: 40, byteCount: 4000, bitrate: 3000, pliCount: 5, nackCount: 3, packetsRepaired: 2 })],
      [{ ...seen({ rid: 'r2', ssrc: 8, packetCount: 40, byteCount: 4000, bitrate: 3000 }), nackCount: 3, packetsRepaired: 2 }], 12, 3],
  ];
  for (const [name, stats, streams, sent, requests] of cases) {
    assert.deepEqual(producerStreams(stats), streams, name);
    assert.equal(consumerPacketCount(stats), sent, name);
    assert.equal(consumerKeyFrameRequests(stats), requests, name);
  }
});
