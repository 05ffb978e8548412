// What the SFU offers: the router's codecs and the WebRTC transport settings.
import { isIP } from 'node:net';

// RTX is added by mediasoup for each video codec.
export const mediaCodecs = [
  { kind: 'audio', mimeType: 'audio/opus', clockRate: 48000, channels: 2 },
  { kind: 'video', mimeType: 'video/VP8', clockRate: 90000, parameters: { 'x-google-start-bitrate': 1000 } },
  {
    kind: 'video',
    mimeType: 'video/H264',
    clockRate: 90000,
    parameters: { 'packetization-mode': 1, 'profile-level-id': '42e01f', 'level-asymmetry-allowed': 1 },
  },
];

// The address the media ports bind to: the listening host when it is an IP, loopback for "localhost", and every
// interface (with the announced address in the candidates) otherwise.
export function rtcListenIp(config) {
  if (isIP(config.host)) return { ip: config.host, announcedIp: config.announcedIp ?? undefined };
  if (config.host === 'localhost' && !config.announcedIp) return { ip: '127.0.0.1' };
  return { ip: '0.0.0.0', announcedIp: config.announcedIp ?? undefined };
}

export function webRtcTransportOptions(config) {
  return {
    listenIps: [rtcListenIp(config)],
    enableUdp: true,
    enableTcp: true,
    preferUdp: true,
    initialAvailableOutgoingBitrate: 1_000_000,
  };
}
