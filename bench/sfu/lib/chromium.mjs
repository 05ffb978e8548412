// Debian's headless Chromium driven over the DevTools protocol (flattened target sessions on the browser socket).
import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import WebSocket from 'ws';

const CHROMIUM = process.env.CHROMIUM ?? 'chromium';

// Fake camera and microphone, no permission prompts, no background traffic; the page fetches the meeting service
// REST directly (another origin), as the desktop client does, so same-origin checks are off. With `videoFile` (a
// .y4m) the fake camera plays that file in a loop, at its own size and frame rate, in place of its drawing; with
// `audioFile` (a .wav) the fake microphone plays that file in a loop in place of its beeps.
function flags(userDataDir, fps, videoFile, audioFile) {
  return [
    '--headless=new',
    `--use-fake-device-for-media-stream=fps=${fps}`,
    ...(videoFile ? [`--use-file-for-fake-video-capture=${videoFile}`] : []),
    ...(audioFile ? [`--use-file-for-fake-audio-capture=${audioFile}`] : []),
    '--use-fake-ui-for-media-stream',
    '--no-sandbox',
    '--disable-gpu',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--no-first-run',
    '--no-default-browser-check',
    '--disable-default-apps',
    '--disable-extensions',
    '--autoplay-policy=no-user-gesture-required',
    '--disable-web-security',
    // Tabs of one browser must not throttle each other (several senders share one browser).
    '--disable-background-timer-throttling',
    '--disable-renderer-backgrounding',
    '--disable-backgrounding-occluded-windows',
    `--user-data-dir=${userDataDir}`,
    '--remote-debugging-port=0',
    'about:blank',
  ];
}

export class Browser {
  static async launch({ label = 'chromium', fps = 24, videoFile = null, audioFile = null } = {}) {
    const userDataDir = await mkdtemp(join(tmpdir(), `zelvaro-bench-${label}-`));
    const proc = spawn(CHROMIUM, flags(userDataDir, fps, videoFile, audioFile), { stdio: ['ignore', 'ignore', 'pipe'] });
    const endpoint = await new Promise((resolve, reject) => {
      let seen = '';
      const timer = setTimeout(() => reject(new Error(`${label}: no DevTools endpoint within 20 s\n${seen}`)), 20_000);
      proc.on('exit', (code) => {
        clearTimeout(timer);
        reject(new Error(`${label}: chromium exited (${code})\n${seen}`));
      });
      proc.stderr.on('data', (chunk) => {
        seen += chunk;
        const m = /DevTools listening on (ws:\/\/\S+)/.exec(seen);
        if (m) {
          clearTimeout(timer);
          resolve(m[1]);
        }
      });
    });
    proc.stderr.resume();
    const browser = new Browser(label, proc, userDataDir);
    await browser.connect(endpoint);
    return browser;
  }

  constructor(label, proc, userDataDir) {
    this.label = label;
    this.proc = proc;
    this.pid = proc.pid;
    this.userDataDir = userDataDir;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = new Set();
  }

  connect(endpoint) {
    return new Promise((resolve, reject) => {
      this.ws = new WebSocket(endpoint, { perMessageDeflate: false, maxPayload: 256 * 1024 * 1024 });
      this.ws.on('open', resolve);
      this.ws.on('error', reject);
      this.ws.on('message', (raw) => {
        const msg = JSON.parse(raw.toString());
        if (msg.id !== undefined) {
          const slot = this.pending.get(msg.id);
          if (!slot) return;
          this.pending.delete(msg.id);
          if (msg.error) slot.reject(new Error(`${slot.method}: ${msg.error.message}`));
          else slot.resolve(msg.result);
        } else {
          for (const listener of this.listeners) listener(msg);
        }
      });
      this.ws.on('close', () => {
        for (const slot of this.pending.values()) slot.reject(new Error(`${this.label}: DevTools connection closed`));
        this.pending.clear();
      });
    });
  }

  send(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, method });
      this.ws.send(JSON.stringify({ id, method, params, sessionId }));
    });
  }

  // `newWindow`: in a window of its own, so that the pages before it stay shown (a tab behind another draws no
  // frames, and its video elements call no frame callbacks).
  async openPage(url, { newWindow = false } = {}) {
    const { targetId } = await this.send('Target.createTarget', { url: 'about:blank', newWindow });
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
    const page = new Page(this, targetId, sessionId);
    await this.send('Runtime.enable', {}, sessionId);
    this.listeners.add((msg) => {
      if (msg.sessionId !== sessionId) return;
      if (msg.method === 'Runtime.consoleAPICalled' && ['error', 'warning'].includes(msg.params.type)) {
        const text = msg.params.args.map((a) => a.value ?? a.description ?? '').join(' ');
        page.console.push(`${msg.params.type}: ${text}`);
      } else if (msg.method === 'Runtime.exceptionThrown') {
        page.console.push(`exception: ${msg.params.exceptionDetails.exception?.description ?? msg.params.exceptionDetails.text}`);
      }
    });
    await this.send('Page.navigate', { url }, sessionId);
    // Ready once the bundle has defined window.bench.
    const deadline = Date.now() + 15_000;
    while ((await page.evaluate('typeof window.bench')) !== 'object') {
      if (Date.now() > deadline) throw new Error(`${this.label}: page ${url} did not load`);
      await sleep(50);
    }
    return page;
  }

  async close() {
    try {
      await Promise.race([this.send('Browser.close'), sleep(3000)]);
    } catch {
      // already gone
    }
    this.ws?.close();
    if (this.proc.exitCode === null) {
      const exited = new Promise((r) => this.proc.once('exit', r));
      await Promise.race([exited, sleep(3000)]);
      if (this.proc.exitCode === null) this.proc.kill('SIGKILL');
    }
    await rm(this.userDataDir, { recursive: true, force: true, maxRetries: 3 });
  }
}

class Page {
  constructor(browser, targetId, sessionId) {
    this.browser = browser;
    this.targetId = targetId;
    this.sessionId = sessionId;
    this.console = [];
  }

  async evaluate(expression) {
    const r = await this.browser.send(
      'Runtime.evaluate',
      { expression, awaitPromise: true, returnByValue: true },
      this.sessionId,
    );
    if (r.exceptionDetails) throw new Error(r.exceptionDetails.exception?.description ?? r.exceptionDetails.text);
    return r.result.value;
  }

  async close() {
    await this.browser.send('Target.closeTarget', { targetId: this.targetId }).catch(() => {});
  }
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
