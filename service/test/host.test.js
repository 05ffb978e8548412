import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { call, connect, createMeeting, fetchPass, SignalingClient, signalingUrl, startTestService } from './helpers.js';
import { Participant } from './sfu-client.js';

describe('host actions and the closes that end a meeting', () => {
  let service;
  let meeting;
  let host;
  let bob;

  before(async () => {
    service = await startTestService({ twinProbeMs: 100 });
  });
  after(() => service.stop());

  beforeEach(async () => {
    meeting = await createMeeting(service, { title: 'Hosted', passcode: 'secret1' });
    host = await Participant.join(service, meeting.id, { name: 'Hana', hostKey: meeting.hostKey });
    bob = await Participant.join(service, meeting.id, { name: 'Bob', passcode: 'secret1' });
  });

  test('a participant is refused every host action with a clear reason', async () => {
    const cases = [
      ['hostMute', { peerId: host.id }, 'Only the host can mute others.'],
      ['hostRemove', { peerId: host.id }, 'Only the host can remove others.'],
      ['endMeeting', null, 'Only the host can end the meeting.'],
    ];
    for (const [method, data, error] of cases) {
      await assert.rejects(bob.signaling.request(method, data), { message: error });
    }
    // Nothing happened to anyone.
    assert.equal((await call(service, 'GET', `/api/meetings/${meeting.id}`)).status, 200);
    assert.deepEqual(host.signaling.seen.filter((m) => m !== 'peerJoined'), []);
  });

  test('the host cannot aim at an unknown peer or at itself', async () => {
    await assert.rejects(host.signaling.request('hostMute', { peerId: 'nobody' }), /not in the meeting/);
    await assert.rejects(host.signaling.request('hostRemove', { peerId: host.id }), /yourself/);
  });

  test("hostMute pauses the target's microphone for the others and tells the target who did it", async () => {
    const mic = await bob.produce('mic');
    const cam = await bob.produce('cam');
    const carol = await Participant.join(service, meeting.id, { name: 'Carol', passcode: 'secret1' });
    const micConsumer = (await carol.consume(mic.id, bob.id, 'mic')).reply.id;
    await carol.consume(cam.id, bob.id, 'cam');
    await host.signaling.request('hostMute', { peerId: bob.id });
    assert.deepEqual(await bob.signaling.next('mutedByHost'), { by: 'Hana' });
    assert.deepEqual(await carol.signaling.next('consumerPaused'), { consumerId: micConsumer, paused: true });
    assert.equal(carol.signaling.seen.filter((m) => m === 'consumerPaused').length, 1, 'the camera is untouched');
    // The target can turn the microphone back on.
    await bob.signaling.request('resumeProducer', { producerId: mic.id });
    assert.deepEqual(await carol.signaling.next('consumerPaused'), { consumerId: micConsumer, paused: false });
  });

  test('hostMute of someone without a microphone still tells them', async () => {
    await host.signaling.request('hostMute', { peerId: bob.id });
    assert.deepEqual(await bob.signaling.next('mutedByHost'), { by: 'Hana' });
  });

  test('hostRemove closes the target with "removed by host" and the others see them leave', async () => {
    await host.signaling.request('hostRemove', { peerId: bob.id });
    const closed = await bob.signaling.closed;
    assert.equal(closed.reason, 'removed by host');
    assert.notEqual(closed.code, 4001);
    assert.deepEqual(await host.signaling.next('peerLeft'), { peerId: bob.id });
  });

  test('endMeeting answers the host, tells the others, then closes every socket with 4001', async () => {
    const unjoined = await connect(service, meeting.id, { name: 'Late', passcode: 'secret1' });
    const spare = await fetchPass(service, meeting.id, { name: 'Later', passcode: 'secret1' });
    assert.equal(await host.signaling.request('endMeeting'), null);
    assert.deepEqual(await bob.signaling.next('meetingEnded'), { by: 'Hana' });
    for (const client of [host.signaling, bob.signaling, unjoined]) assert.equal((await client.closed).code, 4001);
    assert.ok(!host.signaling.seen.includes('meetingEnded'));
    assert.deepEqual(bob.signaling.seen.slice(-1), ['meetingEnded'], 'no peerLeft noise after the end');
    assert.equal((await call(service, 'GET', `/api/meetings/${meeting.id}`)).status, 404);
    await assert.rejects(SignalingClient.open(signalingUrl(spare)), { status: 401 });
  });

  test('a new connection of the same name and address drops an earlier one that answers no ping', async () => {
    const mic = await bob.produce('mic');
    const { reply } = await host.consume(mic.id, bob.id, 'mic');
    host.signaling.seen.length = 0;
    bob.signaling.ws._socket.pause(); // the connection its client gave up on: no pongs, no close frame
    const again = await Participant.join(service, meeting.id, { name: 'Bob', passcode: 'secret1' });
    assert.deepEqual(await host.signaling.next('consumerClosed'), { consumerId: reply.id });
    assert.deepEqual(await host.signaling.next('peerLeft'), { peerId: bob.id });
    assert.deepEqual(await host.signaling.next('peerJoined', (d) => d.id === again.id), { id: again.id, name: 'Bob', role: 'participant', handRaised: false, producers: [] });
    assert.deepEqual([...service.registry.get(meeting.id).room.peers.keys()].sort(), [host.id, again.id].sort());
    await again.signaling.close();
  });

  test('two people of the same name behind one address both stay', async () => {
    const second = await Participant.join(service, meeting.id, { name: 'Bob', passcode: 'secret1' });
    assert.deepEqual(second.joinReply.peers.map((p) => p.id).sort(), [host.id, bob.id].sort());
    assert.equal((await bob.signaling.next('peerJoined')).id, second.id);
    await new Promise((r) => setTimeout(r, 300)); // well past the probe of the first Bob
    assert.equal(bob.signaling.ws.readyState, bob.signaling.ws.OPEN);
    assert.ok(!host.signaling.seen.includes('peerLeft'));
    // Each one's requests still reach the others.
    await bob.signaling.request('setHand', { raised: true });
    assert.deepEqual(await second.signaling.next('hand'), { peerId: bob.id, raised: true });
    await second.signaling.close();
  });

  test('another name, or the host key, is not the same participant', async () => {
    const other = await Participant.join(service, meeting.id, { name: 'Bobby', passcode: 'secret1' });
    const asHost = await Participant.join(service, meeting.id, { name: 'Bob', hostKey: meeting.hostKey });
    assert.deepEqual(asHost.joinReply.peers.map((p) => p.name).sort(), ['Bob', 'Bobby', 'Hana']);
    await other.signaling.close();
    await asHost.signaling.close();
  });

  test('a dropped connection is not an ending close for the others', async () => {
    bob.signaling.ws.terminate();
    assert.deepEqual(await host.signaling.next('peerLeft'), { peerId: bob.id });
    assert.equal(host.signaling.ws.readyState, host.signaling.ws.OPEN);
  });

  test('a connection that stops answering pings is dropped', async () => {
    const quiet = await startTestService({ heartbeatMs: 50 });
    try {
      const m = await createMeeting(quiet, {});
      const ann = await Participant.join(quiet, m.id, { name: 'Ann' });
      const gone = await Participant.join(quiet, m.id, { name: 'Gone' });
      gone.signaling.ws._socket.pause(); // a vanished client: no pongs, no close frame
      assert.deepEqual(await ann.signaling.next('peerLeft', () => true, 2000), { peerId: gone.id });
      assert.equal(ann.signaling.ws.readyState, ann.signaling.ws.OPEN, 'an answering client stays');
    } finally {
      await quiet.stop();
    }
  });
});
