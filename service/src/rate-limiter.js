// Sliding-window counter per key: at most `count` events within any `windowMs`. The clock is injected so tests
// can move time instead of sleeping.
export class RateLimiter {
  constructor({ count, windowMs, now = Date.now }) {
    this.count = count;
    this.windowMs = windowMs;
    this.now = now;
    this.events = new Map();
  }

  recent(key) {
    const cutoff = this.now() - this.windowMs;
    const list = (this.events.get(key) ?? []).filter((t) => t > cutoff);
    if (list.length) this.events.set(key, list);
    else this.events.delete(key);
    return list;
  }

  isBlocked(key) {
    return this.recent(key).length >= this.count;
  }

  record(key) {
    const list = this.recent(key);
    list.push(this.now());
    this.events.set(key, list);
  }

  // Records the event only when it is within the limit; returns whether it was.
  tryTake(key) {
    if (this.isBlocked(key)) return false;
    this.record(key);
    return true;
  }

  // Forgets keys with no recent events, so idle senders do not accumulate.
  sweep() {
    for (const key of [...this.events.keys()]) this.recent(key);
  }

  forget(key) {
    this.events.delete(key);
  }
}
