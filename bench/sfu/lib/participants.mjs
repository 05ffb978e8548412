// Driving the bundled participant page (page/participant.js) from node: serving it, making a meeting, starting a
// participant in a tab and waiting on its state. Shared by run-browser.mjs and bench/net.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { dirname, extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { execFileSync } from 'node:child_process';
import { sleep } from './chromium.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const dist = join(here, '..', 'dist');

// Serves the bundled participant page on 127.0.0.1 (bundling it first when it is missing); `pageUrl` is its address.
export async function servePage() {
  if (!existsSync(join(dist, 'participant.js'))) execFileSync(process.execPath, [join(here, '..', 'build.mjs')]);
  const types = { '.html': 'text/html', '.js': 'text/javascript' };
  const server = createServer(async (req, res) => {
    const name = new URL(req.url, 'http://x').pathname === '/' ? 'index.html' : req.url.slice(1).split('?')[0];
    if (!/^[\w.-]+$/.test(name)) return res.writeHead(404).end();
    try {
      const body = await readFile(join(dist, name));
      res.writeHead(200, { 'content-type': types[extname(name)] ?? 'application/octet-stream' }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  server.pageUrl = `http://127.0.0.1:${server.address().port}/`;
  return server;
}

export async function createMeeting(server, title) {
  const res = await fetch(`${server}/api/meetings`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ title, passcode: null }),
  });
  if (!res.ok) throw new Error(`creating a meeting: HTTP ${res.status}`);
  return (await res.json()).id;
}

export async function state(page) {
  return page.evaluate('window.bench.state');
}

// Starts the participant in `page` without waiting; `options` are window.bench.start's (server, code, name, width,
// height, frameRate, receive, send, skipPeers).
export async function startParticipant(page, options) {
  await page.evaluate(`void window.bench.start(${JSON.stringify(options)}), true`);
}

// Polls until `done(state)` holds or the participant fails; polls sparsely to stay out of the measurement.
export async function waitFor(page, done, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const s = await state(page);
    if (s.phase === 'failed') throw new Error(`${what}: ${s.error}`);
    if (done(s)) return s;
    if (Date.now() > deadline) throw new Error(`${what}: timed out (phase ${s.phase}, ${JSON.stringify(s)})`);
    await sleep(100);
  }
}

// The middle value, the mean of the middle two for an even count (one decimal), null for none.
export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  if (!s.length) return null;
  const mid = Math.floor(s.length / 2);
  return s.length % 2 ? s[mid] : Math.round(((s[mid - 1] + s[mid]) / 2) * 10) / 10;
};
