#!/usr/bin/env node
// Reads the hearing figures again from an output folder's recordings (after a change to hearing.mjs), in place:
//   node rehear.mjs OUT
// Each result line's `hearing` (and its phases') is computed anew from <label>.ear, <label>.mouth and the phases and
// flashes of series/<label>.json; the old file is kept as results.jsonl.before-rehear.
import { copyFileSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { hearingFigures, readRecords } from './hearing.mjs';

const out = process.argv[2];
const results = out && join(out, 'results.jsonl');
if (!results || !existsSync(results)) {
  process.stderr.write('usage: node rehear.mjs OUT (a bench/net output folder)\n');
  process.exit(2);
}
const lines = readFileSync(results, 'utf8').split('\n').filter((l) => l.trim().startsWith('{'));
const redone = lines.map((line) => {
  const r = JSON.parse(line);
  const label = `${r.profile}-${r.client}-${r.run}`;
  const ear = join(out, `${label}.ear`);
  const seriesFile = join(out, 'series', `${label}.json`);
  if (!r.ok || !existsSync(ear) || !existsSync(seriesFile)) return line;
  const series = JSON.parse(readFileSync(seriesFile, 'utf8'));
  const earRecords = readRecords(readFileSync(ear));
  const mouth = readRecords(readFileSync(join(out, `${label}.mouth`)));
  // Older series kept no flashes: their lip-sync figures stay as they were.
  const hear = (a, b, old) => {
    const now = hearingFigures(earRecords, mouth, a, b, series.flashes ?? { ear: [], mouth: [] });
    if (series.flashes || !old) return now;
    const { lipSyncMs, earFlashAfterMarkMs, mouthFlashAfterMarkMs, flashesSeen } = old;
    return { ...now, lipSyncMs, earFlashAfterMarkMs, mouthFlashAfterMarkMs, flashesSeen };
  };
  const phases = series.phases;
  r.hearing = hear(phases[0].a, phases.at(-1).b, r.hearing);
  if (r.phases) r.phases = r.phases.map((p, i) => ({ ...p, hearing: hear(phases[i].a, phases[i].b, p.hearing) }));
  return JSON.stringify(r);
});
copyFileSync(results, `${results}.before-rehear`);
writeFileSync(results, `${redone.join('\n')}\n`);
