#!/usr/bin/env node
// The large-meeting receive benchmark, both clients, one meeting size after the other, against a running service
// started with --bench-senders: for each size N and run, a fresh meeting with N-1 synthetic senders for our client
// (bench_large, which measures itself), then a fresh one for the browser (headless Chromium with mediasoup-client,
// measured from outside the same way). Prints one JSON line per client, size and run on stdout; progress on stderr.
//
//   node run.mjs --server URL --ours PATH [--sizes 4,9,16,25] [--seconds 20] [--warmup 5] [--runs 1] [--clients ours,browser]
//                [--service-pid PID]   (the service's CPU over the same window: what the senders cost)
import { spawn } from 'node:child_process';
import { rm } from 'node:fs/promises';
import { createInterface } from 'node:readline';
import { cpus, loadavg } from 'node:os';
import { Browser, sleep } from '../sfu/lib/chromium.mjs';
import { measureTree } from '../sfu/lib/proc-tree.mjs';
import { createMeeting, median, servePage, startParticipant, waitFor } from '../sfu/lib/participants.mjs';

// What is running now (our client's process, the browser), ended when the harness is stopped.
const running = new Set();

const say = (text) => process.stderr.write(`run.mjs: ${text}\n`);
const round1 = (x) => Math.round(x * 10) / 10;

function parseArgs(argv) {
  const opts = { sizes: [4, 9, 16, 25], seconds: 20, warmup: 5, runs: 1, clients: ['ours', 'browser'] };
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i]?.replace(/^--/, '');
    const value = argv[i + 1];
    if (!key || value === undefined) throw new Error(`bad argument ${argv[i]}`);
    if (key === 'sizes') opts.sizes = value.split(',').map(Number);
    else if (key === 'clients') opts.clients = value.split(',');
    else if (['server', 'ours'].includes(key)) opts[key] = value;
    else if (['seconds', 'warmup', 'runs', 'service-pid'].includes(key)) opts[key.replace('-pid', 'Pid')] = Number(value);
    else throw new Error(`unknown option --${key}`);
  }
  if (!opts.server) throw new Error('--server is required');
  if (opts.sizes.some((n) => !Number.isInteger(n) || n < 2 || n > 100)) throw new Error('--sizes: whole numbers 2 to 100');
  opts.server = opts.server.replace(/\/+$/, '');
  return opts;
}

async function api(opts, method, path, body) {
  const res = await fetch(`${opts.server}${path}`, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await res.json().catch(() => null);
  if (!res.ok) throw new Error(`${method} ${path}: HTTP ${res.status} ${JSON.stringify(json)}`);
  return json;
}

// A new meeting holding `count` synthetic senders.
async function meetingWithSenders(opts, size) {
  const code = await createMeeting(opts.server, `Large meeting of ${size}`);
  await api(opts, 'POST', `/api/bench/meetings/${code}/senders`, { count: size - 1 });
  return code;
}

// What the SFU has sent the participant `name` (its receive transport's bytes) and the spatial layer of each of its
// video consumers.
async function received(opts, code, name) {
  const { peers } = await api(opts, 'GET', `/api/bench/meetings/${code}/received`);
  const peer = peers.find((p) => p.name === name);
  return { at: performance.now(), bytes: peer?.bytesSent ?? null, layers: peer?.videoLayers ?? [] };
}

function bitrate(start, end) {
  if (start.bytes === null || end.bytes === null) return null;
  return Math.round(((end.bytes - start.bytes) * 8) / ((end.at - start.at) / 1000) / 1000);
}

// How many consumers receive each spatial layer (0: 320x180, 1: 640x360, 2: 1280x720; "none": not flowing).
function layerCounts(layers) {
  const counts = {};
  for (const l of layers) counts[l ?? 'none'] = (counts[l ?? 'none'] ?? 0) + 1;
  return counts;
}

// The service's CPU (node and its mediasoup worker: the senders and the SFU) over the client's window; null without
// --service-pid.
async function serviceCpu(opts, seconds) {
  if (!opts.servicePid) return null;
  return (await measureTree(opts.servicePid, seconds)).cpuPercent;
}

function common(size, run) {
  return { bench: 'large', size, run, loadAverage: round1(loadavg()[0]), cores: cpus().length };
}

// Our client: bench_large joins, waits, measures itself and prints its lines; the server's byte counts are read when
// it opens and closes its window. Bounded: killed if it has not finished well after its window.
async function runOurs(opts, size, run) {
  const code = await meetingWithSenders(opts, size);
  const args = ['--server', opts.server, '--meeting', code, '--remotes', String(size - 1),
    '--seconds', String(opts.seconds), '--warmup', String(opts.warmup)];
  const child = spawn(opts.ours, args, { stdio: ['ignore', 'pipe', 'inherit'], env: { ...process.env, QT_QPA_PLATFORM: 'xcb' } });
  const limit = setTimeout(() => child.kill('SIGKILL'), (opts.warmup + opts.seconds + 120) * 1000);
  const exited = new Promise((resolve) => {
    child.once('exit', resolve);
    child.once('error', (e) => resolve(e.message));
  });
  const stop = () => child.kill('SIGKILL');
  running.add(stop);
  let start = null;
  let service = null;
  let result = null;
  for await (const line of createInterface({ input: child.stdout })) {
    let o;
    try {
      o = JSON.parse(line);
    } catch {
      continue;
    }
    if (o.event === 'window-start') {
      service = serviceCpu(opts, opts.seconds);
      start = await received(opts, code, 'Measured');
    }
    else if ('ok' in o) {
      const end = await received(opts, code, 'Measured');
      result = { ...o, ...common(size, run) };
      if (o.ok && start) {
        result.receivedKbps = bitrate(start, end);
        result.layers = layerCounts(end.layers);
        result.serviceCpuPercent = await service;
      }
    }
  }
  clearTimeout(limit);
  const status = await exited;
  running.delete(stop);
  return result ?? { ...common(size, run), client: 'ours', ok: false, error: `bench_large ended (${status}) without a result` };
}

// Lays the remote videos out as a grid filling 1280x720 (the own cell left empty, as the room shows the own tile)
// and counts each video's presented frames with requestVideoFrameCallback.
const gridScript = (size) => `(() => {
  const cols = Math.ceil(Math.sqrt(${size}));
  const rows = Math.ceil(${size} / cols);
  document.body.style.cssText = 'margin:0;width:1280px;height:720px;overflow:hidden;background:#202124';
  document.getElementById('local').style.display = 'none';
  const grid = document.getElementById('remotes');
  grid.style.cssText = 'display:grid;width:1280px;height:720px;gap:4px;grid-template-columns:repeat(' + cols +
    ',1fr);grid-template-rows:repeat(' + rows + ',1fr)';
  window.tileFrames = [];
  const videos = [...grid.querySelectorAll('video')];
  videos.forEach((video, i) => {
    video.removeAttribute('width');
    video.removeAttribute('height');
    video.style.cssText = 'width:100%;height:100%;object-fit:cover;min-width:0;min-height:0;grid-area:' +
      (Math.floor((i + 1) / cols) + 1) + '/' + ((i + 1) % cols + 1);
    const counter = { frames: 0 };
    window.tileFrames.push(counter);
    const onFrame = () => { counter.frames++; video.requestVideoFrameCallback(onFrame); };
    video.requestVideoFrameCallback(onFrame);
  });
  return videos.length;
})()`;

async function runBrowser(opts, pageServer, size, run) {
  const code = await meetingWithSenders(opts, size);
  const browser = await Browser.launch({ label: 'large' });
  // Its profile goes once the browser has exited (its helpers would write it again meanwhile).
  const stop = async () => {
    const exited = new Promise((r) => (browser.proc.exitCode === null ? browser.proc.once('exit', r) : r()));
    browser.proc.kill('SIGKILL');
    await Promise.race([exited, sleep(3000)]);
    await sleep(300);
    await rm(browser.userDataDir, { recursive: true, force: true, maxRetries: 3 });
  };
  running.add(stop);
  try {
    const page = await browser.openPage(pageServer.pageUrl);
    await browser.send('Emulation.setDeviceMetricsOverride', { width: 1280, height: 720, deviceScaleFactor: 1, mobile: false }, page.sessionId);
    await startParticipant(page, { server: opts.server, code, name: 'Browser', send: false });
    await waitFor(page, (s) => s.phase === 'running' && s.remoteVideoProducers >= size - 1, 60_000, `browser, ${size - 1} cameras`);
    const videos = await page.evaluate(gridScript(size));
    await sleep(opts.warmup * 1000);
    const before = await page.evaluate('window.tileFrames.map((t) => t.frames)');
    const start = await received(opts, code, 'Browser');
    const [usage, serviceCpuPercent] = await Promise.all([measureTree(browser.pid, opts.seconds), serviceCpu(opts, opts.seconds)]);
    const after = await page.evaluate('window.tileFrames.map((t) => t.frames)');
    const end = await received(opts, code, 'Browser');
    const fps = after.map((n, i) => round1((n - before[i]) / usage.seconds));
    await page.evaluate('window.bench.leave(), true').catch(() => {});
    return {
      ...common(size, run),
      client: 'browser',
      ok: true,
      remotes: videos,
      ...usage,
      visibleTiles: fps.length,
      fpsMedian: median(fps),
      fpsMin: fps.length ? Math.min(...fps) : null,
      tiles: fps.map((f) => ({ fps: f })),
      receivedKbps: bitrate(start, end),
      layers: layerCounts(end.layers),
      serviceCpuPercent,
    };
  } catch (e) {
    return { ...common(size, run), client: 'browser', ok: false, error: String(e.message ?? e) };
  } finally {
    running.delete(stop);
    await browser.close();
  }
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const pageServer = await servePage();
  const stopping = async () => {
    await Promise.all([...running].map((stop) => stop()));
    pageServer.close();
  };
  process.once('SIGTERM', () => stopping().finally(() => process.exit(143)));
  process.once('SIGINT', () => stopping().finally(() => process.exit(130)));
  try {
    for (const size of opts.sizes) {
      for (let run = 1; run <= opts.runs; run++) {
        for (const client of opts.clients) {
          say(`${client}, ${size} participants, run ${run}`);
          const line = client === 'ours' ? await runOurs(opts, size, run) : await runBrowser(opts, pageServer, size, run);
          process.stdout.write(`${JSON.stringify(line)}\n`);
          if (!line.ok) say(`${client} failed: ${line.error}`);
          await sleep(1000); // the senders of the meeting just left go with it
        }
      }
    }
  } finally {
    await stopping();
  }
}

main().catch((e) => {
  say(e.stack ?? String(e));
  process.exit(1);
});
