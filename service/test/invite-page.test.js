import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { connect as tcpConnect } from 'node:net';
import { after, before, describe, test } from 'node:test';
import { call, startServiceWithMeeting } from './helpers.js';

// One request as written, so that a path reaches the service without the percent-encoding fetch would add.
function rawGet(port, target) {
  return new Promise((resolve, reject) => {
    const socket = tcpConnect(port, '127.0.0.1', () =>
      socket.write(`GET ${target} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n`),
    );
    let text = '';
    socket.on('data', (d) => (text += d));
    socket.on('close', () => resolve({ status: Number(text.split(' ')[1]), text: text.split('\r\n\r\n')[1] ?? '' }));
    socket.on('error', reject);
  });
}

// What every page must hold to: its own inline style and nothing else may load or run.
function assertPlainPage(r) {
  const csp = r.headers.get('content-security-policy');
  assert.match(csp, /^default-src 'none'; /);
  const style = /<style>(.*?)<\/style>/s.exec(r.text)[1];
  assert.ok(csp.includes(`'sha256-${createHash('sha256').update(style).digest('base64')}'`), 'the style is allowed');
  assert.equal(r.headers.get('content-type'), 'text/html; charset=utf-8');
  assert.equal(r.headers.get('x-content-type-options'), 'nosniff');
  assert.doesNotMatch(r.text, /<script|\bsrc=|\bon\w+=|https?:/i);
}

describe('invite page', () => {
  let service;
  let meeting;

  before(async () => ({ service, meeting } = await startServiceWithMeeting()));
  after(() => service.stop());

  test('a meeting: its code and the link that opens it in the program', async () => {
    for (const path of [`/m/${meeting.id}`, `/m/${meeting.id.toUpperCase()}?from=mail`]) {
      const r = await call(service, 'GET', path);
      assert.equal(r.status, 200, path);
      assertPlainPage(r);
      assert.ok(r.text.includes(`<code>${meeting.id}</code>`));
      assert.ok(r.text.includes(`<a href="zelvaro:${meeting.id}">Open in Zelvaro</a>`));
    }
  });

  test('an unknown code is shown without a link; anything else is not shown at all', async () => {
    const unknown = await call(service, 'GET', '/m/abc-defg-hij');
    assert.equal(unknown.status, 404);
    assertPlainPage(unknown);
    assert.ok(unknown.text.includes('<code>abc-defg-hij</code>'));
    assert.doesNotMatch(unknown.text, /zelvaro:/);

    const probe = '<script>alert(1)</script>';
    const malformed = [`/m/${probe}`, `/m/"${meeting.id}"`, `/m/${meeting.id}/x`, '/m/', `/m/${'a'.repeat(5000)}`];
    for (const target of malformed) {
      const r = await rawGet(service.port, target);
      assert.equal(r.status, 404, target);
      const held = target.slice('/m/'.length);
      assert.ok(!held || !r.text.includes(held), target);
      assert.doesNotMatch(r.text, /<code>|zelvaro:/, target);
    }
    assertPlainPage(await call(service, 'GET', `/m/${encodeURIComponent(probe)}`));
  });

  test('only GET and HEAD', async () => {
    const head = await fetch(`${service.url}/m/${meeting.id}`, { method: 'HEAD' });
    assert.equal(head.status, 200);
    assert.equal(await head.text(), '');
    const post = await call(service, 'POST', `/m/${meeting.id}`, {});
    assert.equal(post.status, 405);
    assert.equal(post.headers.get('allow'), 'GET, HEAD');
    // Paths beside it are still the service's ordinary 404.
    assert.equal((await call(service, 'GET', '/m')).body.errors.path[0], 'Not found.');
  });
});
