// Figures over a time window from series of cumulative readings, each reading { t: wall-clock ms, items: { key:
// counters } }: the judge's inbound-rtp streams (key: consumer), the server's view of the measured client's camera
// layers (key: producer and rid), and what the measured client decodes (key: remote video).

// The readings taken within [a, b].
export const slice = (series, a, b) => series.filter((r) => r.t >= a && r.t <= b);

// Seconds between the first and the last reading.
export const span = (readings) => (readings.length < 2 ? 0 : (readings.at(-1).t - readings[0].t) / 1000);

// How much `field` grew over the readings, summed over the items `where` accepts. An item counts from its value in
// the first reading, or from zero when it appeared later (a consumer made meanwhile, e.g. after a rejoin), up to its
// last value (an item that went away keeps what it reached).
export function growth(readings, field, where = () => true) {
  if (readings.length < 2) return 0;
  const first = readings[0].items;
  const last = new Map();
  for (const r of readings) {
    for (const [key, item] of Object.entries(r.items)) if (where(item)) last.set(key, item);
  }
  let sum = 0;
  for (const [key, item] of last) sum += (item[field] ?? 0) - (first[key]?.[field] ?? 0);
  return sum;
}

// The picture size ("WxH") seen most often over the reading intervals in which `counter` advanced: a size is
// counted once per interval for each item that decoded meanwhile. null when nothing advanced.
export function commonSize(readings, counter, where = () => true, sizeOf = (i) => [i.frameWidth, i.frameHeight]) {
  const counts = new Map();
  for (let i = 1; i < readings.length; i++) {
    for (const [key, item] of Object.entries(readings[i].items)) {
      if (!where(item) || (item[counter] ?? 0) <= (readings[i - 1].items[key]?.[counter] ?? 0)) continue;
      const [w, h] = sizeOf(item);
      if (!w || !h) continue;
      const size = `${w}x${h}`;
      counts.set(size, (counts.get(size) ?? 0) + 1);
    }
  }
  let best = null;
  for (const [size, n] of counts) if (best === null || n > counts.get(best)) best = size;
  return best;
}

const round = (x, digits = 1) => (Number.isFinite(x) ? Math.round(x * 10 ** digits) / 10 ** digits : null);
const ratio = (num, den, scale = 1) => (den > 0 ? (num / den) * scale : null);
const isVideo = (s) => s.kind === 'video';
const isAudio = (s) => s.kind === 'audio';
// Video streams that report the decoder's quantiser (VP8's 0-127).
const hasQp = (s) => isVideo(s) && s.qpSum !== undefined;

// The judge's view of the measured client's media (formulas in README.md).
export function judgeFigures(readings) {
  const seconds = span(readings);
  const g = (field, where) => growth(readings, field, where);
  const videoLost = g('packetsLost', isVideo);
  const audioLost = g('packetsLost', isAudio);
  return {
    seconds: round(seconds),
    fps: round(ratio(g('framesDecoded', isVideo), seconds)),
    size: commonSize(readings, 'framesDecoded', isVideo),
    freezes: g('freezeCount', isVideo),
    freezeSeconds: round(g('totalFreezesDuration', isVideo)),
    pauses: g('pauseCount', isVideo),
    pauseSeconds: round(g('totalPausesDuration', isVideo)),
    concealedPercent: round(ratio(g('concealedSamples', isAudio), g('totalSamplesReceived', isAudio), 100)),
    audioJitterBufferMs: round(ratio(g('jitterBufferDelay', isAudio), g('jitterBufferEmittedCount', isAudio), 1000)),
    videoJitterBufferMs: round(ratio(g('jitterBufferDelay', isVideo), g('jitterBufferEmittedCount', isVideo), 1000)),
    videoLossPercent: round(ratio(videoLost, videoLost + g('packetsReceived', isVideo), 100)),
    audioLossPercent: round(ratio(audioLost, audioLost + g('packetsReceived', isAudio), 100)),
    videoKbps: round(ratio(g('bytesReceived', isVideo) * 8, seconds * 1000), 0),
    // Mean quantiser of the decoded frames: lower is sharper.
    qp: round(ratio(g('qpSum', hasQp), g('framesDecoded', hasQp))),
  };
}

// kbit/s the server received of each camera layer of the measured client, by rid.
export function layerFigures(readings) {
  const seconds = span(readings);
  const rids = new Set(readings.flatMap((r) => Object.values(r.items).map((i) => i.rid)));
  const kbps = {};
  for (const rid of [...rids].sort()) {
    kbps[rid ?? 'single'] = round(ratio(growth(readings, 'byteCount', (i) => i.rid === rid) * 8, seconds * 1000), 0);
  }
  return kbps;
}

// kbit/s of all layers together (layerFigures' result); null when no layer was seen.
export function totalKbps(layersKbps) {
  const values = Object.values(layersKbps ?? {}).filter((v) => Number.isFinite(v));
  return values.length ? values.reduce((a, b) => a + b, 0) : null;
}

// What the measured client decoded of the remote cameras: frames per second over all of them, and the common size.
export function receivedFigures(readings) {
  const seconds = span(readings);
  return {
    fps: round(ratio(growth(readings, 'decoded'), seconds)),
    size: commonSize(readings, 'decoded', () => true, (i) => [i.width, i.height]),
  };
}

// Seconds from `from` (ms) to the first reading in which `field` of the items `where` accepts had grown beyond their
// values in `base` (a reading taken at `from`); null when it never did.
export function firstGrowth(base, readings, field, where, from) {
  for (const r of readings) {
    if (r.t < from) continue;
    for (const [key, item] of Object.entries(r.items)) {
      if (where(item) && (item[field] ?? 0) > (base?.items[key]?.[field] ?? 0)) return round((r.t - from) / 1000, 2);
    }
  }
  return null;
}
