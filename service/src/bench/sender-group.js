// The synthetic senders of one meeting, fed from one timer: every 1/24 s each sends its next frame on every layer, the
// senders spread over `phases` moments of that interval as cameras that are not in step are (a receiver drawing all
// of them then draws more often than one whose senders arrive together).
// They leave when the last real participant has left (once one had come), and go with the meeting or the service.
import { loadClips } from './clips.js';
import { frameRate, SyntheticSender } from './synthetic-sender.js';

const phases = 4;
const tickMs = 1000 / frameRate / phases;
// A timer that comes this many frames late skips the missed ones instead of sending them in a burst.
const maxCatchUp = 3;
// Senders begin this many frames apart in their clips, so that their keyframes do not all fall on the same tick.
const startSpacing = 7;

// room -> SenderGroup, kept while the room exists (numbers go on after all senders left) without holding it
const groups = new WeakMap();

export class SenderGroup {
  static of(room) {
    if (!groups.has(room)) groups.set(room, new SenderGroup(room));
    return groups.get(room);
  }

  // The senders of `room` now (none when it has no group).
  static sendersOf(room) {
    return [...(groups.get(room)?.senders ?? [])];
  }

  constructor(room, { now = () => performance.now() } = {}) {
    this.room = room;
    this.now = now;
    this.senders = new Set();
    this.numbered = 0;
    this.timer = null;
    this.sawOthers = false;
  }

  // Adds `count` senders named "Sender <n>", numbered on from the last; returns them.
  async add(count, clipFolder) {
    const clips = loadClips(clipFolder);
    const added = [];
    for (let i = 0; i < count; i++) {
      const number = ++this.numbered;
      const sender = await SyntheticSender.join(this.room, {
        name: `Sender ${number}`,
        clips,
        start: number * startSpacing,
        onClose: (s) => this.dropped(s),
      });
      if (sender.closed) continue;
      sender.phase = number % phases;
      this.senders.add(sender);
      added.push(sender);
      this.startTimer();
    }
    return added;
  }

  removeAll() {
    for (const sender of [...this.senders]) sender.leave();
  }

  dropped(sender) {
    this.senders.delete(sender);
    if (this.senders.size) return;
    clearTimeout(this.timer);
    this.timer = null;
  }

  startTimer() {
    if (this.timer) return;
    this.startedAt = this.now();
    this.sent = 0;
    this.schedule();
  }

  schedule() {
    const delay = Math.max(0, this.startedAt + (this.sent + 1) * tickMs - this.now());
    this.timer = setTimeout(() => this.tick(), delay);
    this.timer.unref();
  }

  tick() {
    this.timer = null;
    if (!this.senders.size) return;
    if (this.othersGone()) return this.removeAll();
    const due = Math.floor((this.now() - this.startedAt) / tickMs);
    if (due - this.sent > maxCatchUp * phases) this.sent = due - 1;
    for (; this.sent < due; this.sent++) {
      const frame = Math.floor(this.sent / phases);
      for (const sender of this.senders) if (sender.phase === this.sent % phases) sender.sendFrame(frame);
    }
    this.schedule();
  }

  othersGone() {
    // By the mark, not by this group's list: a sender still being added is in the room before it is in the list.
    const others = [...this.room.peers.values()].some((p) => !p.synthetic);
    if (others) this.sawOthers = true;
    return this.sawOthers && !others;
  }
}
