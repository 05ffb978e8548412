#!/usr/bin/env node
// Browser side of the side-by-side SFU benchmark: headless Chromium running mediasoup-client against the local
// meeting service. Prints one JSON object per line on stdout (format in README.md) and a summary on stderr.
//
//   node run-browser.mjs all     --server URL [--runs 7] [--seconds 20]   senders and both scenarios, self-contained
//   node run-browser.mjs senders --server URL --count K                    keeps K senders in a new meeting until stopped
//   node run-browser.mjs join    --server URL --meeting CODE [--runs 7]   join time and first remote frame, median
//   node run-browser.mjs load    --server URL --meeting CODE [--seconds 20] [--remotes 3]   CPU and memory
// Every command also takes --video-file Y4M: the fake cameras play that file (bench/lib/webcam-clip.sh's clip.y4m)
// instead of Chromium's drawing.
import { loadavg, cpus } from 'node:os';
import { Browser, sleep } from './lib/chromium.mjs';
import { measureTree } from './lib/proc-tree.mjs';
import { createMeeting, median, servePage, startParticipant, waitFor } from './lib/participants.mjs';

function parseArgs(argv) {
  const [command, ...rest] = argv;
  const opts = {
    command,
    runs: 7,
    seconds: 20,
    remotes: 3,
    count: 1,
    warmup: 5,
    width: 1280,
    height: 720,
    fps: 24,
    'video-file': null,
  };
  for (let i = 0; i < rest.length; i += 2) {
    const key = rest[i]?.replace(/^--/, '');
    const value = rest[i + 1];
    if (!key || value === undefined) throw new Error(`bad argument ${rest[i]}`);
    opts[key] = ['server', 'meeting', 'video-file'].includes(key) ? value : Number(value);
  }
  if (!['all', 'senders', 'join', 'load'].includes(command)) throw new Error(`unknown command "${command}"`);
  if (!opts.server) throw new Error('--server http://HOST:PORT is required');
  if (['join', 'load'].includes(command) && !opts.meeting) throw new Error('--meeting CODE is required');
  opts.server = opts.server.replace(/\/+$/, '');
  return opts;
}

function emit(obj) {
  process.stdout.write(`${JSON.stringify({ bench: 'sfu', client: 'browser', ...obj })}\n`);
}
const say = (text) => process.stderr.write(`${text}\n`);

// A browser whose fake camera sends this run's picture.
const launch = (opts, label) => Browser.launch({ label, fps: opts.fps, videoFile: opts['video-file'] });

// window.bench.start's options for one participant of this run.
const participant = (opts, code, name, receive) => ({
  server: opts.server,
  code,
  name,
  width: opts.width,
  height: opts.height,
  frameRate: opts.fps,
  receive,
});

// K senders, each a tab of one separate browser that sends and receives nothing: its cost is never counted.
async function startSenders(opts, pageServer, count) {
  const code = await createMeeting(opts.server, `SFU bench, ${count} sender(s)`);
  const browser = await launch(opts, 'senders');
  const pages = [];
  try {
    for (let i = 1; i <= count; i++) {
      const page = await browser.openPage(pageServer.pageUrl);
      await startParticipant(page, participant(opts, code, `Sender ${i}`, false));
      await waitFor(page, (s) => s.phase === 'running' && s.publishedMs !== null, 30_000, `sender ${i}`);
      pages.push(page);
    }
  } catch (e) {
    await browser.close();
    throw e;
  }
  return { code, browser, pages, async stop() { await browser.close(); } };
}

// (a) Join time and first remote frame: each run a new tab of one measured browser joins the meeting, is timed, and
// leaves.
async function joinScenario(opts, pageServer, code) {
  const browser = await launch(opts, 'measured-join');
  const joined = [];
  const first = [];
  try {
    for (let run = 1; run <= opts.runs; run++) {
      const page = await browser.openPage(pageServer.pageUrl);
      try {
        await startParticipant(page, participant(opts, code, `Browser ${run}`, true));
        const s = await waitFor(page, (st) => st.firstFrameMs !== null && st.joinedMs !== null, 30_000, `join run ${run}`);
        joined.push(s.joinedMs);
        first.push(s.firstFrameMs);
        emit({ scenario: 'join', run, ok: true, joinedMs: s.joinedMs, firstFrameMs: s.firstFrameMs, firstFrameBy: s.firstFrameBy });
      } catch (e) {
        emit({ scenario: 'join', run, ok: false, error: String(e.message ?? e), console: page.console.slice(-5) });
      }
      await page.evaluate('window.bench.leave(), true').catch(() => {});
      await page.close();
      await sleep(500); // the service drops the peer before the next run joins
    }
  } finally {
    await browser.close();
  }
  const summary = {
    scenario: 'join-summary',
    runs: opts.runs,
    ok: joined.length,
    joinedMs: median(joined),
    firstFrameMs: median(first),
    joinedMsAll: joined,
    firstFrameMsAll: first,
  };
  emit(summary);
  return summary;
}

// (b) CPU and memory of a fresh measured browser (its whole process tree) while it sends the 720p camera in three
// layers and receives `remotes` participants.
async function loadScenario(opts, pageServer, code) {
  const browser = await launch(opts, 'measured-load');
  try {
    const page = await browser.openPage(pageServer.pageUrl);
    await startParticipant(page, participant(opts, code, 'Browser load', true));
    const ready = await waitFor(
      page,
      (s) => s.phase === 'running' && s.remoteVideoDecoding >= opts.remotes,
      30_000,
      `load: waiting for ${opts.remotes} remote videos`,
    );
    await sleep(opts.warmup * 1000); // bandwidth estimation settles on the layers it keeps
    const usage = await measureTree(browser.pid, opts.seconds);
    const media = await page.evaluate('window.bench.mediaReport()');
    const result = {
      scenario: 'load',
      ok: true,
      remotes: ready.remoteVideoDecoding,
      ...usage,
      loadAverage: Math.round(loadavg()[0] * 100) / 100,
      cores: cpus().length,
      sendBweKbps: media.sendBweKbps,
      sent: media.sent
        .map(({ rid, width, height, fps, qualityLimitationReason }) => ({ rid, width, height, fps, qualityLimitationReason }))
        .sort((a, b) => String(a.rid).localeCompare(String(b.rid))),
      received: media.received.map(({ width, height, fps }) => ({ width, height, fps })),
    };
    emit(result);
    await page.evaluate('window.bench.leave(), true').catch(() => {});
    return result;
  } catch (e) {
    const result = { scenario: 'load', ok: false, error: String(e.message ?? e) };
    emit(result);
    return result;
  } finally {
    await browser.close();
  }
}

function summarize(join, load) {
  if (join) {
    say(`browser join (median of ${join.ok}/${join.runs} runs): joined ${join.joinedMs} ms, first remote frame ${join.firstFrameMs} ms`);
  }
  if (load?.ok) {
    say(
      `browser load (${load.seconds} s, ${load.remotes} remote videos): CPU ${load.cpuPercent} % of one core, ` +
        `PSS ${load.pssMb} MB (peak ${load.pssPeakMb}), RSS sum ${load.rssMb} MB, ${load.processes} processes`,
    );
  } else if (load) {
    say(`browser load failed: ${load.error}`);
  }
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const pageServer = await servePage();
  const cleanups = [() => pageServer.close()];
  const stop = async () => {
    for (const f of cleanups.reverse()) await f();
  };
  process.on('SIGTERM', () => stop().then(() => process.exit(0)));
  process.on('SIGINT', () => stop().then(() => process.exit(130)));
  try {
    if (opts.command === 'senders') {
      const senders = await startSenders(opts, pageServer, opts.count);
      cleanups.push(() => senders.stop());
      emit({ scenario: 'senders', meeting: senders.code, count: opts.count, pid: senders.browser.pid });
      // Runs until stopped (SIGTERM or SIGINT).
      await new Promise(() => setInterval(() => {}, 60_000));
    } else if (opts.command === 'join') {
      summarize(await joinScenario(opts, pageServer, opts.meeting), null);
    } else if (opts.command === 'load') {
      summarize(null, await loadScenario(opts, pageServer, opts.meeting));
    } else {
      let senders = await startSenders(opts, pageServer, 1);
      const join = await joinScenario(opts, pageServer, senders.code);
      await senders.stop();
      senders = await startSenders(opts, pageServer, opts.remotes);
      const load = await loadScenario(opts, pageServer, senders.code);
      await senders.stop();
      summarize(join, load);
    }
  } finally {
    await stop();
  }
}

main().catch((e) => {
  say(`run-browser: ${e.stack ?? e}`);
  process.exit(1);
});
