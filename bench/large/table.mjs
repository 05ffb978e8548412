#!/usr/bin/env node
// The table of bench/large from its JSON lines: per meeting size, our client beside the browser (the mean over runs
// of every figure), and the targets. Usage: node table.mjs results.jsonl
import { readFileSync } from 'node:fs';

const lines = readFileSync(process.argv[2], 'utf8')
  .split('\n')
  .filter(Boolean)
  .map((l) => JSON.parse(l));

const mean = (xs) => (xs.length ? Math.round((xs.reduce((a, b) => a + b, 0) / xs.length) * 10) / 10 : null);
const show = (x, unit = '') => (x === null || x === undefined ? '–' : `${x}${unit}`);

function summary(size, client) {
  const ok = lines.filter((l) => l.size === size && l.client === client && l.ok);
  const failed = lines.filter((l) => l.size === size && l.client === client && !l.ok);
  if (!ok.length) return { failed: failed.map((l) => l.error) };
  const of = (field) => mean(ok.map((l) => l[field]).filter((x) => typeof x === 'number'));
  const layers = {};
  for (const l of ok) for (const [k, n] of Object.entries(l.layers ?? {})) layers[k] = (layers[k] ?? 0) + n / ok.length;
  return {
    runs: ok.length,
    failed: failed.map((l) => l.error),
    cpu: of('cpuPercent'),
    pss: of('pssMb'),
    rss: of('rssMb'),
    tiles: of('visibleTiles'),
    fpsMedian: of('fpsMedian'),
    fpsMin: of('fpsMin'),
    kbps: of('receivedKbps'),
    load: of('loadAverage'),
    service: of('serviceCpuPercent'),
    layers: Object.entries(layers)
      .sort()
      .map(([k, n]) => `${['180p', '360p', '720p'][k] ?? k}×${Math.round(n * 10) / 10}`)
      .join(' '),
  };
}

const sizes = [...new Set(lines.map((l) => l.size))].sort((a, b) => a - b);
const rows = [
  '| size | client | CPU % of a core | PSS MB | RSS MB | visible tiles | fps median | fps min | received kbit/s | layers received | service CPU % | load |',
  '|---|---|---|---|---|---|---|---|---|---|---|---|',
];
const notes = [];
for (const size of sizes) {
  const both = {};
  for (const client of ['ours', 'browser']) {
    const s = (both[client] = summary(size, client));
    for (const error of s.failed ?? []) notes.push(`${client} at ${size} failed: ${error}`);
    if (!s.runs) continue;
    rows.push(
      `| ${size} | ${client} | ${show(s.cpu)} | ${show(s.pss)} | ${show(s.rss)} | ${show(s.tiles)} | ${show(s.fpsMedian)} | ` +
        `${show(s.fpsMin)} | ${show(s.kbps)} | ${s.layers || '–'} | ${show(s.service)} | ${show(s.load)} |`,
    );
  }
  if (both.ours.runs && both.browser.runs && both.browser.cpu) {
    notes.push(`${size} participants: CPU ours / browser ${Math.round((both.ours.cpu / both.browser.cpu) * 100) / 100}` +
      (size === 9 ? ' (target ≤ 0.5)' : ''));
  }
  if (size === 25 && both.ours.runs) {
    const met = both.ours.cpu <= 120 && both.ours.fpsMin >= 15;
    notes.push(`25 participants, ours: CPU ${both.ours.cpu} % (target ≤ 120), least visible tile ${both.ours.fpsMin} fps ` +
      `(target ≥ 15): ${met ? 'met' : 'missed'}`);
  }
}
console.log(rows.join('\n'));
if (notes.length) console.log(`\n${notes.join('\n')}`);
