// Shared fixtures: an in-process service on a free port, a REST caller, and a scripted signaling client.
import { request } from 'node:http';
import WebSocket from 'ws';
import { silentLog, startService } from '../src/service.js';

export function fakeClock(start = 1_700_000_000_000) {
  const clock = { t: start, now: () => clock.t, advance: (ms) => (clock.t += ms) };
  return clock;
}

// Polls a condition that the service reaches on its own (a sweep, a socket close, a timer), for at most two seconds.
export async function waitUntil(condition, what) {
  for (let i = 0; i < 100; i++) {
    if (condition()) return;
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Error(`timed out waiting for ${what}`);
}

let nextPorts = 41000;

export async function startTestService(overrides = {}) {
  // Each service gets its own media ports, in case a file starts more than one.
  const rtcMinPort = nextPorts;
  nextPorts += 200;
  return startService({
    host: '127.0.0.1',
    port: 0,
    workers: 1,
    rtcMinPort,
    rtcMaxPort: rtcMinPort + 199,
    log: silentLog,
    ...overrides,
  });
}

export async function call(service, method, path, body) {
  const res = await fetch(service.url + path, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body),
  });
  const text = await res.text();
  let json = null;
  try {
    json = JSON.parse(text);
  } catch {}
  return { status: res.status, body: json, text, headers: res.headers };
}

// A POST from another loopback address (Linux routes all of 127/8 locally), to tell limits per address apart.
export function postFrom(localAddress, service, path, body) {
  return new Promise((resolve, reject) => {
    const options = { method: 'POST', localAddress, headers: { 'content-type': 'application/json' } };
    const req = request(`${service.url}${path}`, options, (res) => {
      let text = '';
      res.on('data', (d) => (text += d));
      res.on('end', () => resolve({ status: res.statusCode, body: JSON.parse(text), text }));
    });
    req.on('error', reject);
    req.end(JSON.stringify(body));
  });
}

export async function createMeeting(service, body = { title: 'Standup', passcode: null }) {
  const r = await call(service, 'POST', '/api/meetings', body);
  if (r.status !== 201) throw new Error(`create failed: ${r.status} ${r.text}`);
  return r.body;
}

// A service of its own with one meeting in it, for the `before` of a group of tests.
export async function startServiceWithMeeting(overrides = {}) {
  const service = await startTestService(overrides);
  return { service, meeting: await createMeeting(service) };
}

// `from`: the loopback address to ask from, when not the default one.
export async function fetchPass(service, code, { name = 'Ann', passcode = null, hostKey = null, from = null } = {}) {
  const path = `/api/meetings/${code}/join`;
  const body = { name, passcode, hostKey };
  const r = from ? await postFrom(from, service, path, body) : await call(service, 'POST', path, body);
  if (r.status !== 200) throw new Error(`join failed: ${r.status} ${r.text}`);
  return r.body;
}

export function signalingUrl(pass) {
  return `${pass.mediaUrl}/ws?token=${encodeURIComponent(pass.token)}`;
}

// Speaks the frame format: requests with growing ids, replies matched by id, notifications kept in order.
export class SignalingClient {
  static open(url, { from } = {}) {
    return new Promise((resolve, reject) => {
      const ws = new WebSocket(url, { localAddress: from ?? undefined });
      ws.once('open', () => resolve(new SignalingClient(ws)));
      ws.once('unexpected-response', (req, res) => reject(Object.assign(new Error(`HTTP ${res.statusCode}`), { status: res.statusCode })));
      ws.once('error', reject);
    });
  }

  constructor(ws) {
    this.ws = ws;
    this.nextId = 1;
    this.pending = new Map();
    this.notifications = [];
    this.seen = []; // every notification name in arrival order, never consumed
    this.waiters = [];
    this.replies = []; // replies that matched no request, e.g. answers to malformed frames
    this.closed = new Promise((resolve) => ws.once('close', (code, reason) => resolve({ code, reason: reason.toString() })));
    ws.on('message', (raw) => this.onFrame(JSON.parse(raw.toString())));
    ws.on('error', () => {});
  }

  onFrame(frame) {
    if (frame.notification === true) {
      this.seen.push(frame.method);
      this.notifications.push(frame);
      this.waiters = this.waiters.filter((w) => !w.test(frame));
      return;
    }
    const slot = this.pending.get(frame.id);
    if (!slot) return this.replies.push(frame);
    this.pending.delete(frame.id);
    if (frame.ok === true) slot.resolve(frame.data ?? null);
    else slot.reject(Object.assign(new Error(frame.error ?? 'request failed'), { reply: frame }));
  }

  request(method, data = null) {
    const id = this.nextId++;
    this.ws.send(JSON.stringify({ id, method, data }));
    return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject }));
  }

  sendRaw(text) {
    this.ws.send(text);
  }

  // Resolves with the first notification (already received or arriving) that matches.
  next(method, match = () => true, timeoutMs = 3000) {
    const found = this.notifications.find((n) => n.method === method && match(n.data));
    if (found) {
      this.notifications.splice(this.notifications.indexOf(found), 1);
      return Promise.resolve(found.data);
    }
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no ${method} notification within ${timeoutMs} ms`)), timeoutMs);
      this.waiters.push({
        test: (frame) => {
          if (frame.method !== method || !match(frame.data)) return false;
          clearTimeout(timer);
          this.notifications.splice(this.notifications.indexOf(frame), 1);
          resolve(frame.data);
          return true;
        },
      });
    });
  }

  methodsSeen() {
    return this.notifications.map((n) => n.method);
  }

  close() {
    this.ws.close();
    return this.closed;
  }
}

export async function connect(service, code, who) {
  const pass = await fetchPass(service, code, who);
  const client = await SignalingClient.open(signalingUrl(pass), who);
  client.pass = pass;
  return client;
}
