import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';

const main = fileURLToPath(new URL('../src/main.js', import.meta.url));

function start(args) {
  const child = spawn(process.execPath, [main, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stdout.on('data', (d) => (out += d));
  child.stderr.on('data', (d) => (err += d));
  const exited = once(child, 'exit').then(([code, signal]) => ({ code, signal, out, err }));
  const address = new Promise((resolve, reject) => {
    child.stdout.on('data', () => {
      const m = /on (http:\/\/\S+)/.exec(out);
      if (m) resolve(m[1]);
    });
    exited.then((r) => reject(new Error(`exited early: ${JSON.stringify(r)}`)));
  });
  address.catch(() => {}); // only the tests that start a service wait for it
  return { child, address, exited };
}

for (const signal of ['SIGINT', 'SIGTERM']) {
  test(`the service prints its address, serves, and stops cleanly on ${signal}`, async () => {
    const { child, address, exited } = start(['--host', '127.0.0.1', '--port', '0', '--workers', '1', '--rtc-min-port', '42000', '--rtc-max-port', '42099']);
    const url = await address;
    const res = await fetch(`${url}/api/meetings`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{}' });
    assert.equal(res.status, 201);
    const { hostKey } = await res.json();
    child.kill(signal);
    const result = await exited;
    assert.equal(result.code, 0, result.err);
    assert.ok(!result.out.includes(hostKey) && !result.err.includes(hostKey), 'the host key is never logged');
  });
}

test('--inspect reaches the service', async () => {
  const { child, address, exited } = start(['--port', '0', '--workers', '1', '--rtc-min-port', '42100', '--rtc-max-port', '42199', '--inspect']);
  const url = await address;
  const res = await fetch(`${url}/api/inspect/meetings/abc-defg-hij`);
  const body = await res.json();
  child.kill('SIGTERM');
  await exited;
  assert.equal(res.status, 404);
  assert.deepEqual(Object.keys(body.errors), ['meeting'], 'the route exists; only the meeting is unknown');
});

test('bad flags stop the service with a usage text', async () => {
  const cases = [['--port', 'eighty'], ['--host', '0.0.0.0'], ['--rtc-min-port', '5000', '--rtc-max-port', '4000'], ['--bogus']];
  for (const args of cases) {
    const { exited } = start(args);
    const result = await exited;
    assert.equal(result.code, 2, args.join(' '));
    assert.match(result.err, /Usage:/);
  }
});
