#!/usr/bin/env node
// The measured browser of bench/net: headless Chromium with mediasoup-client (bench/sfu's participant page) joins
// the meeting, sends the fake camera in three layers and the fake microphone, receives the others, and prints once a
// second what it receives, for `--seconds` after joining. run.mjs starts it inside the client namespace, where its
// DevTools and page server on 127.0.0.1 are its own.
//
//   node measured-browser.mjs --server URL --meeting CODE --seconds S [--name NAME] [--fps 24] [--video-file Y4M]
//                             [--record-audio FILE]
//
// --video-file: the fake camera plays that file (bench/lib/webcam-clip.sh's clip.y4m) instead of its drawing.
// --record-audio: the first remote audio, as the page plays it, is appended to FILE once a second (hearing.mjs's
// records), and each line carries the flashes the first remote camera showed (flash-clip.mjs).
import { appendFileSync, writeFileSync } from 'node:fs';
import { Browser, sleep } from '../sfu/lib/chromium.mjs';
import { servePage, startParticipant, waitFor } from '../sfu/lib/participants.mjs';
import { encodeRecords } from './hearing.mjs';

function parseArgs(argv) {
  const opts = { seconds: 60, name: 'Net browser', fps: 24, 'video-file': null, 'record-audio': null };
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i]?.replace(/^--/, '');
    const value = argv[i + 1];
    if (!key || value === undefined) throw new Error(`bad argument ${argv[i]}`);
    opts[key] = ['server', 'meeting', 'name', 'video-file', 'record-audio'].includes(key) ? value : Number(value);
  }
  if (!opts.server || !opts.meeting) throw new Error('--server URL and --meeting CODE are required');
  return opts;
}

// The participant's phase, its transports' connection states and ICE restarts, for reading the series.
function statusText(s) {
  const restarts = `${s.iceRestarts} ICE restarts${s.iceRestartError ? ` (last failure ${s.iceRestartError})` : ''}`;
  return `${s.phase}, send ${s.sendConnection}, recv ${s.recvConnection}, ${restarts}`;
}

const emit = (obj) => process.stdout.write(`${JSON.stringify({ bench: 'net', client: 'browser', ...obj })}\n`);

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const pageServer = await servePage();
  let browser = null;
  let page = null;
  const ear = opts['record-audio'];
  // What was recorded since the last second's take goes to the file too: the run reads it once this process ends.
  const keepRecording = async () => {
    if (ear && page) appendFileSync(ear, encodeRecords(await page.evaluate('window.bench.takeRecording()')));
  };
  const stop = async (code) => {
    await keepRecording().catch(() => {});
    await browser?.close();
    pageServer.close();
    process.exit(code);
  };
  process.once('SIGTERM', () => stop(0));
  process.once('SIGINT', () => stop(130));
  try {
    browser = await Browser.launch({ label: 'net-measured', fps: opts.fps, videoFile: opts['video-file'] });
    page = await browser.openPage(pageServer.pageUrl);
    await startParticipant(page, {
      server: opts.server,
      code: opts.meeting,
      name: opts.name,
      width: 1280,
      height: 720,
      frameRate: opts.fps,
      receive: true,
      ...(ear ? { record: 'remote' } : {}),
    });
    if (ear) writeFileSync(ear, '');
    await waitFor(page, (s) => s.joinedMs !== null, 30_000, 'joining');
    const end = Date.now() + opts.seconds * 1000;
    while (Date.now() < end) {
      const [state, stats] = await Promise.all([
        page.evaluate('window.bench.state'),
        page.evaluate('window.bench.receiverStats()'),
      ]);
      const received = stats.streams.filter((s) => s.kind === 'video').map((s) => ({
        id: s.consumerId,
        decoded: s.framesDecoded ?? 0,
        width: s.frameWidth ?? 0,
        height: s.frameHeight ?? 0,
      }));
      const flashes = ear ? await page.evaluate('window.bench.takeFlashes()') : [];
      emit({ t: stats.t, status: statusText(state), received, flashes });
      await keepRecording();
      await sleep(1000);
    }
    await page.evaluate('window.bench.leave(), true').catch(() => {});
  } catch (e) {
    emit({ ok: false, error: String(e.message ?? e) });
  }
  await stop(0);
}

main().catch((e) => {
  process.stderr.write(`measured-browser: ${e.stack ?? e}\n`);
  process.exit(1);
});
