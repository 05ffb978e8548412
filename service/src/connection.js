// One WebSocket: decodes request frames, runs them one at a time in arrival order, and answers each with a reply.
// Nothing a client sends can throw out of here.
import { methods } from './methods/index.js';
import { Peer } from './peer.js';
import { RequestError } from './request-error.js';
import { closeCodes } from './room.js';
import { isObject } from './validate.js';

export function acceptConnection({ socket, pass, address, room, services }) {
  const { config, log } = services;
  const peer = new Peer({ id: pass.peerId, name: pass.name, role: pass.role, address, socket });
  let queue = Promise.resolve();
  let pending = 0;

  const fail = (id, error) => peer.send({ id, ok: false, error });

  async function run(id, method, data) {
    if (peer.closed) return;
    if (method.needsJoin && !peer.joined) return fail(id, 'join the meeting first');
    const after = [];
    const ctx = { ...services, room, peer, afterReply: (fn) => after.push(fn) };
    try {
      const result = await method.handle(ctx, data);
      peer.send({ id, ok: true, data: result ?? null });
    } catch (e) {
      const message = e?.message || 'request failed';
      if (!(e instanceof RequestError) && !(e instanceof TypeError)) log.warn(`request from ${peer.id} failed: ${message}`);
      fail(id, message);
    }
    for (const fn of after) fn();
  }

  function onMessage(raw, isBinary) {
    if (isBinary) return fail(null, 'frames must be text');
    let frame;
    try {
      frame = JSON.parse(raw.toString('utf8'));
    } catch {
      return fail(null, 'malformed JSON');
    }
    if (!isObject(frame)) return fail(null, 'a request must be a JSON object');
    const id = Number.isSafeInteger(frame.id) ? frame.id : null;
    if (id === null) return fail(null, '"id" must be an integer');
    if (typeof frame.method !== 'string') return fail(id, '"method" must be a string');
    const method = methods.get(frame.method);
    if (!method) return fail(id, `unknown method "${frame.method.slice(0, 64)}"`);
    if (pending >= config.maxPendingRequests) return fail(id, 'too many requests at once');
    pending++;
    queue = queue
      .then(() => run(id, method, frame.data))
      .catch((e) => log.error(`connection ${peer.id}: ${e?.stack ?? e}`)) // keeps the queue going
      .finally(() => pending--);
  }

  socket.on('message', onMessage);
  socket.on('pong', () => (socket.awaitingPong = false));
  // ws reports protocol faults (oversized frames, bad UTF-8) here and then closes the socket itself.
  socket.on('error', (e) => log.info(`connection ${peer.id}: ${e.message}`));
  // Before joining a connection may only set itself up; one that stays unjoined would hold its transports' ports.
  const joinDeadline = setTimeout(() => {
    if (!peer.joined) room.closePeer(peer, closeCodes.notJoined, 'not joined in time');
  }, config.joinWithinMs);
  joinDeadline.unref();
  socket.on('close', () => {
    clearTimeout(joinDeadline);
    room.removePeer(peer);
  });

  room.addPeer(peer);
  return peer;
}
