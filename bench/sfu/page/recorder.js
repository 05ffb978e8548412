// Records an audio track as the page would play it, for bench/net's hearing figures: each 128-frame block that
// WebAudio renders is stamped with the wall-clock time at which the AudioContext hands it to the output device
// (getOutputTimestamp maps the context's time to the page's clock when the device plays it; the device's own
// latency, outputLatency, is taken off, as our client's recording ends at its sink too), and kept as int16 until
// taken.
const TAP = `
class Tap extends AudioWorkletProcessor {
  process(inputs) {
    const channel = inputs[0]?.[0];
    if (channel) this.port.postMessage({ frame: currentFrame, samples: channel.slice() });
    return true;
  }
}
registerProcessor('tap', Tap);
`;
const CHUNK_FRAMES = 48_000; // a chunk is at most about a second

let chunks = [];
let current = null; // { t, rate, nextFrame, parts: [Int16Array] }

function close() {
  if (current) chunks.push(current);
  current = null;
}

function take(ctx, frame, samples) {
  const ts = ctx.getOutputTimestamp();
  const wall =
    performance.timeOrigin +
    ts.performanceTime +
    (frame / ctx.sampleRate - ts.contextTime - (ctx.outputLatency ?? 0)) * 1000;
  const block = new Int16Array(samples.length);
  for (let i = 0; i < samples.length; i++) block[i] = Math.max(-32768, Math.min(32767, Math.round(samples[i] * 32767)));
  if (current && (current.nextFrame !== frame || current.count >= CHUNK_FRAMES)) close();
  current ??= { t: wall, rate: ctx.sampleRate, nextFrame: frame, count: 0, parts: [] };
  current.parts.push(block);
  current.count += block.length;
  current.nextFrame = frame + block.length;
}

// Starts recording `track` (one track a page); blocks before the context's clock runs are not kept.
export async function recordTrack(track) {
  const ctx = new AudioContext({ sampleRate: 48_000 });
  await ctx.audioWorklet.addModule(URL.createObjectURL(new Blob([TAP], { type: 'text/javascript' })));
  const source = ctx.createMediaStreamSource(new MediaStream([track]));
  const tap = new AudioWorkletNode(ctx, 'tap');
  tap.port.onmessage = ({ data }) => {
    if (ctx.getOutputTimestamp().performanceTime > 0) take(ctx, data.frame, data.samples);
  };
  source.connect(tap);
  // The tap writes nothing to its output: connected only so that the context keeps pulling it.
  tap.connect(ctx.destination);
  await ctx.resume();
}

function base64(parts) {
  let text = '';
  for (const part of parts) {
    const bytes = new Uint8Array(part.buffer, part.byteOffset, part.byteLength);
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(text);
}

// What was recorded since the last call: [{ t, rate, data: base64 of int16 little-endian }].
export function takeRecording() {
  close();
  const taken = chunks.map((c) => ({ t: c.t, rate: c.rate, data: base64(c.parts) }));
  chunks = [];
  return taken;
}
