#!/usr/bin/env node
// The soak's summary from the staying client's CSV: the lines at the checkpoints, memory growth from the first
// checkpoint to the end (both read alone, a minute after the last churner left), and descriptors, threads and
// GStreamer objects at the start and at the end.
// Usage: node summary.mjs soak.csv --minutes N [--checkpoints 300,900] [--tally churn-tally.txt] [--log stay.log]
import { existsSync, readFileSync } from 'node:fs';

const TARGET_KB = 5 * 1024;

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? process.argv[at + 1] : fallback;
}

const file = process.argv[2];
const minutes = Number(option('minutes', '30'));
const checkpoints = (option('checkpoints', '') || '').split(',').filter(Boolean).map(Number);
const tally = option('tally', '');
const log = option('log', '');

const [header, ...rows] = readFileSync(file, 'utf8').trim().split('\n');
const columns = header.split(',');
const lines = rows.map((row) => {
  const line = {};
  row.split(',').forEach((value, i) => {
    line[columns[i]] = value === '' || Number.isNaN(Number(value)) ? value : Number(value);
  });
  return line;
});
const inMeeting = lines.filter((line) => line.phase === 'in');
const at = (seconds) => inMeeting.find((line) => line.elapsed_s === seconds);
const mb = (kb) => (typeof kb === 'number' ? (kb / 1024).toFixed(1) : '-');

const end = minutes * 60;
const picked = [
  ['idle, before joining', lines.find((line) => line.phase === 'idle')],
  ['alone after joining', at(30)],
  ...checkpoints.map((seconds) => [`${seconds / 60} min, alone`, at(seconds)]),
  [`${minutes} min`, at(end)],
  ['alone at the end', at(end + 30)],
  ['last line in the meeting', inMeeting.at(-1)],
  ['after leaving', lines.find((line) => line.phase === 'left')],
  ['after leaving, heap trimmed', lines.find((line) => line.phase === 'trimmed')],
];

const shown = [
  ['at', (l) => (l.phase === 'idle' ? '-' : `${l.elapsed_s} s`)],
  ['people', (l) => l.people],
  ['PSS MB', (l) => mb(l.pss_kb)],
  ['RSS MB', (l) => mb(l.rss_kb)],
  ['anon MB', (l) => mb(l.anon_kb)],
  ['heap in use MB', (l) => mb(l.heap_in_use_kb)],
  ['heap held MB', (l) => mb(l.heap_held_kb)],
  ['fds', (l) => l.fds],
  ['threads', (l) => l.threads],
  ['sessions', (l) => l.webrtc_sessions],
  ['elements', (l) => l.gst_elements],
  ['pads', (l) => l.gst_pads],
  ['consumers', (l) => l.consumers],
  ['videos', (l) => l.tiles],
  ['chat', (l) => l.chat_kept],
];
const table = [['', ...shown.map(([title]) => title)]];
for (const [label, line] of picked)
  table.push([label, ...shown.map(([, cell]) => (line ? String(cell(line) ?? '') || '-' : 'missing'))]);
const widths = table[0].map((_, i) => Math.max(...table.map((row) => row[i].length)));
const print = (row) => console.log(row.map((cell, i) => (i === 0 ? cell.padEnd(widths[i]) : cell.padStart(widths[i]))).join('  '));

console.log(`Soak: ${minutes} min of churn; lines of the staying client (MB = 1024 kB)`);
if (tally && existsSync(tally))
  for (const line of readFileSync(tally, 'utf8').trim().split('\n').filter(Boolean))
    console.log(`  ${line.replace(/^bench_soak: /, '')}`);
console.log();
table.forEach(print);
console.log();

// Growth like for like: alone both times, a minute after the last churner left, with the churners' processes still
// running (idle), so that PSS splits the shared libraries the same way. Without a 5-minute checkpoint (a short run) it
// is counted from the line at 30 s, before the churners started: warm-up included, and PSS shares libraries differently.
const from = checkpoints.length ? at(checkpoints[0]) : at(30);
const to = at(end + 30);
const signed = (kb) => `${kb >= 0 ? '+' : ''}${mb(kb)} MB`;
if (from && to) {
  const growth = to.pss_kb - from.pss_kb;
  console.log(
    `Growth from ${from.elapsed_s / 60} min to the end, both alone: PSS ${signed(growth)} ` +
      `(target < 5 MB: ${growth < TARGET_KB ? 'met' : 'missed'}), RSS ${signed(to.rss_kb - from.rss_kb)}, ` +
      `anonymous ${signed(to.anon_kb - from.anon_kb)}` +
      (typeof to.heap_in_use_kb === 'number'
        ? `; the heap in use ${signed(to.heap_in_use_kb - from.heap_in_use_kb)}, ` +
          `held ${signed(to.heap_held_kb - from.heap_held_kb)}`
        : ''),
  );
}

// The trend over every line from the first checkpoint to the end, with and without churners: least squares.
const span = inMeeting.filter((line) => line.elapsed_s >= (from ? from.elapsed_s : 30) && line.elapsed_s <= end);
const slope = (column) => {
  const n = span.length;
  const mx = span.reduce((sum, l) => sum + l.elapsed_s, 0) / n;
  const my = span.reduce((sum, l) => sum + l[column], 0) / n;
  const sxy = span.reduce((sum, l) => sum + (l.elapsed_s - mx) * (l[column] - my), 0);
  const sxx = span.reduce((sum, l) => sum + (l.elapsed_s - mx) ** 2, 0);
  return ((sxy / sxx) * 60).toFixed(1);
};
if (span.length >= 3)
  console.log(
    `Trend over the ${span.length} lines from ${span[0].elapsed_s / 60} min to ${minutes} min (least squares, ` +
      `kB a minute): PSS ${slope('pss_kb')}, anonymous ${slope('anon_kb')}`,
  );

const start = at(30);
if (start && to)
  for (const [name, column] of [
    ['fds', 'fds'],
    ['threads', 'threads'],
    ['WebRTC sessions', 'webrtc_sessions'],
    ['GStreamer elements', 'gst_elements'],
    ['GStreamer pads', 'gst_pads'],
  ])
    console.log(`${name}: ${start[column]} alone after joining, ${to[column]} alone at the end`);

// Which GStreamer objects the churn left behind, by type: the staying client's log names the change at every line.
if (from && to && log && existsSync(log)) {
  const left = new Map();
  for (const line of readFileSync(log, 'utf8').split('\n')) {
    const found = /at (\d+) s \(in\), GStreamer objects since the last line: (.*)$/.exec(line);
    if (!found || Number(found[1]) <= from.elapsed_s || Number(found[1]) > to.elapsed_s) continue;
    for (const change of found[2].split(', ')) {
      const [count, type] = change.split(' ');
      left.set(type, (left.get(type) ?? 0) + Number(count));
    }
  }
  const kept = [...left].filter(([, count]) => count !== 0).map(([type, count]) => `${count > 0 ? '+' : ''}${count} ${type}`);
  console.log(`GStreamer objects left by the churn (${from.elapsed_s / 60} min to the end): ${kept.join(', ') || 'none'}`);
}
