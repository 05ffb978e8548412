// One WebSocket connection in a meeting: who it is, and the mediasoup objects it owns.

// What the service can tell of a participant without the client's help. Two people of the same name behind one
// address share it, so it never decides alone that a connection is a stale copy of another (Room.dropStaleTwins).
export function participantIdentity({ name, role, address }) {
  return JSON.stringify([name, role, address]);
}

export class Peer {
  constructor({ id, name, role, address, socket }) {
    this.id = id;
    this.name = name;
    this.role = role;
    this.address = address;
    this.socket = socket;
    this.joined = false;
    this.closed = false;
    this.probing = false; // a liveness ping is under way (Room.dropStaleTwins)
    this.handRaised = false;
    this.rtpCapabilities = null;
    this.transports = new Map(); // direction -> WebRtcTransport
    this.producers = new Map(); // id -> Producer (appData.source)
    this.consumers = new Map(); // id -> Consumer
  }

  get isHost() {
    return this.role === 'host';
  }

  get identity() {
    return participantIdentity(this);
  }

  record() {
    return {
      id: this.id,
      name: this.name,
      role: this.role,
      handRaised: this.handRaised,
      producers: [...this.producers.values()].map((p) => ({ id: p.id, source: p.appData.source, paused: p.paused })),
    };
  }

  producerBySource(source) {
    for (const p of this.producers.values()) if (p.appData.source === source) return p;
    return null;
  }

  consumes(producerId) {
    for (const c of this.consumers.values()) if (c.producerId === producerId) return true;
    return false;
  }

  transportById(id, direction) {
    for (const [dir, t] of this.transports) if (t.id === id && (!direction || dir === direction)) return t;
    return null;
  }

  notify(method, data) {
    this.send({ notification: true, method, data });
  }

  send(frame) {
    if (this.socket.readyState === this.socket.OPEN) this.socket.send(JSON.stringify(frame));
  }
}
