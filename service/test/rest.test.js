import assert from 'node:assert/strict';
import { connect as tcpConnect } from 'node:net';
import { after, before, describe, test } from 'node:test';
import { call, createMeeting, fakeClock, postFrom, startTestService } from './helpers.js';

const code = /^[a-z]{3}-[a-z]{4}-[a-z]{3}$/;
const errorsOn = (...fields) => (body) => {
  assert.deepEqual(Object.keys(body.errors).sort(), [...fields].sort());
  for (const f of fields) assert.ok(typeof body.errors[f][0] === 'string' && body.errors[f][0].length > 0);
};

describe('REST', () => {
  let service;
  let open; // a meeting without passcode
  let locked; // a meeting with passcode "secret1"

  before(async () => {
    // This suite makes more meetings than one address may make in a minute.
    service = await startTestService({ createLimit: { count: 100, windowMs: 60_000 } });
    open = await createMeeting(service, { title: 'Open', passcode: null });
    locked = await createMeeting(service, { title: 'Locked', passcode: 'secret1' });
  });
  after(() => service.stop());

  const cases = [
    // creating
    ['create with title', 'POST', '/api/meetings', { title: 'Standup', passcode: null }, 201,
      (b) => {
        assert.match(b.id, code);
        assert.equal(b.title, 'Standup');
        assert.equal(b.hasPasscode, false);
        assert.ok(Buffer.from(b.hostKey, 'base64url').length >= 16, 'host key has at least 128 bits');
      }],
    ['null title gets the default', 'POST', '/api/meetings', { title: null, passcode: null }, 201,
      (b) => assert.equal(b.title, 'Zelvaro meeting')],
    ['empty title and passcode', 'POST', '/api/meetings', { title: '', passcode: '' }, 201,
      (b) => { assert.equal(b.title, 'Zelvaro meeting'); assert.equal(b.hasPasscode, false); }],
    ['empty body', 'POST', '/api/meetings', '', 201, (b) => assert.equal(b.title, 'Zelvaro meeting')],
    ['120-character title', 'POST', '/api/meetings', { title: 'é'.repeat(120) }, 201, (b) => assert.equal(b.title.length, 120)],
    ['121-character title', 'POST', '/api/meetings', { title: 'x'.repeat(121) }, 422, errorsOn('title')],
    ['title of the wrong type', 'POST', '/api/meetings', { title: 5 }, 422, errorsOn('title')],
    ['4-character passcode', 'POST', '/api/meetings', { passcode: 'abcd' }, 201, (b) => assert.equal(b.hasPasscode, true)],
    ['32-character passcode', 'POST', '/api/meetings', { passcode: 'p'.repeat(32) }, 201, (b) => assert.equal(b.hasPasscode, true)],
    ['3-character passcode', 'POST', '/api/meetings', { passcode: 'abc' }, 422, errorsOn('passcode')],
    ['33-character passcode', 'POST', '/api/meetings', { passcode: 'p'.repeat(33) }, 422, errorsOn('passcode')],
    ['both fields wrong', 'POST', '/api/meetings', { title: 'x'.repeat(121), passcode: 'ab' }, 422, errorsOn('title', 'passcode')],
    ['body not JSON', 'POST', '/api/meetings', '{title', 400, errorsOn('body')],
    ['body an array', 'POST', '/api/meetings', '[1]', 400, errorsOn('body')],
    ['body too large', 'POST', '/api/meetings', { title: 'x'.repeat(20_000) }, 413, errorsOn('body')],
    // looking up
    ['look up', 'GET', () => `/api/meetings/${locked.id}`, undefined, 200,
      (b) => assert.deepEqual(b, { id: locked.id, title: 'Locked', hasPasscode: true })],
    ['look up unknown code', 'GET', '/api/meetings/abc-defg-hij', undefined, 404, errorsOn('meeting')],
    ['look up malformed code', 'GET', '/api/meetings/ABC', undefined, 404, errorsOn('meeting')],
    ['look up undecodable code', 'GET', '/api/meetings/%E0%A4%A', undefined, 404, errorsOn('meeting')],
    // joining
    ['join without passcode', 'POST', () => `/api/meetings/${open.id}/join`, { name: '  Ann  ', passcode: null, hostKey: null }, 200,
      (b) => {
        assert.deepEqual(Object.keys(b).sort(), ['mediaUrl', 'meetingTitle', 'name', 'peerId', 'role', 'token']);
        assert.equal(b.name, 'Ann');
        assert.equal(b.role, 'participant');
        assert.equal(b.meetingTitle, 'Open');
        assert.equal(b.mediaUrl, service.url.replace('http:', 'ws:'));
        assert.ok(Buffer.from(b.token, 'base64url').length >= 16, 'token has at least 128 bits');
      }],
    ['join with passcode', 'POST', () => `/api/meetings/${locked.id}/join`, { name: 'Ann', passcode: 'secret1', hostKey: null }, 200,
      (b) => assert.equal(b.role, 'participant')],
    ['host key needs no passcode', 'POST', () => `/api/meetings/${locked.id}/join`, () => ({ name: 'Host', passcode: null, hostKey: locked.hostKey }), 200,
      (b) => assert.equal(b.role, 'host')],
    ["another meeting's host key", 'POST', () => `/api/meetings/${open.id}/join`, () => ({ name: 'Ann', hostKey: locked.hostKey }), 200,
      (b) => assert.equal(b.role, 'participant')],
    ['wrong passcode', 'POST', () => `/api/meetings/${locked.id}/join`, { name: 'Ann', passcode: 'nope', hostKey: null }, 403, errorsOn('passcode')],
    ['missing passcode', 'POST', () => `/api/meetings/${locked.id}/join`, { name: 'Ann', passcode: null, hostKey: null }, 403, errorsOn('passcode')],
    ['wrong host key and no passcode', 'POST', () => `/api/meetings/${locked.id}/join`, { name: 'Ann', hostKey: 'guess' }, 403, errorsOn('passcode')],
    ['blank name', 'POST', () => `/api/meetings/${open.id}/join`, { name: '   ' }, 422, errorsOn('name')],
    ['missing name', 'POST', () => `/api/meetings/${open.id}/join`, {}, 422, errorsOn('name')],
    ['64-character name', 'POST', () => `/api/meetings/${open.id}/join`, { name: 'n'.repeat(64) }, 200, () => {}],
    ['65-character name', 'POST', () => `/api/meetings/${open.id}/join`, { name: 'n'.repeat(65) }, 422, errorsOn('name')],
    ['host key of the wrong type', 'POST', () => `/api/meetings/${open.id}/join`, { name: 'Ann', hostKey: 7 }, 422, errorsOn('hostKey')],
    ['join unknown meeting', 'POST', '/api/meetings/abc-defg-hij/join', { name: 'Ann' }, 404, errorsOn('meeting')],
    // other paths and methods
    ['wrong method', 'DELETE', () => `/api/meetings/${open.id}`, undefined, 405, errorsOn('method')],
    ['unknown API path', 'GET', '/api/other', undefined, 404, errorsOn('path')],
    ['outside the API', 'GET', '/', undefined, 404, errorsOn('path')],
  ];

  for (const [name, method, path, body, status, check] of cases) {
    test(name, async () => {
      const r = await call(service, method, typeof path === 'function' ? path() : path, typeof body === 'function' ? body() : body);
      assert.equal(r.status, status, r.text);
      assert.match(r.headers.get('content-type'), /^application\/json/);
      check(r.body);
    });
  }

  test('request targets that are no URL path get an answer, not a crash', async () => {
    const port = new URL(service.url).port;
    const raw = (head) =>
      new Promise((resolve) => {
        const socket = tcpConnect(port, '127.0.0.1', () => socket.write(head));
        let text = '';
        socket.on('data', (d) => (text += d));
        socket.on('close', () => resolve(text.split('\r\n')[0]));
        socket.on('error', () => resolve(text.split('\r\n')[0]));
      });
    const upgrade = 'Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n';
    for (const target of ['//', '//[', 'http://x:99999/api/meetings', '//ws?token=x']) {
      assert.match(await raw(`GET ${target} HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n`), /^HTTP\/1.1 404/, target);
      assert.match(await raw(`GET ${target} HTTP/1.1\r\nHost: a\r\n${upgrade}\r\n`), /^HTTP\/1.1 404/, `upgrade ${target}`);
    }
    assert.equal((await call(service, 'GET', `/api/meetings/${open.id}`)).status, 200);
  });

  test('meeting codes are unique and the host key never appears in a look-up', async () => {
    const made = await Promise.all(Array.from({ length: 30 }, () => createMeeting(service, {})));
    assert.equal(new Set(made.map((m) => m.id)).size, 30);
    const r = await call(service, 'GET', `/api/meetings/${made[0].id}`);
    assert.equal(r.text.includes(made[0].hostKey), false);
  });
});

describe('failed passcode tries', () => {
  const clock = fakeClock();
  let service;
  let meeting;
  before(async () => {
    service = await startTestService({
      now: clock.now,
      passcodeLimit: { count: 3, windowMs: 60_000 },
      meetingPasscodeLimit: { count: 5, windowMs: 60_000 },
    });
    meeting = await createMeeting(service, { title: 'Locked', passcode: 'secret1' });
  });
  after(() => service.stop());

  const join = (body) => call(service, 'POST', `/api/meetings/${meeting.id}/join`, { name: 'Ann', hostKey: null, ...body });

  test('lock the address out for the window, but not the host', async () => {
    for (let i = 0; i < 3; i++) assert.equal((await join({ passcode: `wrong${i}` })).status, 403);
    const blocked = await join({ passcode: 'secret1' });
    assert.equal(blocked.status, 429);
    assert.match(blocked.body.errors.passcode[0], /Too many tries/);
    assert.equal((await join({ hostKey: meeting.hostKey })).status, 200);
    clock.advance(60_001);
    assert.equal((await join({ passcode: 'secret1' })).status, 200);
  });

  test("a meeting's budget is shared by every address, so many addresses guess no faster than a few", async () => {
    const other = await createMeeting(service, { title: 'Other', passcode: 'secret1' });
    const joinFrom = (from, body, m = meeting) =>
      postFrom(from, service, `/api/meetings/${m.id}/join`, { name: 'Ann', hostKey: null, ...body });
    const wrong = { passcode: 'wrong' };
    const right = { passcode: 'secret1' };
    const steps = [
      ['first address', '127.0.0.2', wrong, 403],
      ['first address, second try', '127.0.0.2', wrong, 403],
      ['first address, third try: its own budget is spent', '127.0.0.2', wrong, 403],
      ['second address', '127.0.0.3', wrong, 403],
      ["second address: the meeting's budget is spent", '127.0.0.3', wrong, 403],
      ['a third address, even with the right passcode', '127.0.0.4', right, 429],
      ['the host key still works', '127.0.0.4', { hostKey: meeting.hostKey }, 200],
      ['another meeting has its own budget', '127.0.0.4', right, 200, other],
    ];
    for (const [name, from, body, status, m] of steps) {
      const r = await joinFrom(from, body, m);
      assert.equal(r.status, status, `${name}: ${r.text}`);
      if (status === 429) assert.match(r.body.errors.passcode[0], /Too many tries/);
    }
    clock.advance(60_001);
    assert.equal((await joinFrom('127.0.0.4', right)).status, 200);
  });
});
