// One meeting participant in the browser, doing what the desktop client does on joining: REST join pass, WebSocket
// signaling, device load, two transports, join, produce mic and camera (three simulcast layers), consume every
// producer. The harness drives it through window.bench and reads window.bench.state.
import { Device } from 'mediasoup-client';
import { takeFlashes, watchFlashes } from './flashes.js';
import { recordTrack, takeRecording } from './recorder.js';

const REQUEST_TIMEOUT_MS = 10_000;

// Same settings as the desktop client's own producers.
const MIC_CODEC_OPTIONS = { opusFec: true, opusDtx: true };
const CAM_ENCODINGS = [
  { scaleResolutionDownBy: 4, maxBitrate: 150_000, scalabilityMode: 'L1T3' },
  { scaleResolutionDownBy: 2, maxBitrate: 500_000, scalabilityMode: 'L1T3' },
  { scaleResolutionDownBy: 1, maxBitrate: 1_200_000, scalabilityMode: 'L1T3' },
];
const CAM_CODEC_OPTIONS = { videoGoogleStartBitrate: 600 };

const state = {
  phase: 'idle', // idle → media → joining → joined → running, or failed
  error: null,
  joinedMs: null, // from the start of the join (before the REST pass) to the `join` reply
  firstFrameMs: null, // from the start of the join to the first decoded remote video frame
  firstFrameBy: null, // 'requestVideoFrameCallback' or 'framesDecoded'
  publishedMs: null, // camera producer delivered
  peerId: null,
  remoteVideoProducers: 0, // remote camera producers known
  remoteVideoDecoding: 0, // of those, how many have decoded a frame
  consumeFailures: 0,
  sendConnection: 'new', // the transports' connection states
  recvConnection: 'new',
  iceRestarts: 0,
  iceRestartError: null, // the latest failed restart
};

let signaling = null;
let sendTransport = null;
let recvTransport = null;
let localStream = null;
let t0 = 0;
const consumers = new Map();
// Senders only send: decoding each other's video would load the machine the measured client runs on.
let receiving = true;
// A participant that only watches (bench/net's judge) sends nothing and skips the peers it is told to.
let sending = true;
let skippedPeers = new Set();
// bench/net records what one participant hears ('remote': the first remote audio) or says ('local'), and notes
// the flashes of the first remote camera or its own; null for none.
let recording = null;
let flashWatch = null;
// The microphone as the file plays it, without the browser's voice processing (bench/net's sender: a steady tone
// that noise suppression would take for noise).
let rawAudio = false;
const wanted = (peerId) => receiving && !skippedPeers.has(peerId);
const decodedConsumers = new Set();

const since = () => Math.round((performance.now() - t0) * 10) / 10;

function fail(error) {
  if (state.phase === 'failed') return;
  state.phase = 'failed';
  state.error = String(error?.message ?? error);
  console.error('bench participant failed:', error);
}

// Minimal signaling channel: requests matched to replies by id, notifications to one handler.
function openSignaling(url, onNotification) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(url);
    let nextId = 1;
    const pending = new Map();
    const timer = setTimeout(() => reject(new Error("Couldn't reach the meeting server.")), REQUEST_TIMEOUT_MS);
    ws.onerror = () => reject(new Error("Couldn't reach the meeting server."));
    ws.onopen = () => {
      clearTimeout(timer);
      resolve({
        request(method, data = null) {
          if (ws.readyState !== WebSocket.OPEN) return Promise.reject(new Error('disconnected'));
          const id = nextId++;
          return new Promise((res, rej) => {
            const t = setTimeout(() => {
              pending.delete(id);
              rej(new Error(`${method} timed out`));
            }, REQUEST_TIMEOUT_MS);
            pending.set(id, { res, rej, t });
            ws.send(JSON.stringify({ id, method, data }));
          });
        },
        close() {
          ws.close();
        },
      });
    };
    ws.onmessage = (event) => {
      let msg;
      try {
        msg = JSON.parse(event.data);
      } catch {
        return;
      }
      if (!msg || typeof msg !== 'object') return;
      if (msg.notification === true) {
        if (typeof msg.method === 'string') onNotification(msg.method, msg.data ?? null);
        return;
      }
      const slot = pending.get(msg.id);
      if (!slot) return;
      pending.delete(msg.id);
      clearTimeout(slot.t);
      if (msg.ok === true) slot.res(msg.data ?? null);
      else slot.rej(new Error(msg.error ?? 'request failed'));
    };
    ws.onclose = () => {
      for (const slot of pending.values()) {
        clearTimeout(slot.t);
        slot.rej(new Error('disconnected'));
      }
      pending.clear();
      if (state.phase !== 'idle' && state.phase !== 'left') fail(new Error('signaling closed'));
    };
  });
}

async function postJson(url, body) {
  const res = await fetch(url, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(body),
  });
  const json = await res.json().catch(() => null);
  if (!res.ok) throw new Error(`REST ${res.status}: ${JSON.stringify(json)}`);
  return json;
}

function markDecoded(consumerId, by) {
  if (decodedConsumers.has(consumerId)) return;
  decodedConsumers.add(consumerId);
  state.remoteVideoDecoding = decodedConsumers.size;
  if (state.firstFrameMs === null) {
    state.firstFrameMs = since();
    state.firstFrameBy = by;
  }
}

// The first decoded frame is taken from whichever signal comes first: the video element's frame callback or the
// receiver's framesDecoded counter (polled, so it is late by at most one poll period).
function watchFirstFrame(consumer) {
  const video = document.createElement('video');
  video.muted = true;
  video.playsInline = true;
  video.autoplay = true;
  video.width = 320;
  video.height = 180;
  video.srcObject = new MediaStream([consumer.track]);
  document.getElementById('remotes').appendChild(video);
  video.play().catch(() => {});
  if (flashWatch === 'remote') {
    flashWatch = 'started';
    watchFlashes(video);
  }
  if ('requestVideoFrameCallback' in video) {
    video.requestVideoFrameCallback(() => markDecoded(consumer.id, 'requestVideoFrameCallback'));
  }
  const poll = async () => {
    if (decodedConsumers.has(consumer.id) || consumer.closed) return;
    try {
      const stats = await consumer.rtpReceiver.getStats();
      for (const s of stats.values()) {
        if (s.type === 'inbound-rtp' && s.kind === 'video' && s.framesDecoded > 0) {
          markDecoded(consumer.id, 'framesDecoded');
          return;
        }
      }
    } catch {
      // the receiver may not exist for a moment; the next poll tries again
    }
    setTimeout(poll, 5);
  };
  poll();
}

function playAudio(consumer) {
  const audio = document.createElement('audio');
  audio.autoplay = true;
  audio.srcObject = new MediaStream([consumer.track]);
  document.getElementById('remotes').appendChild(audio);
  audio.play().catch(() => {});
  if (recording === 'remote') {
    recording = 'started';
    recordTrack(consumer.track).catch((e) => console.warn('recording failed', e));
  }
}

async function waitReady(transport) {
  // The desktop client waits until the transport can report statistics, at most 50 tries 100 ms apart.
  for (let i = 0; i < 50; i++) {
    try {
      await transport.getStats();
      return;
    } catch {
      await new Promise((r) => setTimeout(r, 100));
    }
  }
}

async function consume(producerId, peerId, source) {
  if (!recvTransport) throw new Error('no receive transport');
  await waitReady(recvTransport);
  const reply = await signaling.request('consume', { transportId: recvTransport.id, producerId });
  const consumer = await recvTransport.consume({
    id: reply.id,
    producerId: reply.producerId,
    kind: reply.kind,
    rtpParameters: reply.rtpParameters,
    appData: { peerId, source },
  });
  consumers.set(consumer.id, consumer);
  if (consumer.kind === 'video') {
    if (source === 'cam') state.remoteVideoProducers++;
    watchFirstFrame(consumer);
  } else {
    playAudio(consumer);
  }
  await signaling.request('resumeConsumer', { consumerId: consumer.id });
}

function startConsume(producerId, peerId, source) {
  consume(producerId, peerId, source ?? 'cam').catch((e) => {
    state.consumeFailures++;
    console.warn('consume failed', e);
  });
}

function onNotification(method, data) {
  if (method === 'newProducer') {
    if (wanted(data.peerId)) startConsume(data.producerId, data.peerId, data.source);
  }
  else if (method === 'consumerClosed') {
    const consumer = consumers.get(data.consumerId);
    if (consumer) {
      consumer.close();
      consumers.delete(data.consumerId);
    }
  }
}

async function openLocalMedia({ width, height, frameRate }) {
  const audio = rawAudio ? { echoCancellation: false, noiseSuppression: false, autoGainControl: false } : true;
  localStream = await navigator.mediaDevices.getUserMedia({
    audio,
    video: { width: { exact: width }, height: { exact: height }, frameRate: { ideal: frameRate } },
  });
  const video = document.getElementById('local');
  video.srcObject = localStream;
  video.play().catch(() => {});
  if (flashWatch === 'local') {
    flashWatch = 'started';
    watchFlashes(video);
  }
  if (recording === 'local' && localStream.getAudioTracks()[0]) {
    recording = 'started';
    await recordTrack(localStream.getAudioTracks()[0]);
  }
}

// As the desktop client does: each turn to "disconnected" or "failed" restarts ICE with new server credentials;
// failures are ignored (the next turn tries again).
function watchConnection(transport, field) {
  transport.on('connectionstatechange', (connection) => {
    state[field] = connection;
    if (connection !== 'disconnected' && connection !== 'failed') return;
    state.iceRestarts++;
    signaling
      .request('restartIce', { transportId: transport.id })
      .then(({ iceParameters }) => transport.restartIce({ iceParameters }))
      .catch((e) => {
        state.iceRestartError = `${field}: ${e.message ?? e}`;
      });
  });
}

function connectHandler(transport) {
  transport.on('connect', ({ dtlsParameters }, callback, errback) => {
    signaling
      .request('connectWebRtcTransport', { transportId: transport.id, dtlsParameters })
      .then(() => callback(), errback);
  });
}

async function join({ server, code, name }) {
  t0 = performance.now();
  state.phase = 'joining';
  const pass = await postJson(`${server}/api/meetings/${code}/join`, { name, passcode: null, hostKey: null });
  const url = `${pass.mediaUrl}/ws?${new URLSearchParams({ token: pass.token })}`;
  signaling = await openSignaling(url, onNotification);

  const device = new Device();
  const routerRtpCapabilities = await signaling.request('getRouterRtpCapabilities');
  await device.load({ routerRtpCapabilities });

  const [sendInfo, recvInfo] = await Promise.all([
    signaling.request('createWebRtcTransport', { direction: 'send' }),
    signaling.request('createWebRtcTransport', { direction: 'recv' }),
  ]);
  sendTransport = device.createSendTransport({ ...sendInfo, iceServers: [] });
  recvTransport = device.createRecvTransport({ ...recvInfo, iceServers: [] });
  connectHandler(sendTransport);
  connectHandler(recvTransport);
  watchConnection(sendTransport, 'sendConnection');
  watchConnection(recvTransport, 'recvConnection');
  sendTransport.on('produce', ({ kind, rtpParameters, appData }, callback, errback) => {
    signaling
      .request('produce', { transportId: sendTransport.id, kind, rtpParameters, appData })
      .then((reply) => callback({ id: reply.id }), errback);
  });

  // The desktop client sends only the codecs of its capabilities.
  const reply = await signaling.request('join', { rtpCapabilities: { codecs: device.rtpCapabilities.codecs } });
  state.joinedMs = since();
  state.peerId = reply.you.id;
  state.phase = 'joined';

  const publishing = sending ? publishLocal() : Promise.resolve();
  const consumes = [];
  for (const peer of reply.peers.filter((p) => wanted(p.id))) {
    for (const producer of peer.producers ?? []) {
      consumes.push(
        consume(producer.id, peer.id, producer.source ?? 'cam').catch((e) => {
          state.consumeFailures++;
          console.warn('consume failed', e);
        }),
      );
    }
  }
  await Promise.all(consumes);
  await publishing;
  state.phase = 'running';
}

async function publishLocal() {
  await waitReady(sendTransport);
  const audio = localStream.getAudioTracks()[0];
  if (audio) {
    await sendTransport.produce({ track: audio, codecOptions: MIC_CODEC_OPTIONS, appData: { source: 'mic' } });
  }
  const video = localStream.getVideoTracks()[0];
  if (video) {
    await sendTransport.produce({
      track: video,
      encodings: CAM_ENCODINGS,
      codecOptions: CAM_CODEC_OPTIONS,
      appData: { source: 'cam' },
    });
    state.publishedMs = since();
  }
}

// What the sender and receiver sides actually carry, to tell whether the browser adapted its layers.
async function mediaReport() {
  const report = { sent: [], received: [], sendBweKbps: null };
  if (sendTransport) {
    for (const s of (await sendTransport.getStats()).values()) {
      if (s.type === 'candidate-pair' && s.nominated && s.availableOutgoingBitrate !== undefined) {
        report.sendBweKbps = Math.round(s.availableOutgoingBitrate / 1000);
      }
      if (s.type === 'outbound-rtp' && s.kind === 'video') {
        report.sent.push({
          rid: s.rid ?? null,
          width: s.frameWidth ?? null,
          height: s.frameHeight ?? null,
          fps: s.framesPerSecond ?? null,
          bytesSent: s.bytesSent,
          qualityLimitationReason: s.qualityLimitationReason ?? null,
          encoderImplementation: s.encoderImplementation ?? null,
        });
      }
    }
  }
  if (recvTransport) {
    for (const s of (await recvTransport.getStats()).values()) {
      if (s.type === 'inbound-rtp' && s.kind === 'video') {
        report.received.push({
          width: s.frameWidth ?? null,
          height: s.frameHeight ?? null,
          fps: s.framesPerSecond ?? null,
          framesDecoded: s.framesDecoded ?? 0,
          bytesReceived: s.bytesReceived,
          decoderImplementation: s.decoderImplementation ?? null,
        });
      }
    }
  }
  return report;
}

// The counters of every inbound-rtp stream of the open consumers, cumulative, stamped with the wall clock: the
// harness takes differences between two readings.
const INBOUND_FIELDS = [
  'packetsReceived', 'packetsLost', 'bytesReceived', 'jitter', 'jitterBufferDelay', 'jitterBufferTargetDelay',
  'jitterBufferMinimumDelay', 'jitterBufferEmittedCount', 'framesDecoded', 'framesReceived', 'framesDropped',
  'framesPerSecond', 'frameWidth', 'frameHeight', 'keyFramesDecoded', 'freezeCount', 'totalFreezesDuration',
  'pauseCount', 'totalPausesDuration', 'nackCount', 'pliCount', 'firCount', 'totalSamplesReceived',
  'concealedSamples', 'silentConcealedSamples', 'concealmentEvents', 'insertedSamplesForDeceleration',
  'removedSamplesForAcceleration', 'fecPacketsReceived', 'totalAudioEnergy', 'qpSum',
];

async function receiverStats() {
  const streams = [];
  for (const consumer of consumers.values()) {
    if (consumer.closed) continue;
    let stats;
    try {
      stats = await consumer.getStats();
    } catch {
      continue; // closed meanwhile
    }
    for (const s of stats.values()) {
      if (s.type !== 'inbound-rtp') continue;
      const stream = { consumerId: consumer.id, peerId: consumer.appData.peerId, source: consumer.appData.source, kind: s.kind };
      for (const field of INBOUND_FIELDS) if (s[field] !== undefined) stream[field] = s[field];
      streams.push(stream);
    }
  }
  return { t: Date.now(), streams };
}

window.bench = {
  state,
  // Opens the fake camera and microphone first (as the desktop client's pre-join screen does), then joins; the join
  // clock starts after the devices are open. `send: false` joins without devices and publishes nothing;
  // `skipPeers` lists peer ids whose producers are not consumed; `record` is 'remote' or 'local' (takeRecording,
  // takeFlashes);
  // `raw` opens the microphone without voice processing.
  async start({
    server, code, name, width = 1280, height = 720, frameRate = 24, receive = true, send = true, skipPeers = [],
    record = null, raw = false,
  }) {
    recording = record;
    flashWatch = record;
    rawAudio = raw;
    receiving = receive;
    sending = send;
    skippedPeers = new Set(skipPeers);
    try {
      state.phase = 'media';
      if (sending) await openLocalMedia({ width, height, frameRate });
      await join({ server, code, name });
    } catch (e) {
      fail(e);
    }
    return state;
  },
  mediaReport,
  receiverStats,
  takeRecording,
  takeFlashes,
  leave() {
    state.phase = 'left';
    signaling?.close();
    sendTransport?.close();
    recvTransport?.close();
    for (const track of localStream?.getTracks() ?? []) track.stop();
  },
};
