#!/usr/bin/env node
// Prints the side-by-side table from two JSON-lines files: node table.mjs BROWSER.jsonl [OURS.jsonl]
// With --json it also prints one "comparison" JSON line per figure.
import { existsSync, readFileSync } from 'node:fs';

const args = process.argv.slice(2);
const asJson = args.includes('--json');
const [browserFile, oursFile] = args.filter((a) => a !== '--json');

function lines(file) {
  if (!file || !existsSync(file)) return [];
  return readFileSync(file, 'utf8')
    .split('\n')
    .filter((l) => l.trim().startsWith('{'))
    .map((l) => {
      try {
        return JSON.parse(l);
      } catch {
        return null;
      }
    })
    .filter(Boolean);
}

// The last line of a scenario wins (a file may hold several attempts).
function pick(records, scenario) {
  return records.filter((r) => r.scenario === scenario && r.ok !== false).at(-1) ?? null;
}

const browser = lines(browserFile);
const ours = lines(oursFile);
const oursMissing = ours.length === 0;

// figure, unit, scenario, field, target ratio (ours / browser at most), or null for information only
const rows = [
  ['join → joined (median)', 'ms', 'join-summary', 'joinedMs', 0.5],
  ['join → first remote video frame (median)', 'ms', 'join-summary', 'firstFrameMs', 0.5],
  ['CPU, 720p x3 layers out + 3 remote in', '% of a core', 'load', 'cpuPercent', 0.7],
  ['memory, proportional set size (mean)', 'MB', 'load', 'pssMb', 1 / 3],
  ['memory, resident set size summed (mean)', 'MB', 'load', 'rssMb', null],
];

const fmt = (v) => (v === null || v === undefined ? '-' : String(v));
const table = [['figure', 'unit', 'ours', 'browser', 'ratio', 'target', 'verdict']];
for (const [label, unit, scenario, field, target] of rows) {
  const b = pick(browser, scenario)?.[field] ?? null;
  const o = pick(ours, scenario)?.[field] ?? null;
  const ratio = o !== null && b ? Math.round((o / b) * 100) / 100 : null;
  const targetText = target === null ? '(info)' : `<= ${Math.round(target * 100) / 100}`;
  let verdict = '-';
  if (ratio !== null && target !== null) verdict = ratio <= target ? 'meets' : 'misses';
  else if (o === null && target !== null) verdict = oursMissing ? 'ours missing' : 'ours failed';
  table.push([label, unit, fmt(o), fmt(b), fmt(ratio), targetText, verdict]);
  if (asJson) {
    process.stdout.write(
      `${JSON.stringify({ bench: 'sfu', scenario: 'comparison', figure: field, unit, ours: o, browser: b, ratio, target })}\n`,
    );
  }
}

const widths = table[0].map((_, c) => Math.max(...table.map((r) => r[c].length)));
const out = table.map((r) => r.map((cell, c) => (c === 0 ? cell.padEnd(widths[c]) : cell.padStart(widths[c]))).join('  '));
out.splice(1, 0, widths.map((w) => '-'.repeat(w)).join('  '));
console.log(out.join('\n'));

const load = pick(browser, 'load');
if (load) {
  const rx = (load.received ?? []).map((r) => `${r.width}x${r.height}@${r.fps}`).join(', ');
  const tx = (load.sent ?? []).map((s) => `${s.rid}:${s.width ?? '-'}x${s.height ?? '-'}@${s.fps ?? '-'}`).join(', ');
  console.log(`browser load: sent ${tx}; received ${rx}; load average ${load.loadAverage} on ${load.cores} cores`);
  // Chromium drops simulcast layers its bandwidth estimate cannot carry; fewer layers encoded means less CPU.
  const active = (load.sent ?? []).filter((s) => s.width).length;
  if (active < 3) {
    console.log(
      `note: the browser encoded only ${active} of 3 camera layers (send bandwidth estimate ${load.sendBweKbps ?? '?'} kbit/s); ` +
        'its CPU figure is for that lighter work',
    );
  }
}
const oursLoad = pick(ours, 'load');
if (oursLoad?.received) {
  console.log(`ours load: received ${oursLoad.received.map((r) => `${r.width}x${r.height}@${r.fps}`).join(', ')}`);
}
if (oursMissing) console.log('ours: missing (bench_sfu_client not built or not found); only the browser column is filled');
