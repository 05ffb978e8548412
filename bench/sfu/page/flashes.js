// Notes when a video element shows a flash in its top-left corner (bench/net's sender picture: an eighth of each
// side, black, white from the half of every second), for bench/net's lip-sync figures: the wall-clock time at which
// the first bright frame is expected on screen (requestVideoFrameCallback's expectedDisplayTime).
const BRIGHT_ABOVE = 128; // the corner's mean luma between black (16) and white (235)

let flashes = [];

export function watchFlashes(video) {
  if (!('requestVideoFrameCallback' in video)) return;
  const canvas = document.createElement('canvas');
  canvas.width = 8;
  canvas.height = 8;
  const g = canvas.getContext('2d', { willReadFrequently: true });
  let bright = true; // the first flash counts only after a dark frame
  const onFrame = (_now, meta) => {
    if (video.videoWidth > 0) {
      g.drawImage(video, 0, 0, video.videoWidth / 8, video.videoHeight / 8, 0, 0, 8, 8);
      const px = g.getImageData(0, 0, 8, 8).data;
      let sum = 0;
      for (let i = 0; i < px.length; i += 4) sum += 0.299 * px[i] + 0.587 * px[i + 1] + 0.114 * px[i + 2];
      const now = sum / (px.length / 4) > BRIGHT_ABOVE;
      if (now && !bright) flashes.push(performance.timeOrigin + meta.expectedDisplayTime);
      bright = now;
    }
    video.requestVideoFrameCallback(onFrame);
  };
  video.requestVideoFrameCallback(onFrame);
}

// The flashes seen since the last call (wall-clock ms).
export function takeFlashes() {
  const taken = flashes;
  flashes = [];
  return taken;
}
