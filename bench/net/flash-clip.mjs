// The sender's picture for lip-sync: bench/lib/webcam-clip.sh's clip.y4m with its top-left corner (an eighth of the
// width and height) black, and white for three frames from the half of every second: the instants at which
// hearing.mjs's sound has its marks (both loop every 10 s). Made once into the benches' cache, beside the tone.
import { closeSync, existsSync, mkdirSync, openSync, readSync, renameSync, writeSync } from 'node:fs';
import { homedir } from 'node:os';
import { basename, join } from 'node:path';

const FLASH_FROM = 0.5; // s into each second, as the marks
const FLASH_FRAMES = 3; // long enough to survive a dropped frame; the onset is what is timed
const DARK = 16;
const BRIGHT = 235;

// The corner region of a picture: an eighth of each side.
export const cornerOf = (width, height) => ({ width: Math.floor(width / 8), height: Math.floor(height / 8) });

// The path of the flashing copy of the clip in `clipDir`, made when missing.
export function flashClip(clipDir) {
  const dir = join(process.env.XDG_CACHE_HOME ?? join(homedir(), '.cache'), 'zelvaro', 'net-hearing');
  const path = join(dir, `flash-${basename(clipDir)}-v1.y4m`);
  if (existsSync(path)) return path;
  mkdirSync(dir, { recursive: true });
  const input = openSync(join(clipDir, 'clip.y4m'), 'r');
  const partial = `${path}.${process.pid}`;
  const output = openSync(partial, 'w');
  try {
    const head = Buffer.alloc(256);
    readSync(input, head, 0, head.length, 0);
    const headerEnd = head.indexOf(10) + 1;
    const header = head.subarray(0, headerEnd).toString('latin1');
    const width = Number(/ W(\d+)/.exec(header)[1]);
    const height = Number(/ H(\d+)/.exec(header)[1]);
    const [num, den] = / F(\d+):(\d+)/.exec(header).slice(1).map(Number);
    const fps = num / den;
    writeSync(output, head, 0, headerEnd);
    const frameMark = 6; // "FRAME\n"
    const frameBytes = frameMark + (width * height * 3) / 2;
    const frame = Buffer.alloc(frameBytes);
    const corner = cornerOf(width, height);
    let at = headerEnd;
    for (let i = 0; readSync(input, frame, 0, frameBytes, at) === frameBytes; i++, at += frameBytes) {
      const inSecond = i % Math.round(fps);
      const from = Math.round(FLASH_FROM * fps);
      const luma = inSecond >= from && inSecond < from + FLASH_FRAMES ? BRIGHT : DARK;
      for (let y = 0; y < corner.height; y++) frame.fill(luma, frameMark + y * width, frameMark + y * width + corner.width);
      // Grey chroma over the corner, in both quarter-size planes.
      for (const plane of [0, 1]) {
        const base = frameMark + width * height + (plane * width * height) / 4;
        for (let y = 0; y < corner.height / 2; y++) {
          const row = base + y * (width / 2);
          frame.fill(128, row, row + corner.width / 2);
        }
      }
      writeSync(output, frame);
    }
  } finally {
    closeSync(input);
    closeSync(output);
  }
  renameSync(partial, path);
  return path;
}
