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
  passcodeLimit: { count: 5, windowMs: 60_000 },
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
