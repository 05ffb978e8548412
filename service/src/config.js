// Every limit and duration of the service in one place; tests pass smaller values and a fake clock.
import { availableParallelism } from 'node:os';

export const defaultConfig = Object.freeze({
  host: '127.0.0.1',
  port: 8080,
  // Address written into ICE candidates when clients reach the media ports through another address.
  announcedIp: null,
  rtcMinPort: 40000,
  rtcMaxPort: 49999,
  workers: availableParallelism(),
  // Serves GET /api/inspect/meetings/<code>, the SFU's view of a meeting, for end-to-end tests.
  inspect: false,
  passTtlMs: 60_000,
  chatLimit: { count: 5, windowMs: 1000 },
  reactionLimit: { count: 10, windowMs: 1000 },
  // "Per client address" counts an IPv6 /64 as one address (address-key.js).
  // Wrong passcodes per client address, and per meeting from all addresses together.
  passcodeLimit: { count: 5, windowMs: 60_000 },
  meetingPasscodeLimit: { count: 20, windowMs: 60_000 },
  // New meetings per client address.
  createLimit: { count: 20, windowMs: 60_000 },
  // Passes handed out per client address: room for a full meeting behind one address (an office NAT, our benchmarks
  // on loopback) joining at once and reconnecting once or twice.
  passLimit: { count: 300, windowMs: 60_000 },
  // WebSockets open at once, per client address (a full meeting's worth) and in all.
  connectionLimit: { perAddress: 100, total: 1000 },
  // WebRTC transports held at once per client address; each holds a UDP and a TCP port of the shared range.
  transportLimit: { perAddress: 200 },
  // A connection that has not joined within this time is closed: time enough for a slow client to load the router's
  // capabilities and make its transports, which is all a connection may do before joining.
  joinWithinMs: 10_000,
  // setHand, pauseProducer and resumeProducer together, per participant.
  toggleLimit: { count: 10, windowMs: 1000 },
  // Joined connections in one meeting, the host included.
  maxParticipants: 100,
  // A meeting with nobody connected is removed after this long; handing out a pass counts as use.
  idleMeetingMs: 10 * 60_000,
  // How often expired passes, idle meetings and idle rate-limit entries are dropped.
  sweepMs: 30_000,
  // A connection of the same name, role and address as a new one is dropped if it answers no ping within this
  // time: it is most likely the one its client just gave up on.
  twinProbeMs: 5000,
  // Pauses before the attempts to start a worker in place of one that died: doubling from the first, capped.
  workerRespawn: { firstDelayMs: 1000, maxDelayMs: 30_000 },
  maxBodyBytes: 16 * 1024,
  maxFrameBytes: 256 * 1024,
  // Requests of one connection queued behind the one running. A client joining a large meeting may send one consume
  // per producer at once (three per participant); the cap only stops a client that floods faster than it is served.
  maxPendingRequests: 256,
  // A socket that answers no ping for this long is taken as dropped, so the others see the peer leave.
  heartbeatMs: 30_000,
  chatHistory: 200,
  defaultTitle: 'Zelvaro meeting',
  workerLogLevel: 'warn',
  now: Date.now,
});

export function makeConfig(overrides = {}) {
  return { ...defaultConfig, ...overrides };
}
