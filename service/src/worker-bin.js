// Where the mediasoup worker binary lives. It is built once by scripts/bootstrap into a cache folder outside
// node_modules (an npm reinstall would delete it there), keyed by the pinned mediasoup version.
import { existsSync, readFileSync } from 'node:fs';
import { homedir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const packageJson = join(dirname(fileURLToPath(import.meta.url)), '..', 'package.json');

export function pinnedMediasoupVersion() {
  const version = JSON.parse(readFileSync(packageJson, 'utf8')).dependencies.mediasoup;
  if (!/^\d+\.\d+\.\d+$/.test(version)) throw new Error(`mediasoup must be pinned to an exact version, not "${version}"`);
  return version;
}

export function cachedWorkerPath(env = process.env) {
  const cache = env.XDG_CACHE_HOME || join(homedir(), '.cache');
  return join(cache, 'zelvaro', `mediasoup-worker-${pinnedMediasoupVersion()}`, 'mediasoup-worker');
}

// MEDIASOUP_WORKER_BIN wins when set; otherwise the cached build. Throws with a hint when neither exists.
export function resolveWorkerBin(env = process.env) {
  const bin = env.MEDIASOUP_WORKER_BIN || cachedWorkerPath(env);
  if (!existsSync(bin)) {
    throw new Error(`mediasoup worker not found at ${bin}; run scripts/bootstrap to build it`);
  }
  return bin;
}

// `node src/worker-bin.js` prints the cache path, so the shell scripts share one definition of it.
if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  console.log(cachedWorkerPath());
}
