#!/usr/bin/env node
// Prints bench/net's tables (Markdown) from its result lines: node table.mjs RESULTS.jsonl
// Figures are medians over the runs that succeeded; a picture size is the run's with the median pixel count.
import { existsSync, readFileSync } from 'node:fs';
import { median } from '../sfu/lib/participants.mjs';
import { PROFILES } from './profiles.mjs';
import { totalKbps } from './windows.mjs';

const file = process.argv[2];
if (!file || !existsSync(file)) {
  process.stderr.write('usage: node table.mjs RESULTS.jsonl\n');
  process.exit(2);
}
const results = readFileSync(file, 'utf8')
  .split('\n')
  .filter((l) => l.trim().startsWith('{'))
  .map((l) => JSON.parse(l))
  .filter((r) => r.bench === 'net');

const CLIENTS = ['ours', 'browser'];
const dash = '–';

// The median of a figure over results, or null when no result has it.
function med(rs, get) {
  const values = rs.map(get).filter((v) => typeof v === 'number' && Number.isFinite(v));
  return values.length ? median(values) : null;
}

function medianSize(rs, get) {
  const sizes = rs
    .map(get)
    .filter(Boolean)
    .map((s) => ({ s, px: s.split('x').reduce((a, b) => a * b, 1) }))
    .sort((a, b) => a.px - b.px);
  return sizes.length ? sizes[Math.floor((sizes.length - 1) / 2)].s : dash;
}

const show = (v, unit = '') => (v === null ? dash : `${v}${unit}`);

// A recovery time; a run that never recovered within the probe counts as longer than any that did.
function recoveryCell(rs, field) {
  const values = rs.map((r) => r.recovery?.[field] ?? Infinity);
  if (!values.length) return dash;
  const never = values.filter((v) => v === Infinity).length;
  const middle = median(values);
  return `${Number.isFinite(middle) ? `${middle} s` : '> 25 s'}${never ? ` (${never}/${values.length} never)` : ''}`;
}

function layersCell(rs, get) {
  const rids = [...new Set(rs.flatMap((r) => Object.keys(get(r) ?? {})))].sort();
  if (!rids.length) return dash;
  return rids.map((rid) => show(med(rs, (r) => get(r)?.[rid]))).join(' / ');
}

// The median of the runs' sums of their layers at the server.
const sentCell = (rs, get) => show(med(rs, (r) => totalKbps(get(r))));

function freezeCell(rs, get) {
  const freezes = med(rs, (r) => get(r).freezes);
  const seconds = med(rs, (r) => get(r).freezeSeconds);
  const pauses = med(rs, (r) => get(r).pauses);
  const pauseSeconds = med(rs, (r) => get(r).pauseSeconds);
  const base = `${show(freezes)} / ${show(seconds, ' s')}`;
  return pauses ? `${base}, pauses ${pauses} / ${show(pauseSeconds, ' s')}` : base;
}

// What the measured client decodes; after a blackout also when it decoded again (its readings are a second apart).
function receivesCell(rs, get, own) {
  const back = own ? `, back after ${recoveryCell(rs, 'ownVideoSeconds')}` : '';
  return `${show(med(rs, (r) => get(r).fps), ' fps')} ${medianSize(rs, (r) => get(r).size)}${back}`;
}

// What the measured client plays of the sender's tone (hearing.mjs): the share impaired, of which silent; and how
// much of the window its recorder missed, when that is more than a twentieth.
function hearsCell(rs, get) {
  const impaired = med(rs, (r) => get(r)?.impairedPercent);
  if (impaired === null) return dash;
  const recorded = med(rs, (r) => get(r)?.recordedPercent);
  const missed = recorded !== null && recorded < 95 ? `, ${recorded} % recorded` : '';
  return `${impaired} % (${show(med(rs, (r) => get(r)?.silentPercent), ' %')})${missed}`;
}

// The marks' mouth-to-ear delay: the median of the runs' medians, and of their 90th percentiles.
function delayCell(rs, get) {
  const middle = med(rs, (r) => get(r)?.delayMs);
  return middle === null ? dash : `${middle} ms (p90 ${show(med(rs, (r) => get(r)?.delayP90Ms), ' ms')})`;
}

const groups = [];
for (const profile of PROFILES) {
  for (const client of CLIENTS) {
    const all = results.filter((r) => r.profile === profile.name && r.client === client);
    if (all.length) groups.push({ profile, client, all, ok: all.filter((r) => r.ok) });
  }
}
if (!groups.length) {
  process.stdout.write('No results.\n');
  process.exit(0);
}

const row = (cells) => `| ${cells.join(' | ')} |`;
const lines = [
  row([
    'profile',
    'client',
    'judge video fps',
    'freezes (count / s)',
    'judge picture',
    'judge kbit/s',
    'judge qp',
    'audio concealed',
    'jitter buffer audio / video',
    'layers at server kbit/s (r0 / r1 / r2)',
    'sent at server kbit/s',
    'client receives',
    'client hears: tone impaired (silent)',
    'client hears: mouth to ear',
    'client: video after audio',
    'recovery video / audio',
  ]),
  row(Array(16).fill('---')),
];
for (const { profile, client, all, ok } of groups) {
  const who = ok.length === all.length ? client : `${client} (${ok.length}/${all.length} ok)`;
  if (!ok.length) {
    lines.push(row([profile.title, who, `failed: ${all.at(-1).error}`, ...Array(13).fill(dash)]));
    continue;
  }
  const j = (r) => r.judge;
  const blackout = ok.some((r) => r.recovery);
  lines.push(
    row([
      profile.title,
      who,
      show(med(ok, (r) => r.judge.fps)),
      freezeCell(ok, j),
      medianSize(ok, (r) => r.judge.size),
      show(med(ok, (r) => r.judge.videoKbps)),
      show(med(ok, (r) => r.judge.qp)),
      show(med(ok, (r) => r.judge.concealedPercent), ' %'),
      `${show(med(ok, (r) => r.judge.audioJitterBufferMs), ' ms')} / ` +
        `${show(med(ok, (r) => r.judge.videoJitterBufferMs), ' ms')}`,
      layersCell(ok, (r) => r.layersKbps),
      sentCell(ok, (r) => r.layersKbps),
      receivesCell(ok, (r) => r.received, blackout),
      hearsCell(ok, (r) => r.hearing),
      delayCell(ok, (r) => r.hearing),
      show(med(ok, (r) => r.hearing?.lipSyncMs), ' ms'),
      blackout ? `${recoveryCell(ok, 'videoSeconds')} / ${recoveryCell(ok, 'audioSeconds')}` : dash,
    ]),
  );
}

// Profiles with phases: each phase on its own.
const phased = groups.filter((g) => g.ok.some((r) => r.phases));
if (phased.length) {
  lines.push(
    '',
    row([
      'profile',
      'phase',
      'client',
      'judge video fps',
      'judge picture',
      'judge kbit/s',
      'judge qp',
      'freezes (count / s)',
      'layers at server kbit/s',
      'sent at server kbit/s',
      'client receives',
      'client hears: tone impaired (silent)',
    ]),
  );
  lines.push(row(Array(12).fill('---')));
  for (const { profile, client, ok } of phased) {
    const names = ok.find((r) => r.phases).phases.map((p) => p.name);
    for (const [i, name] of names.entries()) {
      const ph = (r) => r.phases?.[i];
      const rs = ok.filter((r) => ph(r)?.name === name);
      lines.push(
        row([
          profile.title,
          name,
          client,
          show(med(rs, (r) => ph(r).judge.fps)),
          medianSize(rs, (r) => ph(r).judge.size),
          show(med(rs, (r) => ph(r).judge.videoKbps)),
          show(med(rs, (r) => ph(r).judge.qp)),
          freezeCell(rs, (r) => ph(r).judge),
          layersCell(rs, (r) => ph(r).layersKbps),
          sentCell(rs, (r) => ph(r).layersKbps),
          receivesCell(rs, (r) => ph(r).received, false),
          hearsCell(rs, (r) => ph(r).hearing),
        ]),
      );
    }
  }
}

const runs = Math.max(...groups.map((g) => g.all.length));
process.stdout.write(`${lines.join('\n')}\n\nMedians of ${runs} run(s) per row.\n`);
