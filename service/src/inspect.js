// A read-only view of what the SFU holds for one meeting (served only with --inspect): the peers, their
// transports' ICE and DTLS states, and the RTP streams mediasoup counts for each producer and consumer.
// Built from mediasoup objects and peer records only, never from the meeting's secrets.

// The streams mediasoup receives for a producer: one "inbound-rtp" entry per encoding (rid set for simulcast), with
// what tells how well the sender's timing and loss recovery work: the interarrival jitter (RTP timestamp units) and
// the packets still missing after retransmission.
export function producerStreams(stats) {
  return stats
    .filter((s) => s.type === 'inbound-rtp')
    .map((s) => ({
      rid: s.rid ?? null,
      ssrc: s.ssrc,
      packetCount: s.packetCount,
      byteCount: s.byteCount,
      bitrate: s.bitrate,
      jitter: s.jitter ?? null,
      packetsLost: s.packetsLost ?? null,
      packetsRepaired: s.packetsRepaired ?? null,
      nackCount: s.nackCount ?? null,
    }));
}

// Packets mediasoup sent for a consumer: its "outbound-rtp" entries; the "inbound-rtp" ones are its producer's.
export function consumerPacketCount(stats) {
  return stats.filter((s) => s.type === 'outbound-rtp').reduce((sum, s) => sum + s.packetCount, 0);
}

// Retransmissions the server sent for the consumer's receiver, on its requests (NACK).
export function consumerRepairs(stats) {
  const sent = stats.filter((s) => s.type === 'outbound-rtp');
  return {
    nackCount: sent.reduce((sum, s) => sum + (s.nackCount ?? 0), 0),
    packetsRetransmitted: sent.reduce((sum, s) => sum + (s.packetsRetransmitted ?? 0), 0),
  };
}

// Keyframe requests (PLI and FIR) the consumer's receiver sent.
export function consumerKeyFrameRequests(stats) {
  return stats
    .filter((s) => s.type === 'outbound-rtp')
    .reduce((sum, s) => sum + (s.pliCount ?? 0) + (s.firCount ?? 0), 0);
}

// null when the object closed while its stats were asked for, so it is left out of the view.
async function statsOf(object) {
  try {
    const stats = await object.getStats();
    return object.closed ? null : stats;
  } catch {
    return null;
  }
}

async function describeProducer(producer) {
  const stats = await statsOf(producer);
  if (!stats) return null;
  return {
    id: producer.id,
    kind: producer.kind,
    source: producer.appData.source,
    paused: producer.paused,
    score: producer.score.map((s) => ({ ssrc: s.ssrc, rid: s.rid ?? null, score: s.score })),
    streams: producerStreams(stats),
  };
}

async function describeConsumer(consumer) {
  const stats = await statsOf(consumer);
  if (!stats) return null;
  const layers = consumer.currentLayers;
  const preferred = consumer.preferredLayers;
  return {
    id: consumer.id,
    producerId: consumer.producerId,
    kind: consumer.kind,
    paused: consumer.paused,
    producerPaused: consumer.producerPaused,
    packetCount: consumerPacketCount(stats),
    keyFrameRequests: consumerKeyFrameRequests(stats),
    ...consumerRepairs(stats),
    currentLayers: layers ? { spatialLayer: layers.spatialLayer, temporalLayer: layers.temporalLayer ?? null } : null,
    preferredLayers: preferred
      ? { spatialLayer: preferred.spatialLayer, temporalLayer: preferred.temporalLayer ?? null }
      : null,
  };
}

// The transport's ICE and DTLS states, and the server's estimate of what it may send on it (null without congestion
// feedback from the client).
async function describeTransport(direction, transport) {
  const stats = await statsOf(transport);
  return {
    id: transport.id,
    direction,
    iceState: transport.iceState,
    dtlsState: transport.dtlsState,
    availableOutgoingBitrate: stats?.[0]?.availableOutgoingBitrate ?? null,
  };
}

async function describePeer(peer) {
  const present = (list) => list.filter(Boolean);
  const [producers, consumers, transports] = await Promise.all([
    Promise.all([...peer.producers.values()].map(describeProducer)).then(present),
    Promise.all([...peer.consumers.values()].map(describeConsumer)).then(present),
    Promise.all(
      [...peer.transports].filter(([, t]) => !t.closed).map(([direction, t]) => describeTransport(direction, t)),
    ),
  ]);
  return {
    id: peer.id,
    name: peer.name,
    role: peer.role,
    transports,
    producers,
    consumers,
  };
}

export async function inspectRoom(room) {
  return { peers: await Promise.all([...room.peers.values()].map(describePeer)) };
}
