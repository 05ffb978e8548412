#!/usr/bin/env node
// bench/net's conductor, started by net.sh inside the service namespace (beside the meeting service). It keeps an
// unimpaired sender and the judge in one browser of its own, and for every run, profile and client: sets the link
// (scripts/netns), starts the measured client inside the client namespace, waits for the judge to see its video,
// warms up, plays the profile while sampling once a second, and appends one result line to --results.
//
//   node run.mjs --server URL --netns NAME --results FILE [--ours PATH] [--clients browser,ours]
//                [--profiles a,b] [--runs N] [--warmup S] [--seconds S] [--series DIR] [--clip DIR]
//
// --clip: the folder of bench/lib/webcam-clip.sh; every camera (the sender's and both measured clients') plays it
// instead of its fake drawing.
//
// The sender's microphone plays hearing.mjs's tone; the sender's tab records it as said (the mouth) and the measured
// client records it as played (the ear, <profile>-<client>-<run>.ear beside the results), which gives each result's
// `hearing` figures. With the clip, the sender's picture flashes in a corner at the sound's marks (flash-clip.mjs);
// the sender's tab and the measured client note when they show each flash, for lip-sync.
import { execFile, spawn } from 'node:child_process';
import { appendFileSync, createWriteStream, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { loadavg } from 'node:os';
import { Browser, sleep } from '../sfu/lib/chromium.mjs';
import { createMeeting, servePage, startParticipant, waitFor } from '../sfu/lib/participants.mjs';
import { flashClip } from './flash-clip.mjs';
import { encodeRecords, hearingFigures, readRecords, toneWav } from './hearing.mjs';
import { PROFILES } from './profiles.mjs';
import { firstGrowth, judgeFigures, layerFigures, receivedFigures, slice } from './windows.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const netnsTool = join(here, '..', '..', 'scripts', 'netns');
const SENDER = 'Net sender';
const JUDGE = 'Net judge';
const FPS = 24;
const JOIN_LIMIT_S = 25; // from starting the measured client to the judge's first frame of it

const say = (text) => process.stderr.write(`run: ${text}\n`);

// The clip's two forms (bench/lib/webcam-clip.sh): decoded for Chromium, JPEG frames for ours.
const clipVideo = (clip) => join(clip, 'clip.y4m');
const clipFrames = (clip) => join(clip, 'frames');

function parseArgs(argv) {
  const all = PROFILES.map((p) => p.name).join(',');
  const opts = { clients: 'browser,ours', profiles: all, runs: 1, warmup: 8, seconds: 30 };
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i]?.replace(/^--/, '');
    const value = argv[i + 1];
    if (!key || value === undefined) throw new Error(`bad argument ${argv[i]}`);
    opts[key] = ['runs', 'warmup', 'seconds'].includes(key) ? Number(value) : value;
  }
  for (const needed of ['server', 'netns', 'results']) if (!opts[needed]) throw new Error(`--${needed} is required`);
  opts.clients = opts.clients.split(',').filter(Boolean);
  if (opts.clients.some((c) => !['browser', 'ours'].includes(c))) throw new Error('--clients takes browser and ours');
  if (opts.clients.includes('ours') && !opts.ours) throw new Error('--ours PATH is needed to measure ours');
  opts.profiles = opts.profiles.split(',').filter(Boolean).map((name) => {
    const profile = PROFILES.find((p) => p.name === name);
    if (!profile) throw new Error(`unknown profile ${name} (known: ${PROFILES.map((p) => p.name).join(', ')})`);
    return profile;
  });
  for (const key of ['runs', 'warmup', 'seconds']) {
    const least = key === 'warmup' ? 0 : 1;
    if (!Number.isInteger(opts[key]) || opts[key] < least) throw new Error(`--${key} takes a count from ${least}`);
  }
  return opts;
}

// The link, through scripts/netns.
function makeNet(name) {
  const tool = (...args) =>
    new Promise((resolve, reject) => {
      execFile(netnsTool, [args[0], name, ...args.slice(1)], { timeout: 15_000 }, (e, _out, err) =>
        e ? reject(new Error(`scripts/netns ${args.join(' ')}: ${err || e.message}`)) : resolve(),
      );
    });
  const net = {
    shape: ({ up, down }) => tool('shape', ...(up ? ['--up', up] : []), ...(down ? ['--down', down] : [])),
    loss: (percent) => tool('loss', String(percent)),
    blackout: (on) => tool('blackout', on ? 'on' : 'off'),
    async set({ up = 'none', down = 'none', loss = 0 }) {
      await net.blackout(false);
      await net.shape({ up, down });
      await net.loss(loss);
    },
    endClientSide: () => tool('end', 'cli'),
  };
  return net;
}

// One reading of the judge: its inbound-rtp streams by consumer.
async function judgeReading(judge) {
  const { t, streams } = await judge.evaluate('window.bench.receiverStats()');
  return { t, items: Object.fromEntries(streams.map((s) => [s.consumerId, s])) };
}

// One reading of the server's view: bytes and packets of each camera layer of the measured client (every peer
// but the sender and the judge), by producer and rid.
async function layerReading(server, code) {
  const res = await fetch(`${server}/api/inspect/meetings/${code}`, { signal: AbortSignal.timeout(2000) });
  if (!res.ok) throw new Error(`inspect: HTTP ${res.status}`);
  const { peers } = await res.json();
  const items = {};
  // What the server forwards to the measured client and to the judge, for reading the series.
  const forwarded = {};
  for (const peer of peers.filter((p) => p.name !== SENDER && p.name !== JUDGE)) {
    for (const producer of peer.producers.filter((p) => p.kind === 'video')) {
      for (const s of producer.streams) {
        // The server's score of the layer (0-10), which its choice of layer for each receiver follows.
        const score = producer.score.find((x) => x.rid === s.rid)?.score ?? null;
        items[`${producer.id}:${s.rid}`] = { rid: s.rid, byteCount: s.byteCount, packetCount: s.packetCount, score };
      }
    }
    for (const consumer of peer.consumers.filter((c) => c.kind === 'video')) {
      forwarded[consumer.id] = {
        packetCount: consumer.packetCount,
        layers: consumer.currentLayers,
        transports: peer.transports,
      };
    }
  }
  // The layer the server forwards to the judge.
  const toJudge = peers
    .find((p) => p.name === JUDGE)
    ?.consumers.filter((c) => c.kind === 'video')
    .map((c) => ({ packetCount: c.packetCount, layers: c.currentLayers }));
  return { t: Date.now(), items, forwarded, toJudge };
}

// What the sender said and showed since the last call: its microphone's recording and its picture's flashes.
const TAKE_SAID = '({ audio: window.bench.takeRecording(), flashes: window.bench.takeFlashes() })';

// Judge and server readings, and what the sender said and showed, once a second until stopped; a failed reading is
// skipped.
function startSampler(judge, server, code, sender) {
  const sampler = { judge: [], layers: [], mouth: [], mouthFlashes: [], running: true, failures: 0 };
  sampler.done = (async () => {
    while (sampler.running) {
      const tick = Date.now();
      const [j, l, m] = await Promise.allSettled([
        judgeReading(judge),
        layerReading(server, code),
        sender.evaluate(TAKE_SAID),
      ]);
      if (j.status === 'fulfilled') sampler.judge.push(j.value);
      else sampler.failures++;
      if (l.status === 'fulfilled') sampler.layers.push(l.value);
      else sampler.failures++;
      if (m.status === 'fulfilled') {
        sampler.mouth.push(...m.value.audio);
        sampler.mouthFlashes.push(...m.value.flashes);
      }
      else sampler.failures++;
      await sleep(Math.max(0, 1000 - (Date.now() - tick)));
    }
  })();
  sampler.stop = async () => {
    sampler.running = false;
    await sampler.done;
  };
  return sampler;
}

// The measured client, inside the client namespace; its lines (what it receives, once a second) become a series.
function startMeasured(opts, client, code, stay, log, ear) {
  const common = ['--server', opts.server, '--meeting', code, '--seconds', String(stay), '--record-audio', ear];
  const command =
    client === 'browser'
      ? [
          process.execPath,
          join(here, 'measured-browser.mjs'),
          ...common,
          '--fps',
          String(FPS),
          ...(opts.clip ? ['--video-file', clipVideo(opts.clip)] : []),
        ]
      : [opts.ours, 'net', ...common, ...(opts.clip ? ['--camera-clip', clipFrames(opts.clip)] : [])];
  const child = spawn('ip', ['netns', 'exec', `${opts.netns}-cli`, ...command], { stdio: ['ignore', 'pipe', 'pipe'] });
  const measured = { child, series: [], flashes: [], error: null, exited: false, statuses: new Set() };
  child.stderr.pipe(log, { end: false });
  createInterface({ input: child.stdout }).on('line', (line) => {
    let o;
    try {
      o = JSON.parse(line);
    } catch {
      return log.write(`stdout: ${line}\n`);
    }
    if (o.ok === false) measured.error = o.error ?? 'failed';
    else if (Array.isArray(o.received)) {
      measured.statuses.add(o.status);
      if (Array.isArray(o.flashes)) measured.flashes.push(...o.flashes);
      measured.series.push({ t: o.t, status: o.status, items: Object.fromEntries(o.received.map((r) => [r.id, r])) });
    }
  });
  const exited = new Promise((resolve) =>
    child.on('exit', (code, signal) => {
      measured.exited = true;
      log.write(`measured client exited (${code ?? signal})\n`);
      resolve();
    }),
  );
  child.on('error', (e) => {
    measured.error = `could not start: ${e.message}`;
  });
  measured.stop = async () => {
    if (!measured.exited) {
      child.kill('SIGTERM');
      await Promise.race([exited, sleep(8000)]);
      if (!measured.exited) child.kill('SIGKILL');
      await Promise.race([exited, sleep(2000)]);
    }
  };
  return measured;
}

// The profile's clock: named phases of the measured window, the link, and the recovery probe.
class Timeline {
  constructor(net, judge, measured) {
    this.net = net;
    this.judge = judge;
    this.measured = measured;
    this.phases = [];
    this.recovery = null;
  }

  async phase(name, seconds) {
    await this.phaseFrom(name, Date.now(), seconds);
  }

  // A phase that began at `from` (ms) and lasts `seconds` from then.
  async phaseFrom(name, from, seconds) {
    await sleep(Math.max(0, from + seconds * 1000 - Date.now()));
    this.phases.push({ name, a: from, b: Date.now() });
  }

  // From `from` (ms), at most `limit` s: when the judge decodes video and receives audio again (polled every 100
  // ms), and when the measured client decodes remote video again (its own readings, a second apart: an upper bound).
  async probeRecovery(from, limit) {
    const base = await judgeReading(this.judge);
    const ownBase = this.measured.series.filter((r) => r.t <= from).at(-1);
    const isVideo = (s) => s.kind === 'video';
    const isAudio = (s) => s.kind === 'audio';
    const found = { videoSeconds: null, audioSeconds: null, ownVideoSeconds: null };
    while (Object.values(found).includes(null) && Date.now() - from < limit * 1000) {
      await sleep(100);
      const now = [await judgeReading(this.judge)];
      found.videoSeconds ??= firstGrowth(base, now, 'framesDecoded', isVideo, from);
      found.audioSeconds ??= firstGrowth(base, now, 'packetsReceived', isAudio, from);
      found.ownVideoSeconds ??= firstGrowth(ownBase, this.measured.series, 'decoded', () => true, from);
    }
    return found;
  }
}

async function judgeHasVideo(judge) {
  const r = await judgeReading(judge);
  return Object.values(r.items).some((s) => s.kind === 'video' && (s.framesDecoded ?? 0) > 0);
}

async function judgeIdle(judge, limitMs) {
  const deadline = Date.now() + limitMs;
  while (Date.now() < deadline) {
    if (Object.keys((await judgeReading(judge)).items).length === 0) return true;
    await sleep(250);
  }
  return false;
}

function figures(phase, sampler, measured, hearing) {
  return {
    judge: judgeFigures(slice(sampler.judge, phase.a, phase.b)),
    layersKbps: layerFigures(slice(sampler.layers, phase.a, phase.b)),
    received: receivedFigures(slice(measured.series, phase.a, phase.b)),
    hearing: hearing.ear.length
      ? hearingFigures(hearing.ear, hearing.mouth, phase.a, phase.b, hearing.flashes)
      : null,
  };
}

// One profile with one client: the result line.
async function measureOne(ctx, profile, client, run) {
  const { opts, net, judge, sender, code } = ctx;
  const label = `${profile.name}-${client}-${run}`;
  const log = createWriteStream(join(ctx.logDir, `${label}.log`));
  const ear = join(ctx.logDir, `${label}.ear`);
  // What the sender said and showed before this measurement is not needed.
  await sender.evaluate(TAKE_SAID);
  await net.set(profile.link);
  if (!(await judgeIdle(judge, 10_000))) say(`${label}: the judge still holds consumers of an earlier client`);
  const stay = JOIN_LIMIT_S + opts.warmup + profile.plannedSeconds(opts) + 10;
  const started = Date.now();
  const measured = startMeasured(opts, client, code, stay, log, ear);
  const sampler = startSampler(judge, opts.server, code, sender);
  const timeline = new Timeline(net, judge, measured);
  const picture = opts.clip ? 'clip' : 'ball';
  const result = { profile: profile.name, title: profile.title, client, run, picture, ok: true };
  try {
    let firstFrame = null;
    while (Date.now() - started < JOIN_LIMIT_S * 1000 && !measured.error && !measured.exited) {
      if (await judgeHasVideo(judge)) {
        firstFrame = (Date.now() - started) / 1000;
        break;
      }
      await sleep(250);
    }
    if (measured.error || (measured.exited && firstFrame === null)) {
      throw new Error(`the measured client failed: ${measured.error ?? 'exited'}`);
    }
    // null: the judge saw no video within the limit; the window is measured all the same.
    result.judgeFirstFrameSeconds = firstFrame === null ? null : Math.round(firstFrame * 10) / 10;
    await sleep(opts.warmup * 1000);
    await profile.run(timeline, opts);
  } catch (e) {
    result.ok = false;
    result.error = String(e.message ?? e);
  } finally {
    await sampler.stop();
    await measured.stop();
    await net.set({});
    // Anything the measured client left behind in its namespace (a browser whose driver was killed).
    await net.endClientSide().catch((e) => say(e.message));
    log.end();
  }
  const mouth = encodeRecords(sampler.mouth);
  writeFileSync(join(ctx.logDir, `${label}.mouth`), mouth);
  if (result.ok) {
    const hearing = {
      ear: existsSync(ear) ? readRecords(readFileSync(ear)) : [],
      mouth: readRecords(mouth),
      flashes: { ear: measured.flashes, mouth: sampler.mouthFlashes },
    };
    const whole = { name: 'window', a: timeline.phases[0].a, b: timeline.phases.at(-1).b };
    Object.assign(result, figures(whole, sampler, measured, hearing));
    if (timeline.phases.length > 1) {
      result.phases = timeline.phases.map((p) => ({ name: p.name, ...figures(p, sampler, measured, hearing) }));
    }
    if (timeline.recovery) result.recovery = timeline.recovery;
    result.measuredStatuses = [...measured.statuses];
    if (measured.error) result.measuredError = measured.error;
    result.loadAverage = Math.round(loadavg()[0] * 100) / 100;
  }
  if (ctx.seriesDir) {
    writeFileSync(
      join(ctx.seriesDir, `${label}.json`),
      JSON.stringify({
        phases: timeline.phases,
        judge: sampler.judge,
        layers: sampler.layers,
        measured: measured.series,
        flashes: { ear: measured.flashes, mouth: sampler.mouthFlashes },
      }),
    );
  }
  return result;
}

function brief(r) {
  if (!r.ok) return `failed: ${r.error}`;
  const j = r.judge;
  const rec = r.recovery
    ? `, back after video ${r.recovery.videoSeconds} s / audio ${r.recovery.audioSeconds} s` +
      ` / own video ${r.recovery.ownVideoSeconds} s`
    : '';
  const h = r.hearing;
  const heard = h
    ? `, hears the tone impaired ${h.impairedPercent} % (silent ${h.silentPercent} %), delay ${h.delayMs} ms`
    : ', hears nothing recorded';
  return (
    `judge ${j.fps} fps ${j.size ?? '-'}, ${j.freezes} freezes ${j.freezeSeconds} s, ` +
    `audio concealed ${j.concealedPercent} %, layers ${JSON.stringify(r.layersKbps)} kbit/s, ` +
    `receives ${r.received.fps} fps ${r.received.size ?? '-'}${heard}${rec}`
  );
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const net = makeNet(opts.netns);
  const logDir = dirname(opts.results);
  const seriesDir = opts.series ?? null;
  if (seriesDir) mkdirSync(seriesDir, { recursive: true });
  const pageServer = await servePage();
  let browser = null;
  let stopping = false;
  const stop = async (code) => {
    if (stopping) return;
    stopping = true;
    await browser?.close();
    pageServer.close();
    await net.endClientSide().catch(() => {});
    process.exit(code);
  };
  process.once('SIGTERM', () => stop(143));
  process.once('SIGINT', () => stop(130));

  try {
    await conduct(opts, net, pageServer, logDir, seriesDir, (b) => (browser = b));
  } catch (e) {
    say(e.stack ?? String(e));
    await stop(1);
  }
  await stop(0);
}

async function conduct(opts, net, pageServer, logDir, seriesDir, setBrowser) {
  const code = await createMeeting(opts.server, 'Network bench');
  const audioFile = toneWav();
  // Only the sender has a camera on this side: the flashing copy of the clip is its alone.
  const senderVideo = opts.clip ? flashClip(opts.clip) : null;
  const browser = setBrowser(
    await Browser.launch({ label: 'net-svc-side', fps: FPS, videoFile: senderVideo, audioFile }),
  );
  const sender = await browser.openPage(pageServer.pageUrl);
  const participant = { server: opts.server, code, width: 1280, height: 720, frameRate: FPS };
  await startParticipant(sender, { ...participant, name: SENDER, receive: false, record: 'local', raw: true });
  const sent = await waitFor(sender, (s) => s.phase === 'running' && s.publishedMs !== null, 30_000, 'sender');
  // In a window of its own: the sender's tab must go on showing its picture, whose flashes it notes.
  const judge = await browser.openPage(pageServer.pageUrl, { newWindow: true });
  await startParticipant(judge, { ...participant, name: JUDGE, send: false, skipPeers: [sent.peerId] });
  await waitFor(judge, (s) => s.phase === 'running', 30_000, 'judge');
  const profiles = opts.profiles.map((p) => p.name).join(', ');
  say(`meeting ${code}: sender and judge in; clients ${opts.clients.join(', ')}; profiles ${profiles}`);

  const ctx = { opts, net, judge, sender, code, logDir, seriesDir };
  for (let run = 1; run <= opts.runs; run++) {
    // Alternate which client goes first, so that neither always meets the machine in the same state.
    const clients = run % 2 ? opts.clients : [...opts.clients].reverse();
    for (const profile of opts.profiles) {
      for (const client of clients) {
        say(`run ${run}, ${profile.name}, ${client} ...`);
        const result = await measureOne(ctx, profile, client, run);
        appendFileSync(opts.results, `${JSON.stringify({ bench: 'net', ...result })}\n`);
        say(`run ${run}, ${profile.name}, ${client}: ${brief(result)}`);
      }
    }
  }
}

main().catch((e) => {
  say(e.stack ?? String(e));
  process.exit(1);
});
