// A participant that costs almost nothing: a peer of the room as every client sees it (peerJoined, newProducer, a
// camera of three simulcast layers), whose camera is a producer on a DirectTransport fed in-process from pre-encoded
// clips. It has no socket: notifications to it go nowhere.
import { randomInt, randomUUID } from 'node:crypto';
import { Peer } from '../peer.js';
import { cameraLayers } from './clips.js';
import {
  keyFrameRequests,
  ridExtensionId,
  ridExtensionUri,
  senderReport,
  vp8PayloadType,
  Vp8RtpStream,
} from './vp8-rtp.js';

export const frameRate = 24;
const ticksPerFrame = 90_000 / frameRate;

// What Room and Peer call on a connection's socket; never open, so nothing is ever sent.
const noSocket = Object.freeze({ OPEN: 1, readyState: 3, send() {}, close() {}, terminate() {}, ping() {} });

function cameraParameters(layers, cname) {
  return {
    codecs: [
      {
        mimeType: 'video/VP8',
        payloadType: vp8PayloadType,
        clockRate: 90_000,
        // PLI and FIR reach the DirectTransport as RTCP; no NACK: nothing is lost in-process.
        rtcpFeedback: [{ type: 'nack', parameter: 'pli' }, { type: 'ccm', parameter: 'fir' }],
      },
    ],
    headerExtensions: [{ uri: ridExtensionUri, id: ridExtensionId }],
    encodings: layers.map(({ rid, scaleResolutionDownBy, maxBitrate }) => ({ rid, scaleResolutionDownBy, maxBitrate })),
    rtcp: { cname, reducedSize: true },
  };
}

export class SyntheticSender {
  // Adds the peer `name` to `room` and publishes its camera; `start` is the clip position it begins at (the clips
  // loop; a keyframe request moves a layer on to the next keyframe). `onClose` runs once when its transport closes
  // (the sender removed, the meeting ended, the service stopping).
  static async join(room, { name, clips, start = 0, onClose }) {
    const router = await room.router();
    const peer = new Peer({ id: randomUUID(), name, role: 'participant', address: 'bench', socket: noSocket });
    peer.synthetic = true;
    room.addPeer(peer);
    room.join(peer, router.rtpCapabilities);
    const sender = new SyntheticSender(room, peer, clips, start);
    try {
      const transport = await router.createDirectTransport();
      peer.transports.set('send', transport);
      transport.observer.once('close', () => {
        sender.closed = true;
        onClose?.(sender);
      });
      if (peer.closed) throw new Error('the meeting ended');
      transport.on('rtcp', (packet) => sender.onRtcp(packet));
      sender.transport = transport;
      sender.producer = await transport.produce({
        kind: 'video',
        // The CNAME becomes a receiver's stream id: no spaces.
        rtpParameters: cameraParameters(cameraLayers, peer.id),
        appData: { source: 'cam', peerId: peer.id },
      });
      if (peer.closed) throw new Error('the meeting ended');
      room.addProducer(peer, sender.producer);
    } catch (e) {
      room.removePeer(peer);
      throw e;
    }
    return sender;
  }

  constructor(room, peer, clips, start) {
    this.room = room;
    this.peer = peer;
    this.producer = null;
    this.transport = null;
    this.phase = 0; // of the group's beat on which it sends
    this.closed = false;
    this.layers = clips.map((clip, i) => ({
      clip,
      stream: new Vp8RtpStream({ ssrc: randomInt(1, 2 ** 32 - 1), rid: cameraLayers[i].rid }),
      timestampBase: randomInt(0, 2 ** 32 - 1),
      position: start % clip.frames.length,
      keyFrameWanted: false,
    }));
  }

  // Frame `n` of every layer, stamped n frames after the layer's first timestamp.
  sendFrame(n) {
    if (this.closed || !this.producer || this.producer.closed) return;
    for (const layer of this.layers) {
      const { frames, keyframes } = layer.clip;
      if (layer.keyFrameWanted && !frames[layer.position].key) {
        layer.position = keyframes.find((k) => k > layer.position) ?? 0;
      }
      layer.keyFrameWanted = false;
      const timestamp = (layer.timestampBase + n * ticksPerFrame) % 2 ** 32;
      for (const packet of layer.stream.packetize(frames[layer.position].data, timestamp)) this.producer.send(packet);
      // A sender report a second, as a camera sends them.
      if (n % frameRate === 0) this.transport.sendRtcp(senderReport(layer.stream, timestamp, Date.now()));
      layer.position = (layer.position + 1) % frames.length;
    }
  }

  onRtcp(packet) {
    for (const ssrc of keyFrameRequests(packet)) {
      const layer = this.layers.find((l) => l.stream.ssrc === ssrc);
      if (layer) layer.keyFrameWanted = true;
    }
  }

  leave() {
    this.room.removePeer(this.peer);
  }
}
