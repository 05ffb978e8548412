// The media side of one meeting: its router, the connected peers, and the notifications between them.
import { randomUUID } from 'node:crypto';
import { mediaCodecs } from './media-config.js';
import { answersPing } from './ping-probe.js';
import { RequestError } from './request-error.js';
import { SpeakerTracker } from './speaker.js';

export const closeCodes = Object.freeze({
  ended: 4001,
  removed: 4003,
  notJoined: 4008,
  mediaLost: 1011,
  stopping: 1001,
});

export class Room {
  constructor({ meeting, pool, log, config }) {
    this.meeting = meeting;
    this.pool = pool;
    this.log = log;
    this.config = config;
    this.peers = new Map();
    // When the last connection left (or the meeting was made); null while anybody is connected.
    this.emptySince = config.now();
    this.messages = [];
    this.routerPromise = null;
    this.speaker = null;
    this.ended = false;
  }

  // Created on first use; a worker death drops it and the next connection makes a new one.
  router() {
    if (this.ended) return Promise.reject(new RequestError('the meeting has ended'));
    if (!this.routerPromise) {
      const promise = this.createRouter();
      this.routerPromise = promise;
      promise.catch(() => {
        if (this.routerPromise === promise) this.routerPromise = null;
      });
    }
    return this.routerPromise;
  }

  async createRouter() {
    const router = await this.pool.createRouter(mediaCodecs);
    const speaker = new SpeakerTracker((peerId) => this.broadcast('activeSpeaker', { peerId }));
    try {
      await speaker.attach(router);
      if (this.ended) throw new RequestError('the meeting has ended');
    } catch (e) {
      router.close(); // nobody else holds it
      throw e;
    }
    router.on('workerclose', () => this.mediaLost(router));
    this.speaker = speaker;
    return router;
  }

  async mediaLost(router) {
    if (this.routerPromise && (await this.routerPromise.catch(() => null)) !== router) return;
    this.routerPromise = null;
    this.speaker = null;
    this.log.warn(`meeting ${this.meeting.id} lost its media worker; closing its connections`);
    for (const peer of [...this.peers.values()]) this.closePeer(peer, closeCodes.mediaLost, 'media server restarted');
  }

  addPeer(peer) {
    this.dropStaleTwins(peer.identity);
    this.peers.set(peer.id, peer);
    this.emptySince = null;
  }

  // Only joined peers take a seat: the others are nobody the host can see, and are closed soon (connection.js).
  seatsLeft() {
    return this.config.maxParticipants - this.joinedPeers().length;
  }

  isFull() {
    return this.seatsLeft() <= 0;
  }

  // A client that reconnects before the service noticed its old connection break comes back with the same name,
  // role and address; so does a second person of that name behind the same address. Only a connection that answers
  // no ping is taken for the stale one, and it goes as the heartbeat would drop it: with no close that ends anyone's
  // meeting.
  dropStaleTwins(identity) {
    for (const peer of this.peers.values()) {
      if (peer.identity !== identity || peer.probing) continue;
      peer.probing = true;
      answersPing(peer.socket, this.config.twinProbeMs).then((alive) => {
        peer.probing = false;
        if (alive || this.peers.get(peer.id) !== peer) return;
        this.log.info(`connection ${peer.id} answered no ping after a new one of the same name; dropping it`);
        this.removePeer(peer);
        peer.socket.terminate();
      });
    }
  }

  // Rate limits follow the participant rather than the connection, so reconnecting does not reset them.
  senderKey(peer) {
    return `${this.meeting.id} ${peer.identity}`;
  }

  joinedPeers(except = null) {
    return [...this.peers.values()].filter((p) => p.joined && p !== except);
  }

  // Joined peers only: a peer that has not joined yet learns the state from its join reply.
  broadcast(method, data, except = null) {
    for (const peer of this.joinedPeers(except)) peer.notify(method, data);
  }

  join(peer, rtpCapabilities) {
    peer.rtpCapabilities = rtpCapabilities;
    peer.joined = true;
    this.broadcast('peerJoined', peer.record(), peer);
    return this.joinedPeers(peer).map((p) => p.record());
  }

  findProducer(producerId) {
    for (const owner of this.peers.values()) {
      const producer = owner.producers.get(producerId);
      if (producer) return { owner, producer };
    }
    return null;
  }

  consumersOf(producerId) {
    const found = [];
    for (const peer of this.peers.values()) {
      for (const consumer of peer.consumers.values()) if (consumer.producerId === producerId) found.push({ peer, consumer });
    }
    return found;
  }

  addProducer(owner, producer) {
    owner.producers.set(producer.id, producer);
    if (producer.kind === 'audio') this.speaker?.addProducer(producer);
    this.broadcast('newProducer', { producerId: producer.id, peerId: owner.id, source: producer.appData.source }, owner);
  }

  trackConsumer(peer, consumer) {
    peer.consumers.set(consumer.id, consumer);
    // Normally the room closes consumers itself before their producer; this covers a producer closed by mediasoup.
    consumer.on('producerclose', () => {
      if (peer.consumers.delete(consumer.id)) peer.notify('consumerClosed', { consumerId: consumer.id });
    });
    consumer.on('transportclose', () => peer.consumers.delete(consumer.id));
  }

  // Consumers are closed and announced first, so every client learns of them before the producer disappears.
  closeProducer(owner, producer, { notify = true } = {}) {
    for (const { peer, consumer } of this.consumersOf(producer.id)) {
      peer.consumers.delete(consumer.id);
      consumer.close();
      if (notify) peer.notify('consumerClosed', { consumerId: consumer.id });
    }
    owner.producers.delete(producer.id);
    producer.close();
  }

  async setPaused(producer, paused) {
    if (producer.paused === paused) return;
    if (paused) await producer.pause();
    else await producer.resume();
    for (const { peer, consumer } of this.consumersOf(producer.id)) {
      peer.notify('consumerPaused', { consumerId: consumer.id, paused });
    }
  }

  chat(peer, text, now) {
    const record = { id: randomUUID(), peerId: peer.id, name: peer.name, text, at: now };
    this.messages.push(record);
    if (this.messages.length > this.config.chatHistory) this.messages.shift();
    this.broadcast('chat', record);
    return record;
  }

  // Idempotent: runs once per peer, whether the socket closed or the room closed it.
  removePeer(peer) {
    if (this.peers.get(peer.id) !== peer) return;
    this.peers.delete(peer.id);
    peer.closed = true;
    const notify = !this.ended;
    for (const producer of [...peer.producers.values()]) this.closeProducer(peer, producer, { notify });
    for (const transport of peer.transports.values()) transport.close();
    peer.consumers.clear();
    if (peer.joined && notify) this.broadcast('peerLeft', { peerId: peer.id });
    this.speaker?.peerLeft(peer.id);
    // An empty meeting holds no media resources; the next connection makes a new router.
    if (!this.peers.size) {
      this.emptySince = this.config.now();
      this.closeRouter();
    }
  }

  closePeer(peer, code, reason) {
    this.removePeer(peer);
    peer.socket.close(code, reason);
  }

  // Everyone but the host is told who ended the meeting; then every socket closes with 4001.
  end(by) {
    for (const peer of this.peers.values()) if (peer !== by) peer.notify('meetingEnded', { by: by.name });
    this.ended = true;
    for (const peer of [...this.peers.values()]) this.closePeer(peer, closeCodes.ended, 'meeting ended');
    this.closeRouter();
  }

  closeRouter() {
    const promise = this.routerPromise;
    this.routerPromise = null;
    this.speaker = null;
    promise?.then((router) => router.close()).catch(() => {});
  }

  shutdown() {
    this.ended = true;
    for (const peer of [...this.peers.values()]) this.closePeer(peer, closeCodes.stopping, 'service stopping');
    this.closeRouter();
  }
}
