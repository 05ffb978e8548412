// One mediasoup worker per core. Each meeting's router goes to the worker that holds the fewest routers; a worker
// that dies is replaced, and the routers it held report 'workerclose' to their rooms.
import mediasoup from './mediasoup.js';

export class WorkerPool {
  // `createWorker` takes mediasoup's worker settings; tests pass a fake.
  constructor({
    count,
    rtcMinPort,
    rtcMaxPort,
    logLevel = 'warn',
    respawn,
    log,
    createWorker = (settings) => mediasoup.createWorker(settings),
  }) {
    this.count = count;
    this.ranges = splitPorts(rtcMinPort, rtcMaxPort, count);
    this.logLevel = logLevel;
    this.respawn = respawn;
    this.log = log;
    this.createWorker = createWorker;
    this.slots = [];
    this.retries = new Set(); // timers of respawn attempts waiting for their turn
    this.closed = false;
  }

  async start() {
    this.slots = await Promise.all(this.ranges.map((range, index) => this.spawn(index, range)));
  }

  async spawn(index, range) {
    const worker = await this.createWorker({
      logLevel: this.logLevel,
      rtcMinPort: range.min,
      rtcMaxPort: range.max,
    });
    const slot = { worker, routers: 0, range };
    worker.on('died', (error) => this.replace(index, slot, error));
    return slot;
  }

  // Until a new worker starts, the slot keeps the dead one, which createRouter passes over. A start that fails
  // (ports still held, memory short) is tried again after growing pauses for as long as the pool is open.
  async replace(index, slot, error, attempt = 0) {
    if (this.closed || this.slots[index] !== slot) return;
    if (attempt === 0) {
      this.log.error(`mediasoup worker ${slot.worker.pid} died (${error?.message ?? 'unknown'}); starting another`);
    }
    try {
      const fresh = await this.spawn(index, slot.range);
      if (this.closed) fresh.worker.close();
      else this.slots[index] = fresh;
    } catch (e) {
      if (this.closed) return;
      const delay = respawnDelay(attempt, this.respawn);
      this.log.error(`could not start a mediasoup worker: ${e.message}; trying again in ${delay} ms`);
      const timer = setTimeout(() => {
        this.retries.delete(timer);
        this.replace(index, slot, error, attempt + 1);
      }, delay);
      this.retries.add(timer);
    }
  }

  async createRouter(mediaCodecs) {
    if (this.closed) throw new Error('service is stopping');
    const live = this.slots.filter((s) => !s.worker.closed);
    if (!live.length) throw new Error('no media worker available');
    const slot = live.reduce((a, b) => (b.routers < a.routers ? b : a));
    slot.routers++;
    try {
      const router = await slot.worker.createRouter({ mediaCodecs });
      router.observer.once('close', () => slot.routers--);
      return router;
    } catch (e) {
      slot.routers--;
      throw e;
    }
  }

  routerCounts() {
    return this.slots.map((s) => s.routers);
  }

  close() {
    this.closed = true;
    for (const timer of this.retries) clearTimeout(timer);
    this.retries.clear();
    for (const slot of this.slots) slot.worker.close();
  }
}

// The pause after a failed respawn, `attempt` counting the failures before it: doubling, capped.
export function respawnDelay(attempt, { firstDelayMs, maxDelayMs }) {
  return Math.min(firstDelayMs * 2 ** Math.min(attempt, 30), maxDelayMs);
}

// Each worker gets its own slice of the RTC port range so that workers never race for the same port.
export function splitPorts(min, max, count) {
  const size = Math.floor((max - min + 1) / count);
  return Array.from({ length: count }, (_, i) => ({
    min: min + i * size,
    max: i === count - 1 ? max : min + (i + 1) * size - 1,
  }));
}
