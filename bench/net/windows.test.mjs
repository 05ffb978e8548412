// node --test bench/net/  — the window figures over series of cumulative readings.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { commonSize, firstGrowth, growth, judgeFigures, layerFigures, totalKbps } from './windows.mjs';

const reading = (t, items) => ({ t, items });
const video = (framesDecoded, w = 1280, h = 720, extra = {}) => ({
  kind: 'video',
  framesDecoded,
  frameWidth: w,
  frameHeight: h,
  ...extra,
});

test('growth counts new items from zero and keeps what vanished items reached', () => {
  const cases = [
    { name: 'steady', readings: [{ a: 10 }, { a: 15 }, { a: 40 }], want: 30 },
    { name: 'appears mid-window (a rejoin)', readings: [{ a: 10 }, { a: 20, b: 5 }, { a: 20, b: 12 }], want: 22 },
    { name: 'vanishes mid-window (consumer closed)', readings: [{ a: 10 }, { a: 30 }, {}], want: 20 },
    { name: 'one reading only', readings: [{ a: 10 }], want: 0 },
  ];
  for (const { name, readings, want } of cases) {
    const items = (r) => Object.fromEntries(Object.entries(r).map(([k, v]) => [k, { kind: 'video', framesDecoded: v }]));
    const series = readings.map((r, i) => reading(i * 1000, items(r)));
    assert.equal(growth(series, 'framesDecoded'), want, name);
  }
});

test('commonSize counts only intervals in which frames were decoded', () => {
  const series = [
    reading(0, { a: video(0, 320, 180) }),
    reading(1000, { a: video(24, 320, 180) }),
    // Stalled at 1280x720 for two intervals: not counted.
    reading(2000, { a: video(24, 1280, 720) }),
    reading(3000, { a: video(24, 1280, 720) }),
    reading(4000, { a: video(48, 640, 360) }),
    reading(5000, { a: video(72, 640, 360) }),
  ];
  assert.equal(commonSize(series, 'framesDecoded'), '640x360');
  assert.equal(commonSize(series.slice(2, 4), 'framesDecoded'), null);
});

test('judgeFigures: rates, ratios and per-sample jitter-buffer delay', () => {
  const audio = (samples, concealed, delay, emitted) => ({
    kind: 'audio',
    totalSamplesReceived: samples,
    concealedSamples: concealed,
    jitterBufferDelay: delay,
    jitterBufferEmittedCount: emitted,
    packetsReceived: samples / 960,
    packetsLost: 0,
  });
  const series = [
    reading(0, { v: video(0, 1280, 720, { freezeCount: 1, totalFreezesDuration: 0.5 }), a: audio(0, 0, 0, 0) }),
    reading(10_000, {
      v: video(200, 1280, 720, { freezeCount: 3, totalFreezesDuration: 1.5 }),
      a: audio(480_000, 4800, 2400, 48_000),
    }),
  ];
  const f = judgeFigures(series);
  assert.equal(f.fps, 20);
  assert.equal(f.freezes, 2);
  assert.equal(f.freezeSeconds, 1);
  assert.equal(f.concealedPercent, 1);
  assert.equal(f.audioJitterBufferMs, 50);
  assert.equal(f.videoJitterBufferMs, null); // no video jitter-buffer counters: no figure rather than zero
});

test('judgeFigures: mean quantiser over the frames decoded, only where the decoder reports it', () => {
  const cases = [
    {
      name: 'one stream',
      first: { v: video(100, 1280, 720, { qpSum: 3000 }) },
      last: { v: video(340, 1280, 720, { qpSum: 12_600 }) },
      want: 40,
    },
    {
      name: 'a consumer made mid-window counts from zero',
      first: { v: video(100, 1280, 720, { qpSum: 3000 }) },
      last: { v: video(200, 1280, 720, { qpSum: 5000 }), w: video(100, 640, 360, { qpSum: 6000 }) },
      want: 40,
    },
    {
      name: 'frames of a stream without qpSum are left out',
      first: { v: video(0, 1280, 720, { qpSum: 0 }), x: video(0) },
      last: { v: video(100, 1280, 720, { qpSum: 2500 }), x: video(500) },
      want: 25,
    },
    { name: 'no decoder reports it', first: { v: video(0) }, last: { v: video(240) }, want: null },
    {
      name: 'nothing decoded',
      first: { v: video(10, 1280, 720, { qpSum: 300 }) },
      last: { v: video(10, 1280, 720, { qpSum: 300 }) },
      want: null,
    },
  ];
  for (const { name, first, last, want } of cases) {
    assert.equal(judgeFigures([reading(0, first), reading(10_000, last)]).qp, want, name);
  }
});

test('layerFigures: kbit/s per rid over producers', () => {
  const series = [
    reading(0, { 'p:r0': { rid: 'r0', byteCount: 0 }, 'p:r1': { rid: 'r1', byteCount: 0 } }),
    reading(2000, { 'p:r0': { rid: 'r0', byteCount: 37_500 }, 'p:r1': { rid: 'r1', byteCount: 0 } }),
  ];
  assert.deepEqual(layerFigures(series), { r0: 150, r1: 0 });
  assert.equal(totalKbps({ r0: 150, r1: 0, r2: 420 }), 570);
  assert.equal(totalKbps({}), null); // no layer reached the server: no figure rather than zero
});

test('firstGrowth: seconds from the moment to the first reading past the base', () => {
  const base = reading(1000, { a: video(50) });
  const later = [reading(1500, { a: video(50) }), reading(2200, { a: video(51) })];
  const isVideo = (s) => s.kind === 'video';
  assert.equal(firstGrowth(base, later, 'framesDecoded', isVideo, 1000), 1.2);
  assert.equal(firstGrowth(base, later.slice(0, 1), 'framesDecoded', isVideo, 1000), null);
  // A consumer made after the moment counts from zero.
  assert.equal(firstGrowth(base, [reading(1300, { b: video(3) })], 'framesDecoded', isVideo, 1000), 0.3);
});
