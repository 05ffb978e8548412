// One mediasoup worker per core. Each meeting's router goes to the worker that holds the fewest routers; a worker
// that dies is replaced, and the routers it held report 'workerclose' to their rooms.
import mediasoup from './mediasoup.js';

export class WorkerPool {
  constructor({ count, rtcMinPort, rtcMaxPort, logLevel = 'warn', log }) {
    this.count = count;
    this.ranges = splitPorts(rtcMinPort, rtcMaxPort, count);
    this.logLevel = logLevel;
    this.log = log;
    this.slots = [];
    this.closed = false;
  }

  async start() {
    this.slots = await Promise.all(this.ranges.map((range, index) => this.spawn(index, range)));
  }

  async spawn(index, range) {
    const worker = await mediasoup.createWorker({
      logLevel: this.logLevel,
      rtcMinPort: range.min,
      rtcMaxPort: range.max,
    });
    const slot = { worker, routers: 0, range };
    worker.on('died', (error) => this.replace(index, slot, error));
    return slot;
  }

  async replace(index, slot, error) {
    if (this.closed || this.slots[index] !== slot) return;
    this.log.error(`mediasoup worker ${slot.worker.pid} died (${error?.message ?? 'unknown'}); starting another`);
    try {
      const fresh = await this.spawn(index, slot.range);
      if (this.closed) fresh.worker.close();
      else this.slots[index] = fresh;
    } catch (e) {
      this.log.error(`could not start a mediasoup worker: ${e.message}`);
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
    for (const slot of this.slots) slot.worker.close();
  }
}

// Each worker gets its own slice of the RTC port range so that workers never race for the same port.
export function splitPorts(min, max, count) {
  const size = Math.floor((max - min + 1) / count);
  return Array.from({ length: count }, (_, i) => ({
    min: min + i * size,
    max: i === count - 1 ? max : min + (i + 1) * size - 1,
  }));
}
