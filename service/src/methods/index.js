// The signaling catalogue: every method a client may send, and whether it needs a joined peer.
import { endMeeting, hostMute, hostRemove } from './host.js';
import * as media from './media.js';
import { chat, join, reaction, setHand } from './meeting.js';

// Before `join` a client only loads the router's capabilities and sets up its transports.
const beforeJoin = {
  getRouterRtpCapabilities: media.getRouterRtpCapabilities,
  createWebRtcTransport: media.createWebRtcTransport,
  connectWebRtcTransport: media.connectWebRtcTransport,
  restartIce: media.restartIce,
  join,
};

const afterJoin = {
  produce: media.produce,
  consume: media.consume,
  resumeConsumer: media.resumeConsumer,
  setConsumerPreferredLayers: media.setConsumerPreferredLayers,
  pauseProducer: media.pauseProducer,
  resumeProducer: media.resumeProducer,
  closeProducer: media.closeProducer,
  setHand,
  reaction,
  chat,
  hostMute,
  hostRemove,
  endMeeting,
};

export const methods = new Map([
  ...Object.entries(beforeJoin).map(([name, handle]) => [name, { handle, needsJoin: false }]),
  ...Object.entries(afterJoin).map(([name, handle]) => [name, { handle, needsJoin: true }]),
]);
