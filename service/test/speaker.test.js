import assert from 'node:assert/strict';
import { EventEmitter } from 'node:events';
import { test } from 'node:test';
import { makeConfig } from '../src/config.js';
import { Room } from '../src/room.js';
import { SpeakerTracker } from '../src/speaker.js';

// Stands in for a router: hands out observers that the test drives by emitting their events.
function fakeRouter() {
  const observer = () => Object.assign(new EventEmitter(), { addProducer: async () => {} });
  const router = Object.assign(new EventEmitter(), {
    closed: false,
    close: () => (router.closed = true),
    createActiveSpeakerObserver: async () => (router.active = observer()),
    createAudioLevelObserver: async () => (router.levels = observer()),
  });
  return router;
}

test('the active speaker is the dominant speaker, and nobody during silence', async () => {
  const changes = [];
  const tracker = new SpeakerTracker((peerId) => changes.push(peerId));
  const router = fakeRouter();
  await tracker.attach(router);
  const speaks = (peerId) => router.active.emit('dominantspeaker', { producer: { appData: { peerId } } });

  speaks('ann'); // chosen before anybody is heard: not announced yet
  router.levels.emit('volumes', []);
  speaks('bob');
  router.levels.emit('volumes', []); // same speaker, no repeat
  router.levels.emit('silence');
  router.levels.emit('volumes', []); // the dominant speaker is back after the silence
  tracker.peerLeft('ann'); // not the speaker: nothing
  tracker.peerLeft('bob');
  assert.deepEqual(changes, ['ann', 'bob', null, 'bob', null]);
});

test('a router whose speaker observers cannot be made is closed, and the next connection tries anew', async () => {
  const quiet = { info() {}, warn() {}, error() {} };
  for (const failing of ['createActiveSpeakerObserver', 'createAudioLevelObserver']) {
    const made = [];
    const pool = {
      createRouter: async () => {
        const router = fakeRouter();
        router[failing] = async () => {
          throw new Error('worker refused');
        };
        made.push(router);
        return router;
      },
    };
    const room = new Room({ meeting: { id: 'abc-defg-hij' }, pool, log: quiet, config: makeConfig() });
    await assert.rejects(room.router(), /worker refused/, failing);
    await assert.rejects(room.router(), /worker refused/, failing);
    assert.deepEqual(made.map((r) => r.closed), [true, true], failing);
  }
});
