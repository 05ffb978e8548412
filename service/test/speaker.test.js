import assert from 'node:assert/strict';
import { EventEmitter } from 'node:events';
import { test } from 'node:test';
import { SpeakerTracker } from '../src/speaker.js';

// Stands in for a router: hands out observers that the test drives by emitting their events.
function fakeRouter() {
  const observer = () => Object.assign(new EventEmitter(), { addProducer: async () => {} });
  const router = {
    createActiveSpeakerObserver: async () => (router.active = observer()),
    createAudioLevelObserver: async () => (router.levels = observer()),
  };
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
