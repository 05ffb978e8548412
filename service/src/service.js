// Puts the service together: workers, meetings, REST, the invite page and the WebSocket endpoint on one HTTP server.
import { createServer } from 'node:http';
import { WebSocketServer } from 'ws';
import { addressKey } from './address-key.js';
import { acceptConnection } from './connection.js';
import { makeConfig } from './config.js';
import { parseTarget, sendErrors } from './http-io.js';
import { createInvitePageHandler } from './invite-page.js';
import { MeetingRegistry } from './meetings.js';
import { Quota } from './quota.js';
import { RateLimiter } from './rate-limiter.js';
import { createRestHandler } from './rest.js';
import { closeCodes, Room } from './room.js';
import { WorkerPool } from './worker-pool.js';

const hostHeader = /^(?:[A-Za-z0-9.-]+|\[[0-9A-Fa-f:.]+\])(?::\d{1,5})?$/;

export const silentLog = { info() {}, warn() {}, error() {} };

export async function startService(overrides = {}) {
  const config = makeConfig(overrides);
  const log = overrides.log ?? console;
  const pool = new WorkerPool({
    count: config.workers,
    rtcMinPort: config.rtcMinPort,
    rtcMaxPort: config.rtcMaxPort,
    logLevel: config.workerLogLevel,
    respawn: config.workerRespawn,
    log,
  });
  await pool.start();

  const registry = new MeetingRegistry({
    passTtlMs: config.passTtlMs,
    idleMeetingMs: config.idleMeetingMs,
    now: config.now,
    createRoom: (meeting) => new Room({ meeting, pool, log, config }),
    log,
  });
  const limiters = {
    chatLimiter: new RateLimiter({ ...config.chatLimit, now: config.now }),
    reactionLimiter: new RateLimiter({ ...config.reactionLimit, now: config.now }),
    passcodeLimiter: new RateLimiter({ ...config.passcodeLimit, now: config.now }),
    meetingPasscodeLimiter: new RateLimiter({ ...config.meetingPasscodeLimit, now: config.now }),
    createLimiter: new RateLimiter({ ...config.createLimit, now: config.now }),
    passLimiter: new RateLimiter({ ...config.passLimit, now: config.now }),
    toggleLimiter: new RateLimiter({ ...config.toggleLimit, now: config.now }),
  };
  const connectionQuota = new Quota(config.connectionLimit);
  const services = { config, log, registry, ...limiters, transportQuota: new Quota(config.transportLimit) };

  let boundAddress = null;
  // The media address is the one the client used to reach us, so it works for loopback, LAN and names alike.
  const mediaUrlFor = (req) => {
    const host = req.headers.host;
    return `ws://${host && hostHeader.test(host) ? host : boundAddress}`;
  };

  const rest = createRestHandler({ ...services, mediaUrlFor });
  const invitePage = createInvitePageHandler(services);
  const server = createServer(async (req, res) => {
    if (!(await rest(req, res)) && !invitePage(req, res)) sendErrors(res, 404, { path: ['Not found.'] });
  });

  const wss = new WebSocketServer({ noServer: true, maxPayload: config.maxFrameBytes });
  server.on('upgrade', (req, socket, head) => {
    socket.on('error', () => {});
    const url = parseTarget(req.url);
    if (url?.pathname !== '/ws') return refuse(socket, 404, 'Not Found');
    if (socket.destroyed) return; // nothing to answer, and its close may have passed already
    const address = req.socket.remoteAddress ?? '';
    const key = addressKey(address);
    const over = connectionQuota.take(key);
    if (over === 'address') return refuse(socket, 429, 'Too Many Requests');
    if (over === 'total') return refuse(socket, 503, 'Service Unavailable');
    // The socket's close comes whatever ends it: a refusal below, a failed handshake, or the connection's end.
    socket.once('close', () => connectionQuota.release(key));
    const admitted = registry.redeemPass(url.searchParams.get('token'));
    if (!admitted) return refuse(socket, 401, 'Unauthorized');
    // The join reply checked this too; a pass handed out before the meeting filled up opens nothing now.
    if (admitted.meeting.room.isFull()) return refuse(socket, 409, 'Conflict');
    wss.handleUpgrade(req, socket, head, (ws) => {
      const { meeting, pass } = admitted;
      if (meeting.room.ended) return ws.close(closeCodes.ended, 'meeting ended');
      acceptConnection({ socket: ws, pass, address, room: meeting.room, services });
    });
  });

  const heartbeat = setInterval(() => {
    for (const ws of wss.clients) {
      if (ws.awaitingPong) ws.terminate();
      else {
        ws.awaitingPong = true;
        ws.ping();
      }
    }
  }, config.heartbeatMs);
  heartbeat.unref();

  const sweeper = setInterval(() => {
    registry.sweep();
    for (const limiter of Object.values(limiters)) limiter.sweep();
  }, config.sweepMs);
  sweeper.unref();

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(config.port, config.host, resolve);
  });
  const { address, port } = server.address();
  boundAddress = `${address.includes(':') ? `[${address}]` : address}:${port}`;

  let stopping = null;
  async function stop() {
    stopping ??= (async () => {
      clearInterval(sweeper);
      clearInterval(heartbeat);
      for (const meeting of registry.all()) meeting.room.shutdown();
      wss.close();
      server.closeAllConnections?.();
      await new Promise((resolve) => server.close(() => resolve()));
      pool.close();
    })();
    return stopping;
  }

  return { url: `http://${boundAddress}`, port, config, registry, pool, stop };
}

function refuse(socket, status, text) {
  socket.end(`HTTP/1.1 ${status} ${text}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
}
