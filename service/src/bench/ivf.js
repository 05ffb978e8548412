// Reads an IVF file (the container vp8enc ! ivfmux writes): a 32-byte file header, then frames, each a 12-byte header
// (size, timestamp) and the VP8 bitstream.
import { readFileSync } from 'node:fs';

// The frames of a VP8 clip, each { data, key }, and the positions of its keyframes.
export function readIvf(path) {
  const file = readFileSync(path);
  if (file.length < 32 || file.toString('latin1', 0, 4) !== 'DKIF') throw new Error(`${path} is not an IVF file`);
  if (file.toString('latin1', 8, 12) !== 'VP80') throw new Error(`${path} does not hold VP8`);
  const frames = [];
  for (let at = file.readUInt16LE(6); at + 12 <= file.length; ) {
    const size = file.readUInt32LE(at);
    const data = file.subarray(at + 12, at + 12 + size);
    if (data.length !== size || size === 0) break; // a truncated last frame is left out
    // VP8 frame tag: the lowest bit is 0 for a keyframe.
    frames.push({ data, key: (data[0] & 1) === 0 });
    at += 12 + size;
  }
  const keyframes = frames.flatMap((f, i) => (f.key ? [i] : []));
  if (!frames.length || keyframes[0] !== 0) throw new Error(`${path} must start with a keyframe`);
  return { frames, keyframes };
}
