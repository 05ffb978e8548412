import assert from 'node:assert/strict';
import { EventEmitter } from 'node:events';
import { test } from 'node:test';
import { WorkerPool } from '../src/worker-pool.js';
import { waitUntil } from './helpers.js';

// Stands in for mediasoup.createWorker: fails while `failures` is above zero, and records every try.
function fakeFactory() {
  const factory = async () => {
    factory.tries++;
    if (factory.failures > 0) {
      factory.failures--;
      throw new Error('no ports');
    }
    const worker = Object.assign(new EventEmitter(), { pid: 1000 + factory.tries, closed: false });
    worker.close = () => (worker.closed = true);
    return worker;
  };
  factory.tries = 0;
  factory.failures = 0;
  return factory;
}

async function startPool(createWorker) {
  const errors = [];
  const pool = new WorkerPool({
    count: 1,
    rtcMinPort: 40000,
    rtcMaxPort: 40009,
    respawn: { firstDelayMs: 5, maxDelayMs: 20 },
    log: { info() {}, warn() {}, error: (text) => errors.push(text) },
    createWorker,
  });
  await pool.start();
  return { pool, errors };
}

function kill(worker) {
  worker.closed = true;
  worker.emit('died', new Error('killed'));
}

test('a worker that cannot be started again at once is retried after doubling pauses', async () => {
  const factory = fakeFactory();
  const { pool, errors } = await startPool(factory);
  const dead = pool.slots[0].worker;
  factory.failures = 4;
  kill(dead);
  await waitUntil(() => pool.slots[0].worker !== dead, 'a new worker');
  assert.equal(factory.tries, 1 + 4 + 1);
  const pauses = errors.map((e) => /trying again in (\d+) ms/.exec(e)?.[1]).filter(Boolean).map(Number);
  assert.deepEqual(pauses, [5, 10, 20, 20]);
  assert.equal(pool.slots[0].worker.closed, false);
  pool.close();
});

test('closing the pool stops the retries', async () => {
  const factory = fakeFactory();
  const { pool } = await startPool(factory);
  factory.failures = Infinity;
  kill(pool.slots[0].worker);
  await waitUntil(() => factory.tries >= 3, 'a few tries');
  pool.close();
  const tries = factory.tries;
  await new Promise((r) => setTimeout(r, 60));
  assert.equal(factory.tries, tries);
  assert.equal(pool.retries.size, 0);
});
