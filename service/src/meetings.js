// Meetings and the single-use passes that admit one WebSocket each. Only digests of the host key, the passcode
// and the pass tokens are kept.
import { randomUUID } from 'node:crypto';
import { digest, matchesDigest, meetingCodePattern, newMeetingCode, newSecret } from './secrets.js';

export class MeetingRegistry {
  constructor({ passTtlMs, now, createRoom }) {
    this.passTtlMs = passTtlMs;
    this.now = now;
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
    };
    meeting.room = this.createRoom(meeting);
    this.meetings.set(id, meeting);
    return { meeting, hostKey };
  }

  get(id) {
    if (typeof id !== 'string' || !meetingCodePattern.test(id)) return null;
    return this.meetings.get(id) ?? null;
  }

  isHostKey(meeting, hostKey) {
    return matchesDigest(hostKey, meeting.hostKeyDigest);
  }

  isPasscode(meeting, passcode) {
    return matchesDigest(passcode, meeting.passcodeDigest);
  }

  // Removes the meeting; passes already handed out for it stop working.
  end(meeting) {
    meeting.ended = true;
    this.meetings.delete(meeting.id);
    for (const [key, pass] of this.passes) if (pass.meetingId === meeting.id) this.passes.delete(key);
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
    const meeting = this.meetings.get(pass.meetingId);
    if (!meeting) return null;
    return { pass, meeting };
  }

  sweep() {
    const now = this.now();
    for (const [key, pass] of this.passes) if (pass.expiresAt <= now) this.passes.delete(key);
  }

  all() {
    return [...this.meetings.values()];
  }
}
