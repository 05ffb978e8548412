// What the measured client's user hears of the sender. The sender's microphone plays a known sound (toneWav): a
// steady 440 Hz tone with a 10 ms 3 kHz mark every second. Both ends are recorded as records { t: wall-clock ms of
// the first sample, rate, samples (Int16Array) }: the mouth (the sender's own microphone track) and the ear (what the
// measured client plays). hearingFigures reads, over a window, how much of the tone is impaired (silent, faded or
// distorted: a gap or a discontinuity) and how late each mark arrives (mouth to ear).
import { existsSync, mkdirSync, renameSync, writeFileSync } from 'node:fs';
import { homedir } from 'node:os';
import { join } from 'node:path';

const RATE = 48_000;
const LOOP_SECONDS = 10; // a whole number of tone periods, so that the looped file has no seam
const TONE_HZ = 440;
const TONE_LEVEL = 0.25;
const MARK_HZ = 3000;
const MARK_LEVEL = 0.5;
const MARK_MS = 10;
const MARK_OFFSET_S = 0.5; // where in each second the mark sits

// Analysis: 10 ms windows; windows this near a mark are left out of the tone's reading.
const WINDOW_MS = 10;
const MARK_GUARD_MS = 25;
const EARLY_MS = 300;
// A window is silent below a tenth of the steady level (-20 dB), impaired when faded below half, louder than twice,
// or when what is left after fitting the tone holds more than a hundredth of its energy (-20 dB; the tone through
// Opus leaves about -40 dB, a phase jump of a fifth of a window about -15 dB).
const SILENT_BELOW = 0.1;
const FADED_BELOW = 0.5;
const LOUD_ABOVE = 2;
const DISTORTED_ABOVE = 0.01;

// One loop of the sender's sound: 48 kHz mono int16.
export function toneSamples() {
  const count = RATE * LOOP_SECONDS;
  const samples = new Int16Array(count);
  const markLength = (RATE * MARK_MS) / 1000;
  for (let i = 0; i < count; i++) {
    let v = TONE_LEVEL * Math.sin((2 * Math.PI * TONE_HZ * i) / RATE);
    const inMark = (i - MARK_OFFSET_S * RATE) % RATE;
    if (inMark >= 0 && inMark < markLength) {
      const hann = 0.5 - 0.5 * Math.cos((2 * Math.PI * inMark) / markLength);
      v += MARK_LEVEL * hann * Math.sin((2 * Math.PI * MARK_HZ * inMark) / RATE);
    }
    samples[i] = Math.round(Math.max(-1, Math.min(1, v)) * 32767);
  }
  return samples;
}

// The WAV file (48 kHz, mono, 16 bit) of the sender's microphone, in the benches' cache; its path.
export function toneWav() {
  const dir = join(process.env.XDG_CACHE_HOME ?? join(homedir(), '.cache'), 'zelvaro', 'net-hearing');
  const path = join(dir, `tone-${TONE_HZ}-mark-${MARK_HZ}-v1.wav`);
  if (existsSync(path)) return path;
  const samples = toneSamples();
  const data = Buffer.from(samples.buffer, samples.byteOffset, samples.byteLength);
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20); // PCM
  header.writeUInt16LE(1, 22); // mono
  header.writeUInt32LE(RATE, 24);
  header.writeUInt32LE(RATE * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  mkdirSync(dir, { recursive: true });
  // Whole or not at all: another run may read it meanwhile.
  writeFileSync(`${path}.${process.pid}`, Buffer.concat([header, data]));
  renameSync(`${path}.${process.pid}`, path);
  return path;
}

// Records from their file form (bench_sfu_client's EarRecording): float64 t, uint32 rate, uint32 count, int16
// samples, little-endian. A record cut short at the end is dropped.
export function readRecords(buffer) {
  const records = [];
  let at = 0;
  while (at + 16 <= buffer.length) {
    const t = buffer.readDoubleLE(at);
    const rate = buffer.readUInt32LE(at + 8);
    const count = buffer.readUInt32LE(at + 12);
    if (at + 16 + count * 2 > buffer.length) break;
    const samples = new Int16Array(count);
    for (let i = 0; i < count; i++) samples[i] = buffer.readInt16LE(at + 16 + i * 2);
    records.push({ t, rate, samples });
    at += 16 + count * 2;
  }
  return records;
}

// Records in their file form, from the page's recorder ({ t, rate, data: base64 of int16 little-endian }).
export function encodeRecords(chunks) {
  return Buffer.concat(
    chunks.flatMap((c) => {
      const samples = Buffer.from(c.data, 'base64');
      const head = Buffer.alloc(16);
      head.writeDoubleLE(c.t, 0);
      head.writeUInt32LE(c.rate, 8);
      head.writeUInt32LE(samples.length / 2, 12);
      return [head, samples];
    }),
  );
}

// The records' samples as one signal, each with its time: a sample's time is its record's time plus its place in it.
function flatten(unordered) {
  const records = [...unordered].sort((p, q) => p.t - q.t);
  const total = records.reduce((n, r) => n + r.samples.length, 0);
  const x = new Float32Array(total);
  const t = new Float64Array(total);
  let k = 0;
  for (const r of records) {
    for (let i = 0; i < r.samples.length; i++, k++) {
      x[k] = r.samples[i] / 32768;
      t[k] = r.t + (i * 1000) / r.rate;
    }
  }
  return { x, t, rate: records[0]?.rate ?? RATE };
}

// The onsets (wall-clock ms) of the marks: where the 3 kHz envelope first crosses half its typical peak after at
// least half a second below it.
export function markTimes({ x, t, rate }) {
  const n = x.length;
  const span = Math.max(1, Math.round((rate * 2) / 1000)); // a 2 ms moving average of the mixed-down band
  const w = (2 * Math.PI * MARK_HZ) / rate;
  const env = new Float32Array(n);
  let re = 0;
  let im = 0;
  const reAt = new Float32Array(n);
  const imAt = new Float32Array(n);
  for (let i = 0; i < n; i++) {
    reAt[i] = x[i] * Math.cos(w * i);
    imAt[i] = -x[i] * Math.sin(w * i);
    re += reAt[i];
    im += imAt[i];
    if (i >= span) {
      re -= reAt[i - span];
      im -= imAt[i - span];
    }
    env[i] = (2 * Math.hypot(re, im)) / span;
  }
  // The typical peak: the upper quartile of each second's greatest envelope (broken audio loses many marks).
  const peaks = [];
  for (let i = 0; i + rate <= n; i += rate) peaks.push(env.subarray(i, i + rate).reduce((a, b) => Math.max(a, b), 0));
  if (!peaks.length) return [];
  const typical = [...peaks].sort((a, b) => a - b)[Math.floor(peaks.length * 0.75)];
  const threshold = typical / 2;
  // Stretches above the threshold that look like a mark: as long as one (a click's broadband burst, where broken
  // audio jumps, is shorter; a run of them longer) and no louder than twice the typical peak.
  const marks = [];
  for (let i = 0; i < n; i++) {
    if (env[i] < threshold) continue;
    let end = i;
    let peak = 0;
    while (end < n && env[end] >= threshold) peak = Math.max(peak, env[end++]);
    const ms = ((end - i) * 1000) / rate;
    const isMark = ms >= MARK_MS * 0.3 && ms <= MARK_MS * 1.5 && peak <= typical * 2;
    if (isMark && !(marks.length && t[i] - marks.at(-1) < 500)) marks.push(t[i]);
    i = end;
  }
  return marks;
}

// Least-squares fit of a tone at TONE_HZ (with an offset) to a window; the tone's amplitude and the share of the
// window's energy it leaves unexplained.
function fitTone(x, from, length, rate) {
  const w = (2 * Math.PI * TONE_HZ) / rate;
  let ss = 0, cc = 0, sc = 0, s1 = 0, c1 = 0, xs = 0, xc = 0, x1 = 0, xx = 0;
  for (let i = 0; i < length; i++) {
    const s = Math.sin(w * i);
    const c = Math.cos(w * i);
    const v = x[from + i];
    ss += s * s; cc += c * c; sc += s * c; s1 += s; c1 += c;
    xs += v * s; xc += v * c; x1 += v; xx += v * v;
  }
  // Normal equations for [a b d]: a·sin + b·cos + d.
  const m = [
    [ss, sc, s1, xs],
    [sc, cc, c1, xc],
    [s1, c1, length, x1],
  ];
  for (let col = 0; col < 3; col++) {
    const pivot = m[col][col];
    if (Math.abs(pivot) < 1e-12) return { amplitude: 0, residual: 1, rms: Math.sqrt(xx / length) };
    for (let r = 0; r < 3; r++) {
      if (r === col) continue;
      const f = m[r][col] / pivot;
      for (let k = col; k < 4; k++) m[r][k] -= f * m[col][k];
    }
  }
  const [a, b, d] = [m[0][3] / m[0][0], m[1][3] / m[1][1], m[2][3] / m[2][2]];
  let res = 0;
  for (let i = 0; i < length; i++) {
    const e = x[from + i] - (a * Math.sin(w * i) + b * Math.cos(w * i) + d);
    res += e * e;
  }
  return { amplitude: Math.hypot(a, b), residual: xx > 0 ? res / xx : 1, rms: Math.sqrt(xx / length) };
}

// The median of how long after the nearest mark (within half a second) each flash came; null without pairs.
function flashOffset(flashTimes, marks) {
  const offsets = flashTimes
    .map((f) => {
      let best = null;
      for (const m of marks) if (Math.abs(f - m) < 500 && (best === null || Math.abs(f - m) < Math.abs(best))) best = f - m;
      return best;
    })
    .filter((d) => d !== null);
  return offsets.length ? median(offsets) : null;
}

const median = (xs) => {
  if (!xs.length) return null;
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};
const round = (x, digits = 1) => (Number.isFinite(x) ? Math.round(x * 10 ** digits) / 10 ** digits : null);

// The figures over [a, b] (wall-clock ms): impairedPercent (silent, faded, too loud or distorted tone) and
// silentPercent of the time recorded, recordedPercent (the rest is time the recorder itself missed: a starved
// browser's WebAudio skips whole stretches, which its <audio> element need not), impairments (separate impaired
// stretches, a gap or a discontinuity each) per minute, mouth-to-ear delay of the marks (median and 90th percentile, ms), the share
// of the sent marks heard, and with `flashes` (wall-clock ms of the sender picture's flashes as the measured
// client showed them, `ear`, and as the sender's tab did, `mouth`) the audio/video offset (lipSyncMs: how much
// later than its mark each flash is shown at the ear, less the same at the mouth; positive: video late).
export function hearingFigures(earRecords, mouthRecords, a, b, flashes = { ear: [], mouth: [] }) {
  const ear = flatten(earRecords);
  const seconds = (b - a) / 1000;
  if (!ear.x.length || seconds <= 0) return null;
  const earMarks = markTimes(ear).filter((m) => m >= a && m < b);
  const windowLength = Math.round((ear.rate * WINDOW_MS) / 1000);
  const windows = [];
  for (let from = 0; from + windowLength <= ear.x.length; from += windowLength) {
    const start = ear.t[from];
    if (start < a || start >= b) continue;
    // A window across a hole in the recording is not one stretch of sound: left to the missing time.
    if (ear.t[from + windowLength - 1] - start > WINDOW_MS * 1.5) continue;
    const nearMark = earMarks.some((m) => start + WINDOW_MS > m - MARK_GUARD_MS && start < m + MARK_GUARD_MS + MARK_MS);
    windows.push({ start, nearMark, ...fitTone(ear.x, from, windowLength, ear.rate) });
  }
  const level = median(windows.filter((w) => !w.nearMark).map((w) => w.amplitude));
  if (!level) return { seconds: round(seconds), impairedPercent: 100, silentPercent: 100, recordedPercent: 0 };
  let impaired = 0;
  let silent = 0;
  let stretches = 0;
  let previousBad = false;
  let read = 0;
  for (const w of windows) {
    if (w.nearMark) continue;
    read++;
    const quiet = w.rms < SILENT_BELOW * level * Math.SQRT1_2;
    const bad =
      quiet ||
      w.amplitude < FADED_BELOW * level ||
      w.amplitude > LOUD_ABOVE * level ||
      w.residual > DISTORTED_ABOVE;
    if (quiet) silent++;
    if (bad) impaired++;
    if (bad && !previousBad) stretches++;
    previousBad = bad;
  }
  const share = (n) => round((100 * n) / Math.max(read, 1), 2);

  let delays = [];
  const mouthMarks = mouthRecords?.length ? markTimes(flatten(mouthRecords)) : [];
  if (mouthMarks.length) {
    // The mouth's stamps are late by the sender tab's own WebAudio path (see README.md), so a short true delay can
    // come out a little below zero: each ear mark goes with the mouth mark from 300 ms after it to 700 ms before.
    delays = earMarks
      .map((e) => {
        const match = mouthMarks.find((m) => e - m >= -EARLY_MS && e - m < 1000 - EARLY_MS);
        return match === undefined ? null : e - match;
      })
      .filter((d) => d !== null)
      .sort((x, y) => x - y);
  }
  const earOffset = flashOffset(
    flashes.ear.filter((f) => f >= a && f < b),
    earMarks,
  );
  const mouthOffset = flashOffset(flashes.mouth, mouthMarks);
  return {
    seconds: round(seconds),
    impairedPercent: share(impaired),
    silentPercent: share(silent),
    recordedPercent: round(Math.min(100, (100 * windows.length * WINDOW_MS) / (seconds * 1000)), 1),
    impairmentsPerMinute: round((stretches / seconds) * 60),
    delayMs: delays.length ? round(median(delays), 0) : null,
    delayP90Ms: delays.length ? round(delays[Math.floor(delays.length * 0.9)], 0) : null,
    marksHeardPercent: round((100 * earMarks.length) / Math.floor(seconds), 0),
    lipSyncMs: earOffset !== null && mouthOffset !== null ? round(earOffset - mouthOffset, 0) : null,
    earFlashAfterMarkMs: round(earOffset, 0),
    mouthFlashAfterMarkMs: round(mouthOffset, 0),
    flashesSeen: flashes.ear.filter((f) => f >= a && f < b).length,
  };
}
