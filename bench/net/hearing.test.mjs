// node --test bench/net/  — what the measured client hears: the tone's impaired share and the marks' delay.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { encodeRecords, hearingFigures, readRecords, toneSamples } from './hearing.mjs';

const START = 1_700_000_000_000;
const loop = toneSamples();

// 20 s of the sound in 10 ms records from `delay` ms after START; `edit(k, samples)` changes record k.
function records(delay, edit = () => {}) {
  const out = [];
  for (let k = 0; k < 2000; k++) {
    const samples = new Int16Array(480);
    for (let i = 0; i < 480; i++) samples[i] = loop[(k * 480 + i) % loop.length];
    edit(k, samples);
    out.push({ t: START + delay + k * 10, rate: 48_000, samples });
  }
  return out;
}

const mouth = records(0);
const silence = (ks) => (k, s) => ks.includes(k) && s.fill(0);

test('hearing figures: gaps, faded and distorted stretches, missing time and delay', () => {
  const cases = [
    { name: 'clean, 123 ms late', ear: records(123), impaired: 0, silent: 0, perMinute: 0, delay: 123 },
    {
      name: 'three silent stretches (one of two windows)',
      ear: records(80, silence([300, 301, 700, 1100])),
      impaired: 0.27,
      silent: 0.27,
      perMinute: 11.3,
      delay: 80,
    },
    {
      name: 'a faded window (concealment dying out) is impaired, not silent',
      ear: records(80, (k, s) => k === 470 && s.forEach((v, i) => (s[i] = v * 0.3))),
      impaired: 0.07,
      silent: 0,
      perMinute: 3.8,
      delay: 80,
    },
    {
      name: 'a phase jump (a discontinuity)',
      ear: records(80, (k, s) => k === 620 && s.copyWithin(0, 17)),
      impaired: 0.07,
      silent: 0,
      perMinute: 3.8,
      delay: 80,
    },
    {
      name: 'the first 2 s of the window not recorded are left out',
      ear: records(80).filter((r) => r.t >= START + 4000),
      impaired: 0,
      silent: 0,
      perMinute: 0,
      delay: 80,
      recorded: 87.5,
    },
  ];
  for (const c of cases) {
    const got = hearingFigures(c.ear, mouth, START + 2000, START + 18_000);
    assert.equal(got.impairedPercent, c.impaired, `${c.name}: impaired`);
    assert.equal(got.silentPercent, c.silent, `${c.name}: silent`);
    assert.equal(got.impairmentsPerMinute, c.perMinute, `${c.name}: per minute`);
    assert.equal(got.delayMs, c.delay, `${c.name}: delay`);
    assert.equal(got.recordedPercent, c.recorded ?? 100, `${c.name}: recorded`);
  }
});

test('records survive their file form', () => {
  const samples = new Int16Array([1, -2, 32767, -32768]);
  const data = Buffer.from(samples.buffer).toString('base64');
  const file = encodeRecords([{ t: START + 0.25, rate: 48_000, data }]);
  // A record cut short at the end (a client killed while writing) is dropped.
  const [record, ...rest] = readRecords(Buffer.concat([file, file.subarray(0, 20)]));
  assert.deepEqual(rest, []);
  assert.equal(record.t, START + 0.25);
  assert.deepEqual([...record.samples], [...samples]);
});
