import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { createMeeting, fakeClock, startTestService } from './helpers.js';
import { Participant } from './sfu-client.js';

describe('two participants walk the catalogue', () => {
  const clock = fakeClock();
  let service;
  let ann;
  let bob;
  let annMic;
  let annCam;
  let bobCamConsumer; // Bob's consumer of Ann's camera
  let meeting;

  before(async () => {
    service = await startTestService({ now: clock.now, chatLimit: { count: 3, windowMs: 1000 } });
    meeting = await createMeeting(service, { title: 'Walk', passcode: null });
    ann = await Participant.join(service, meeting.id, { name: 'Ann', hostKey: meeting.hostKey });
  });
  after(() => service.stop());

  test('the router offers opus, VP8 and H264 with rtx; transports are ICE-lite on loopback', async () => {
    const caps = await ann.signaling.request('getRouterRtpCapabilities');
    const mimes = caps.codecs.map((c) => c.mimeType);
    for (const m of ['audio/opus', 'video/VP8', 'video/H264', 'video/rtx']) assert.ok(mimes.includes(m), m);
    assert.ok(Array.isArray(caps.headerExtensions));
    const { send, recv } = ann.transportRecords;
    assert.notEqual(send.id, recv.id);
    for (const record of [send, recv]) {
      assert.deepEqual(Object.keys(record).sort(), ['dtlsParameters', 'iceCandidates', 'iceParameters', 'id']);
      assert.ok(record.iceCandidates.length > 0);
      for (const c of record.iceCandidates) assert.equal(c.ip, '127.0.0.1');
      assert.ok(record.iceCandidates.some((c) => c.protocol === 'udp'));
    }
    const { iceParameters } = await ann.signaling.request('restartIce', { transportId: ann.sendTransport.id });
    assert.equal(typeof iceParameters.usernameFragment, 'string');
    assert.equal(typeof iceParameters.password, 'string');
    assert.equal(iceParameters.iceLite, true);
    assert.deepEqual(ann.joinReply.you, { id: ann.signaling.pass.peerId, name: 'Ann', role: 'host' });
    assert.deepEqual(ann.joinReply.peers, []);
  });

  test("a newcomer's join reply lists every other participant with all current producers", async () => {
    annMic = await ann.produce('mic');
    annCam = await ann.produce('cam');
    await ann.signaling.request('pauseProducer', { producerId: annMic.id });
    bob = await Participant.join(service, meeting.id, { name: 'Bob' });
    assert.deepEqual(bob.joinReply.peers, [
      {
        id: ann.id,
        name: 'Ann',
        role: 'host',
        handRaised: false,
        producers: [
          { id: annMic.id, source: 'mic', paused: true },
          { id: annCam.id, source: 'cam', paused: false },
        ],
      },
    ]);
    assert.deepEqual(await ann.signaling.next('peerJoined'), { id: bob.id, name: 'Bob', role: 'participant', handRaised: false, producers: [] });
  });

  test('consume replies carry what the client needs, and media starts on resumeConsumer', async () => {
    const mic = await bob.consume(annMic.id, ann.id, 'mic');
    assert.equal(mic.reply.kind, 'audio');
    assert.equal(mic.reply.producerPaused, true);
    const cam = await bob.consume(annCam.id, ann.id, 'cam');
    assert.deepEqual(Object.keys(cam.reply).sort(), ['id', 'kind', 'producerId', 'producerPaused', 'rtpParameters']);
    assert.equal(cam.reply.producerId, annCam.id);
    assert.equal(cam.reply.producerPaused, false);
    assert.equal(cam.consumer.kind, 'video');
    bobCamConsumer = cam.reply.id;
    const onServer = service.registry.get(meeting.id).room.peers.get(bob.id).consumers.get(bobCamConsumer);
    assert.equal(onServer.paused, false);
  });

  test('a new producer reaches the others as newProducer', async () => {
    const bobMic = await bob.produce('mic');
    assert.deepEqual(await ann.signaling.next('newProducer'), { producerId: bobMic.id, peerId: bob.id, source: 'mic' });
    const { reply } = await ann.consume(bobMic.id, bob.id, 'mic');
    assert.equal(reply.producerPaused, false);
    assert.ok(!bob.signaling.methodsSeen().includes('newProducer'), 'the producer is not announced to its owner');
  });

  test('pausing and resuming a producer reach its consumers as consumerPaused', async () => {
    await ann.signaling.request('pauseProducer', { producerId: annCam.id });
    assert.deepEqual(await bob.signaling.next('consumerPaused'), { consumerId: bobCamConsumer, paused: true });
    await ann.signaling.request('resumeProducer', { producerId: annCam.id });
    assert.deepEqual(await bob.signaling.next('consumerPaused'), { consumerId: bobCamConsumer, paused: false });
  });

  test('a closed screen producer closes its consumers', async () => {
    const screen = await ann.produce('screen');
    assert.equal(screen.rtpParameters.encodings.length, 1);
    const announced = await bob.signaling.next('newProducer', (d) => d.source === 'screen');
    const { reply } = await bob.consume(announced.producerId, ann.id, 'screen');
    await ann.signaling.request('closeProducer', { producerId: screen.id });
    assert.deepEqual(await bob.signaling.next('consumerClosed'), { consumerId: reply.id });
    // The source is free again for a new share.
    const again = await ann.produce('screen');
    await bob.signaling.next('newProducer', (d) => d.producerId === again.id);
  });

  test('hands and reactions go to the others only', async () => {
    await ann.signaling.request('setHand', { raised: true });
    assert.deepEqual(await bob.signaling.next('hand'), { peerId: ann.id, raised: true });
    // The menu's six, exactly as the client sends them: the heart with its variation selector.
    for (const emoji of ['👍', '👏', '\u2764\uFE0F', '😂', '😮', '🎉']) {
      await bob.signaling.request('reaction', { emoji });
      assert.deepEqual(await ann.signaling.next('reaction'), { peerId: bob.id, emoji });
    }
    await ann.signaling.request('setHand', { raised: false });
    assert.deepEqual(await bob.signaling.next('hand'), { peerId: ann.id, raised: false });
    assert.ok(!ann.signaling.methodsSeen().includes('hand'));
    assert.ok(!bob.signaling.methodsSeen().includes('reaction'));
    // A raised hand shows in the record a later joiner gets.
    await bob.signaling.request('setHand', { raised: true });
    await ann.signaling.next('hand');
  });

  test('chat: the stored record comes back as the reply and to everyone as a notification', async () => {
    const record = await bob.signaling.request('chat', { text: '  hello all  ' });
    assert.deepEqual(Object.keys(record).sort(), ['at', 'id', 'name', 'peerId', 'text']);
    assert.equal(record.text, 'hello all');
    assert.equal(record.peerId, bob.id);
    assert.equal(record.name, 'Bob');
    assert.equal(record.at, clock.t);
    assert.deepEqual(await ann.signaling.next('chat'), record);
    assert.deepEqual(await bob.signaling.next('chat'), record);
  });

  test('chat refuses empty and over-long texts, and more than a few messages a second', async () => {
    await assert.rejects(bob.signaling.request('chat', { text: '   ' }), /empty/);
    await assert.rejects(bob.signaling.request('chat', { text: 'x'.repeat(2001) }), /too long/);
    clock.advance(1000);
    await bob.signaling.request('chat', { text: 'é'.repeat(2000) });
    await bob.signaling.request('chat', { text: 'two' });
    await bob.signaling.request('chat', { text: 'three' });
    await assert.rejects(bob.signaling.request('chat', { text: 'four' }), /slow down/);
    // Another sender has a limit of its own.
    await ann.signaling.request('chat', { text: 'mine' });
    clock.advance(1001);
    await bob.signaling.request('chat', { text: 'later' });
  });

  test('a departed peer closes its consumers, then peerLeft', async () => {
    const carol = await Participant.join(service, meeting.id, { name: 'Carol' });
    const bobRecord = carol.joinReply.peers.find((p) => p.id === bob.id);
    assert.equal(bobRecord.handRaised, true);
    const bobMic = bobRecord.producers.find((p) => p.source === 'mic');
    const { reply } = await carol.consume(bobMic.id, bob.id, 'mic');
    carol.signaling.seen.length = 0;
    await bob.signaling.close();
    assert.deepEqual(await carol.signaling.next('peerLeft'), { peerId: bob.id });
    assert.deepEqual(await carol.signaling.next('consumerClosed'), { consumerId: reply.id });
    assert.deepEqual(carol.signaling.seen, ['consumerClosed', 'peerLeft']);
    await ann.signaling.next('peerLeft', (d) => d.peerId === bob.id);
    await carol.signaling.close();
  });
});
