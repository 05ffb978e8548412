// Meetings and the single-use passes that admit one WebSocket each. Only digests of the host key, the passcode
// and the pass tokens are kept. A meeting nobody uses for a while goes, as if it had ended.
import { randomUUID } from 'node:crypto';
import { digest, matchesDigest, meetingCodePattern, newMeetingCode, newSecret } from './secrets.js';

export class MeetingRegistry {
  constructor({ passTtlMs, idleMeetingMs, now, createRoom, log }) {
    this.passTtlMs = passTtlMs;
    this.idleMeetingMs = idleMeetingMs;
    this.now = now;
    this.log = log;
    this.createRoom = createRoom;
    this.meetings = new Map();
    this.passes = new Map(); // hex digest of the token -> pass
  }

  // `title` is already valid and non-empty; `passcode` is a text or null.
  create({ title, passcode }) {
    let id;
    do id = newMeetingCode();
    while (this.meetings.has(id));
    const hostKey = newSecret();
    const meeting = {
      id,
      title,
      passcodeDigest: passcode ? digest(passcode) : null,
      hostKeyDigest: digest(hostKey),
      ended: false,
      passIssuedAt: 0,
    };
    meeting.room = this.createRoom(meeting);
    this.meetings.set(id, meeting);
    return { meeting, hostKey };
  }

  // An idle meeting is removed here as well as by the sweep, so it is unknown from the moment it expires.
  get(id) {
    if (typeof id !== 'string' || !meetingCodePattern.test(id)) return null;
    const meeting = this.meetings.get(id);
    if (!meeting) return null;
    if (!this.isIdle(meeting)) return meeting;
    this.expire([meeting]);
    return null;
  }

  // Nobody connected, and no pass handed out, for idleMeetingMs: the pass is for a connection about to come.
  isIdle(meeting) {
    const since = meeting.room.emptySince;
    return since !== null && this.now() - Math.max(since, meeting.passIssuedAt) >= this.idleMeetingMs;
  }

  isHostKey(meeting, hostKey) {
    return matchesDigest(hostKey, meeting.hostKeyDigest);
  }

  isPasscode(meeting, passcode) {
    return matchesDigest(passcode, meeting.passcodeDigest);
  }

  end(meeting) {
    this.remove([meeting]);
  }

  // Removes the meetings; passes already handed out for them stop working.
  remove(meetings) {
    if (!meetings.length) return;
    const ids = new Set();
    for (const meeting of meetings) {
      meeting.ended = true;
      this.meetings.delete(meeting.id);
      ids.add(meeting.id);
    }
    for (const [key, pass] of this.passes) if (ids.has(pass.meetingId)) this.passes.delete(key);
  }

  // The rooms of idle meetings have nobody in them; shutting them down frees whatever media they still hold.
  expire(meetings) {
    this.remove(meetings);
    for (const meeting of meetings) {
      meeting.room.shutdown();
      this.log.info(`meeting ${meeting.id} expired unused`);
    }
  }

  issuePass(meeting, { name, role }) {
    const token = newSecret();
    const pass = {
      meetingId: meeting.id,
      peerId: randomUUID(),
      name,
      role,
      tokenDigest: digest(token),
      expiresAt: this.now() + this.passTtlMs,
    };
    meeting.passIssuedAt = this.now();
    this.passes.set(pass.tokenDigest.toString('hex'), pass);
    return { token, pass };
  }

  // A pass opens one WebSocket: it is removed on first use, and unusable once its minute is over.
  redeemPass(token) {
    if (typeof token !== 'string' || !token) return null;
    const key = digest(token).toString('hex');
    const pass = this.passes.get(key);
    if (!pass || !matchesDigest(token, pass.tokenDigest)) return null;
    this.passes.delete(key);
    if (pass.expiresAt <= this.now()) return null;
    const meeting = this.get(pass.meetingId);
    if (!meeting) return null;
    return { pass, meeting };
  }

  sweep() {
    const now = this.now();
    for (const [key, pass] of this.passes) if (pass.expiresAt <= now) this.passes.delete(key);
    this.expire(this.all().filter((m) => this.isIdle(m)));
  }

  all() {
    return [...this.meetings.values()];
  }
}
