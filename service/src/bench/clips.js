// The camera layers a synthetic sender replays: the same rids, sizes and encodings as a client's simulcast camera,
// each from a pre-encoded VP8 clip (bench/large/clips.sh makes them).
import { join } from 'node:path';
import { readIvf } from './ivf.js';

export const cameraLayers = [
  { rid: 'r0', file: 'cam-320x180.ivf', scaleResolutionDownBy: 4, maxBitrate: 150_000 },
  { rid: 'r1', file: 'cam-640x360.ivf', scaleResolutionDownBy: 2, maxBitrate: 500_000 },
  { rid: 'r2', file: 'cam-1280x720.ivf', scaleResolutionDownBy: 1, maxBitrate: 1_200_000 },
];

const loaded = new Map(); // folder -> clips, read once

// The clip of each camera layer, in layer order; throws when one is missing or unreadable.
export function loadClips(folder) {
  if (!loaded.has(folder)) loaded.set(folder, cameraLayers.map((layer) => readIvf(join(folder, layer.file))));
  return loaded.get(folder);
}
