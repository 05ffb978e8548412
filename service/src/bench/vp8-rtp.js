// RTP packets of VP8 frames as a simulcast camera layer sends them, and the keyframe requests among the RTCP the
// server sends back.

export const ridExtensionUri = 'urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id';
export const ridExtensionId = 10;
export const vp8PayloadType = 96;
// Payload bytes per packet: with the headers, packets stay well under a 1500-byte MTU.
export const maxPayload = 1200;

const descriptorBytes = 6;

// One layer's RTP stream: its SSRC, sequence numbers, VP8 picture ids and the rid it names in every packet.
export class Vp8RtpStream {
  constructor({ ssrc, rid, random = Math.random }) {
    this.ssrc = ssrc;
    this.seq = Math.floor(random() * 0x10000);
    this.pictureId = Math.floor(random() * 0x8000);
    this.tl0PicIdx = 0;
    this.packetCount = 0;
    this.octetCount = 0;
    // One-byte header extension block: the rid element, padded to 32 bits.
    const rid8 = Buffer.from(rid, 'latin1');
    this.extension = Buffer.alloc(4 + Math.ceil((1 + rid8.length) / 4) * 4);
    this.extension.writeUInt16BE(0xbede, 0);
    this.extension.writeUInt16BE((this.extension.length - 4) / 4, 2);
    this.extension[4] = (ridExtensionId << 4) | (rid8.length - 1);
    rid8.copy(this.extension, 5);
  }

  // The packets of one frame at RTP time `timestamp`: split into chunks of at most maxPayload bytes, the marker on
  // the last. Every picture is in the base temporal layer (TID 0, layer sync).
  packetize(frame, timestamp) {
    const packets = [];
    const pictureId = this.pictureId;
    const tl0 = this.tl0PicIdx;
    this.pictureId = (this.pictureId + 1) & 0x7fff;
    this.tl0PicIdx = (this.tl0PicIdx + 1) & 0xff;
    const count = Math.max(1, Math.ceil(frame.length / maxPayload));
    const chunk = Math.ceil(frame.length / count); // even chunks: no tiny last packet
    for (let i = 0, at = 0; i < count; i++, at += chunk) {
      const payload = frame.subarray(at, Math.min(frame.length, at + chunk));
      const headerBytes = 12 + this.extension.length;
      const packet = Buffer.allocUnsafe(headerBytes + descriptorBytes + payload.length);
      packet[0] = 0x90; // version 2, extension
      packet[1] = (i === count - 1 ? 0x80 : 0) | vp8PayloadType;
      packet.writeUInt16BE(this.seq, 2);
      this.seq = (this.seq + 1) & 0xffff;
      packet.writeUInt32BE(timestamp >>> 0, 4);
      packet.writeUInt32BE(this.ssrc >>> 0, 8);
      this.extension.copy(packet, 12);
      let d = headerBytes;
      packet[d++] = 0x80 | (i === 0 ? 0x10 : 0); // X, S on the first packet, partition 0
      packet[d++] = 0xe0; // I (picture id), L (TL0PICIDX), T (TID)
      packet[d++] = 0x80 | (pictureId >> 8); // 15-bit picture id
      packet[d++] = pictureId & 0xff;
      packet[d++] = tl0;
      packet[d++] = 0x20; // TID 0, Y (layer sync)
      payload.copy(packet, d);
      packets.push(packet);
      this.packetCount = (this.packetCount + 1) >>> 0;
      this.octetCount = (this.octetCount + payload.length + descriptorBytes) >>> 0;
    }
    return packets;
  }
}

// An RTCP sender report: the stream's RTP time `timestamp` is wall-clock time `nowMs`. The SFU needs one per layer
// before it switches a receiver between layers (it aligns their timestamps by them).
export function senderReport(stream, timestamp, nowMs) {
  const report = Buffer.alloc(28);
  report[0] = 0x80;
  report[1] = 200;
  report.writeUInt16BE(6, 2);
  report.writeUInt32BE(stream.ssrc >>> 0, 4);
  const ntpSeconds = Math.floor(nowMs / 1000) + 2208988800;
  report.writeUInt32BE(ntpSeconds >>> 0, 8);
  report.writeUInt32BE(Math.floor(((nowMs % 1000) / 1000) * 2 ** 32) >>> 0, 12);
  report.writeUInt32BE(timestamp >>> 0, 16);
  report.writeUInt32BE(stream.packetCount, 20);
  report.writeUInt32BE(stream.octetCount, 24);
  return report;
}

// SSRCs that a compound RTCP packet asks a keyframe of: PLI (payload-specific feedback, format 1) and FIR (format 4).
export function keyFrameRequests(rtcp) {
  const ssrcs = [];
  for (let at = 0; at + 4 <= rtcp.length; ) {
    const format = rtcp[at] & 0x1f;
    const type = rtcp[at + 1];
    const end = at + (rtcp.readUInt16BE(at + 2) + 1) * 4;
    if (end > rtcp.length) break;
    if (type === 206 && format === 1 && at + 12 <= end) ssrcs.push(rtcp.readUInt32BE(at + 8));
    if (type === 206 && format === 4) for (let f = at + 12; f + 8 <= end; f += 8) ssrcs.push(rtcp.readUInt32BE(f));
    at = end;
  }
  return ssrcs;
}
