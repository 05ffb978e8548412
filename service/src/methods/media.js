// Requests about transports, producers and consumers.
import { addressKey } from '../address-key.js';
import { webRtcTransportOptions } from '../media-config.js';
import { RequestError } from '../request-error.js';
import { dtlsParameters, object, oneOf, text, wholeNumber } from '../validate.js';
import { takeOrRefuse } from './rate.js';

const sourceKind = { mic: 'audio', cam: 'video', screen: 'video' };
// Far above what a meeting needs (three sources per participant), low enough to stop a runaway client.
const maxConsumers = 300;

function ownTransport(peer, data, direction) {
  const transport = peer.transportById(text(data, 'transportId'), direction);
  if (!transport) throw new RequestError(direction ? `no ${direction} transport with that id` : 'no transport with that id');
  return transport;
}

function ownProducer(peer, data) {
  const producer = peer.producers.get(text(data, 'producerId'));
  if (!producer) throw new RequestError('no producer of yours with that id');
  return producer;
}

export async function getRouterRtpCapabilities({ room }) {
  return (await room.router()).rtpCapabilities;
}

// One transport per direction for the life of the connection, so a connection holds at most two, joined or not.
// Each holds ports of the range all meetings share, so an address holds a limited number of them.
export async function createWebRtcTransport({ room, peer, config, transportQuota }, data) {
  const direction = oneOf(object(data), 'direction', ['send', 'recv']);
  if (peer.transports.has(direction)) throw new RequestError(`a ${direction} transport already exists`);
  const key = addressKey(peer.address);
  // Taken before the transport is made, so that a refused request holds no port even for a moment.
  if (transportQuota.take(key)) throw new RequestError('Too many media transports from your network.');
  let transport;
  try {
    const router = await room.router();
    transport = await router.createWebRtcTransport({ ...webRtcTransportOptions(config), appData: { direction } });
  } catch (e) {
    transportQuota.release(key);
    throw e;
  }
  // However it closes: by the peer leaving, or with its router.
  transport.observer.once('close', () => transportQuota.release(key));
  if (peer.closed) {
    transport.close();
    throw new RequestError('disconnected');
  }
  peer.transports.set(direction, transport);
  return {
    id: transport.id,
    iceParameters: transport.iceParameters,
    iceCandidates: transport.iceCandidates,
    dtlsParameters: transport.dtlsParameters,
  };
}

export async function connectWebRtcTransport({ peer }, data) {
  const d = object(data);
  const transport = ownTransport(peer, d);
  await transport.connect({ dtlsParameters: dtlsParameters(d.dtlsParameters) });
  return null;
}

export async function restartIce({ peer }, data) {
  const transport = ownTransport(peer, object(data));
  return { iceParameters: await transport.restartIce() };
}

export async function produce({ room, peer }, data) {
  const d = object(data);
  const transport = ownTransport(peer, d, 'send');
  const kind = oneOf(d, 'kind', ['audio', 'video']);
  const source = oneOf(object(d.appData, '"appData"'), 'source', Object.keys(sourceKind));
  if (sourceKind[source] !== kind) throw new RequestError(`source "${source}" must be ${sourceKind[source]}`);
  if (peer.producerBySource(source)) throw new RequestError(`already producing "${source}"`);
  const rtpParameters = object(d.rtpParameters, '"rtpParameters"');
  const producer = await transport.produce({ kind, rtpParameters, appData: { source, peerId: peer.id } });
  if (peer.closed) {
    producer.close();
    throw new RequestError('disconnected');
  }
  room.addProducer(peer, producer);
  return { id: producer.id };
}

export async function consume({ room, peer }, data) {
  const d = object(data);
  const transport = ownTransport(peer, d, 'recv');
  const found = room.findProducer(text(d, 'producerId'));
  if (!found) throw new RequestError('no producer with that id');
  if (found.owner === peer) throw new RequestError('cannot consume your own producer');
  if (peer.consumers.size >= maxConsumers) throw new RequestError('too many consumers on this connection');
  // Requests of a connection run one at a time, so no second consume of the producer is under way.
  if (peer.consumes(found.producer.id)) throw new RequestError('already consuming that producer');
  const { producer } = found;
  const router = await room.router();
  if (!router.canConsume({ producerId: producer.id, rtpCapabilities: peer.rtpCapabilities })) {
    throw new RequestError('your RTP capabilities cannot receive this producer');
  }
  // Paused until the client has its side ready and sends resumeConsumer.
  const consumer = await transport.consume({
    producerId: producer.id,
    rtpCapabilities: peer.rtpCapabilities,
    paused: true,
  });
  if (peer.closed || producer.closed) {
    consumer.close();
    throw new RequestError(peer.closed ? 'disconnected' : 'the producer has closed');
  }
  room.trackConsumer(peer, consumer);
  return {
    id: consumer.id,
    producerId: producer.id,
    kind: consumer.kind,
    rtpParameters: consumer.rtpParameters,
    producerPaused: consumer.producerPaused,
  };
}

export async function resumeConsumer({ peer }, data) {
  const consumer = peer.consumers.get(text(object(data), 'consumerId'));
  if (!consumer) throw new RequestError('no consumer of yours with that id');
  await consumer.resume();
  return null;
}

// Not part of the signaling contract: an addition of this service that clients use when it answers (a service without
// it answers "unknown method"). The consumer then forwards at most the preferred spatial and temporal layer, so a
// small tile costs its viewer the bandwidth and decoding of a small picture.
export async function setConsumerPreferredLayers({ peer }, data) {
  const d = object(data);
  const consumer = peer.consumers.get(text(d, 'consumerId'));
  if (!consumer) throw new RequestError('no consumer of yours with that id');
  if (consumer.type !== 'simulcast' && consumer.type !== 'svc') throw new RequestError('that consumer has no layers');
  const spatialLayer = wholeNumber(d, 'spatialLayer', { max: 15 });
  const temporalLayer = d.temporalLayer === undefined ? undefined : wholeNumber(d, 'temporalLayer', { max: 15 });
  await consumer.setPreferredLayers({ spatialLayer, temporalLayer });
  return null;
}

async function setOwnPaused({ room, peer, toggleLimiter }, data, paused) {
  const producer = ownProducer(peer, object(data));
  takeOrRefuse(toggleLimiter, room, peer);
  await room.setPaused(producer, paused);
  return null;
}

export function pauseProducer(ctx, data) {
  return setOwnPaused(ctx, data, true);
}

export function resumeProducer(ctx, data) {
  return setOwnPaused(ctx, data, false);
}

export async function closeProducer({ room, peer }, data) {
  room.closeProducer(peer, ownProducer(peer, object(data)));
  return null;
}
