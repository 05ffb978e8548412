// Bench-only REST routes, served only with --bench-senders: synthetic senders in a meeting, and what the SFU sent to
// each real participant (the same byte count for every kind of client).
import { RequestError } from '../request-error.js';
import { readJsonBody, sendErrors, sendJson } from '../http-io.js';
import { SenderGroup } from './sender-group.js';

async function received(peer) {
  const transport = peer.transports.get('recv');
  let bytes = null;
  try {
    if (transport && !transport.closed) bytes = (await transport.getStats())[0]?.bytesSent ?? null;
  } catch {
    // closed meanwhile
  }
  const layers = [...peer.consumers.values()]
    .filter((c) => c.kind === 'video')
    .map((c) => c.currentLayers?.spatialLayer ?? null);
  return { id: peer.id, name: peer.name, bytesSent: bytes, videoLayers: layers };
}

export function benchRoutes({ config, log }) {
  async function addSenders(req, res, meeting) {
    const { count } = await readJsonBody(req, config.maxBodyBytes);
    const room = meeting.room;
    const free = room.seatsLeft();
    if (!Number.isInteger(count) || count < 1 || count > free) {
      return sendErrors(res, 422, { count: [`Give a whole number from 1 to ${free}.`] });
    }
    let added;
    try {
      added = await SenderGroup.of(room).add(count, config.benchSenders);
    } catch (e) {
      if (e instanceof RequestError) return sendErrors(res, 409, { meeting: [e.message] });
      if (e.code === 'ENOENT' || /IVF|VP8|keyframe/.test(e.message)) return sendErrors(res, 422, { clips: [e.message] });
      throw e;
    }
    log.info(`meeting ${meeting.id}: ${added.length} synthetic senders added`);
    sendJson(res, 201, { senders: added.map((s) => ({ id: s.peer.id, name: s.peer.name })) });
  }

  function removeSenders(req, res, meeting) {
    for (const sender of SenderGroup.sendersOf(meeting.room)) sender.leave();
    sendJson(res, 200, {});
  }

  async function traffic(req, res, meeting) {
    const ours = new Set(SenderGroup.sendersOf(meeting.room).map((s) => s.peer));
    const peers = [...meeting.room.peers.values()].filter((p) => !ours.has(p));
    sendJson(res, 200, { senders: ours.size, peers: await Promise.all(peers.map(received)) });
  }

  return [
    {
      pattern: /^\/api\/bench\/meetings\/([^/]+)\/senders$/,
      methods: { POST: addSenders, DELETE: removeSenders },
      meeting: true,
    },
    { pattern: /^\/api\/bench\/meetings\/([^/]+)\/received$/, methods: { GET: traffic }, meeting: true },
  ];
}
