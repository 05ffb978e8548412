import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { parseFlags } from '../src/args.js';
import { cameraLayers } from '../src/bench/clips.js';
import { SenderGroup } from '../src/bench/sender-group.js';
import { keyFrameRequests, maxPayload, Vp8RtpStream } from '../src/bench/vp8-rtp.js';
import { call, createMeeting, startTestService, waitUntil } from './helpers.js';
import { Participant } from './sfu-client.js';

const sendersPath = (code) => `/api/bench/meetings/${code}/senders`;
const receivedPath = (code) => `/api/bench/meetings/${code}/received`;

// An IVF file of `count` frames of `size` bytes, a keyframe every `keyEvery`: VP8 frame tags (and a keyframe's start
// code and picture size) in front of filler, which is all the server reads of a picture.
function writeClip(path, { count = 48, keyEvery = 24, size = 1500 } = {}) {
  const header = Buffer.alloc(32);
  header.write('DKIF', 0, 'latin1');
  header.writeUInt16LE(32, 6);
  header.write('VP80', 8, 'latin1');
  const parts = [header];
  for (let i = 0; i < count; i++) {
    const frame = Buffer.alloc(size, 0x55);
    const key = i % keyEvery === 0;
    frame[0] = key ? 0x10 : 0x11; // shown; the lowest bit clear on a keyframe
    if (key) Buffer.from([0, 0, 0x9d, 0x01, 0x2a, 0x40, 0x01, 0xb4, 0x00]).copy(frame, 1);
    const frameHeader = Buffer.alloc(12);
    frameHeader.writeUInt32LE(size, 0);
    frameHeader.writeUInt32LE(i, 4);
    parts.push(frameHeader, frame);
  }
  writeFileSync(path, Buffer.concat(parts));
}

test('VP8 frames become RTP packets of at most the payload size, and PLI and FIR name their SSRCs', () => {
  const stream = new Vp8RtpStream({ ssrc: 0x01020304, rid: 'r1', random: () => 0.5 });
  const cases = [
    ['small frame: one packet', 100, [100]],
    ['a frame just over the limit splits in two even halves', maxPayload + 2, [601, 601]],
    ['a large frame', 3 * maxPayload, [maxPayload, maxPayload, maxPayload]],
  ];
  let seq = stream.seq;
  for (const [name, size, payloads] of cases) {
    const packets = stream.packetize(Buffer.alloc(size, 7), 90_000);
    const headerBytes = 12 + 8 + 6; // RTP, the rid extension, the VP8 descriptor
    assert.deepEqual(packets.map((p) => p.length - headerBytes), payloads, name);
    packets.forEach((p, i) => {
      assert.equal(p[1] & 0x80, i === packets.length - 1 ? 0x80 : 0, `${name}: marker on the last only`);
      assert.equal(p.readUInt16BE(2), seq++ & 0xffff, `${name}: sequence`);
      assert.equal(p.readUInt32BE(4), 90_000);
      assert.equal(p.readUInt32BE(8), 0x01020304);
      assert.equal(p.toString('latin1', 17, 19), 'r1', `${name}: rid`);
      assert.equal(p[20] & 0x10, i === 0 ? 0x10 : 0, `${name}: start of partition on the first only`);
    });
  }

  const pli = Buffer.from([0x81, 206, 0, 2, 0, 0, 0, 1, 0xaa, 0xbb, 0xcc, 0xdd]);
  const fir = Buffer.from([0x84, 206, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9, 1, 0, 0, 0]);
  const receiverReport = Buffer.from([0x80, 201, 0, 1, 0, 0, 0, 1]);
  assert.deepEqual(keyFrameRequests(Buffer.concat([receiverReport, pli, fir])), [0xaabbccdd, 9]);
  assert.deepEqual(keyFrameRequests(pli.subarray(0, 10)), [], 'a truncated packet is ignored');
});

test('--bench-senders takes a folder', () => {
  const folder = mkdtempSync(join(tmpdir(), 'zelvaro-clips-'));
  try {
    writeFileSync(join(folder, 'file'), '');
    assert.deepEqual(parseFlags(['--bench-senders', folder]), { benchSenders: folder });
    for (const bad of [['--bench-senders', join(folder, 'missing')], ['--bench-senders', join(folder, 'file')], ['--bench-senders']]) {
      assert.throws(() => parseFlags(bad), undefined, bad.join(' '));
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

describe('without --bench-senders', () => {
  let service;
  let meeting;
  before(async () => {
    service = await startTestService();
    meeting = await createMeeting(service);
  });
  after(() => service.stop());

  test('the bench paths answer exactly like an unknown path', async () => {
    const unknown = await call(service, 'GET', '/api/no/such/path');
    for (const [method, path] of [
      ['POST', sendersPath(meeting.id)],
      ['DELETE', sendersPath(meeting.id)],
      ['GET', receivedPath(meeting.id)],
    ]) {
      const r = await call(service, method, path, method === 'POST' ? { count: 1 } : undefined);
      assert.equal(r.status, unknown.status, `${method} ${path}`);
      assert.equal(r.text, unknown.text, `${method} ${path}`);
      assert.equal(r.headers.get('allow'), null);
    }
  });
});

describe('with --bench-senders', () => {
  let service;
  let meeting;
  let clips;
  before(async () => {
    clips = mkdtempSync(join(tmpdir(), 'zelvaro-clips-'));
    for (const layer of cameraLayers) writeClip(join(clips, layer.file));
    service = await startTestService({ benchSenders: clips, inspect: true });
    meeting = await createMeeting(service);
  });
  after(async () => {
    await service.stop();
    rmSync(clips, { recursive: true, force: true });
  });

  test('refused requests', async () => {
    for (const [count, status] of [[0, 422], [1.5, 422], ['2', 422], [101, 422], [undefined, 422]]) {
      const r = await call(service, 'POST', sendersPath(meeting.id), { count });
      assert.equal(r.status, status, `count ${count}`);
    }
    assert.equal((await call(service, 'POST', sendersPath('abc-defg-hij'), { count: 1 })).status, 404);
    assert.equal((await call(service, 'GET', sendersPath(meeting.id))).status, 405);
  });

  test('senders are peers with a three-layer camera fed in the background, and go with the last participant', async () => {
    const room = service.registry.get(meeting.id).room;
    const ann = await Participant.join(service, meeting.id, { name: 'Ann', hostKey: meeting.hostKey });
    const added = await call(service, 'POST', sendersPath(meeting.id), { count: 2 });
    assert.equal(added.status, 201, added.text);
    assert.deepEqual(added.body.senders.map((s) => s.name), ['Sender 1', 'Sender 2']);
    for (const { id } of added.body.senders) {
      await ann.signaling.next('peerJoined', (d) => d.id === id);
      await ann.signaling.next('newProducer', (d) => d.peerId === id && d.source === 'cam');
    }

    const packets = async () => {
      const { peers } = (await call(service, 'GET', `/api/inspect/meetings/${meeting.id}`)).body;
      const senders = peers.filter((p) => p.name.startsWith('Sender '));
      assert.equal(senders.length, 2);
      return senders.map(({ producers: [cam] }) => {
        assert.equal(cam.source, 'cam');
        return Object.fromEntries(cam.streams.map((s) => [s.rid, s.packetCount]));
      });
    };
    // 1500-byte frames: two packets a frame on every layer, 24 frames a second.
    await new Promise((r) => setTimeout(r, 300));
    const first = await packets();
    await new Promise((r) => setTimeout(r, 300));
    const second = await packets();
    for (const [i, counts] of second.entries()) {
      assert.deepEqual(Object.keys(counts).sort(), ['r0', 'r1', 'r2']);
      for (const rid of ['r0', 'r1', 'r2']) assert.ok(counts[rid] > (first[i][rid] ?? 0), `sender ${i + 1} ${rid}`);
    }

    // What the server sent each real participant: nothing flows to the fake handler's transports, so only who is
    // counted is checked here.
    const received = await call(service, 'GET', receivedPath(meeting.id));
    assert.equal(received.body.senders, 2);
    assert.deepEqual(received.body.peers.map((p) => p.name), ['Ann']);

    // Removed on request, numbered on when added again, and gone by themselves when the last participant leaves.
    assert.equal((await call(service, 'DELETE', sendersPath(meeting.id))).status, 200);
    for (const { id } of added.body.senders) await ann.signaling.next('peerLeft', (d) => d.peerId === id);
    assert.deepEqual([...room.peers.values()].map((p) => p.name), ['Ann']);
    const again = await call(service, 'POST', sendersPath(meeting.id), { count: 1 });
    assert.deepEqual(again.body.senders.map((s) => s.name), ['Sender 3']);
    await ann.signaling.close();
    await waitUntil(() => room.peers.size === 0, 'the senders leave after the last participant');
    assert.deepEqual(SenderGroup.sendersOf(room), []);
  });
});
