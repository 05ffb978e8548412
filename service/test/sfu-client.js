// A participant driven by mediasoup-client with its fake handler: the RTP capabilities, DTLS parameters and RTP
// parameters it sends are the ones a real mediasoup-model client would send.
import { FakeMediaStreamTrack } from 'fake-mediastreamtrack';
import { Device } from 'mediasoup-client';
import * as fakeParameters from 'mediasoup-client/fakeParameters';
import { FakeHandler } from 'mediasoup-client/handlers/FakeHandler';
import { connect } from './helpers.js';

// What the desktop client publishes for each source.
const publishing = {
  mic: { kind: 'audio', codecOptions: { opusFec: true, opusDtx: true } },
  cam: {
    kind: 'video',
    encodings: [
      { scaleResolutionDownBy: 4, maxBitrate: 150_000, scalabilityMode: 'L1T3' },
      { scaleResolutionDownBy: 2, maxBitrate: 500_000, scalabilityMode: 'L1T3' },
      { scaleResolutionDownBy: 1, maxBitrate: 1_200_000, scalabilityMode: 'L1T3' },
    ],
    codecOptions: { videoGoogleStartBitrate: 600 },
  },
  screen: { kind: 'video', encodings: [{ maxBitrate: 1_500_000, scalabilityMode: 'L1T3' }] },
};

export class Participant {
  static async join(service, code, who) {
    const participant = new Participant(await connect(service, code, who));
    await participant.setUp();
    return participant;
  }

  constructor(signaling) {
    this.signaling = signaling;
  }

  async setUp() {
    const sig = this.signaling;
    this.device = new Device({ handlerFactory: FakeHandler.createFactory(fakeParameters) });
    await this.device.load({ routerRtpCapabilities: await sig.request('getRouterRtpCapabilities') });
    const [send, recv] = await Promise.all([
      sig.request('createWebRtcTransport', { direction: 'send' }),
      sig.request('createWebRtcTransport', { direction: 'recv' }),
    ]);
    this.transportRecords = { send, recv };
    this.sendTransport = this.device.createSendTransport(send);
    this.recvTransport = this.device.createRecvTransport(recv);
    for (const transport of [this.sendTransport, this.recvTransport]) {
      transport.on('connect', ({ dtlsParameters }, callback, errback) => {
        sig.request('connectWebRtcTransport', { transportId: transport.id, dtlsParameters }).then(() => callback(), errback);
      });
    }
    this.sendTransport.on('produce', ({ kind, rtpParameters, appData }, callback, errback) => {
      sig
        .request('produce', { transportId: this.sendTransport.id, kind, rtpParameters, appData })
        .then(({ id }) => callback({ id }), errback);
    });
    const { codecs } = this.device.rtpCapabilities;
    this.joinReply = await sig.request('join', { rtpCapabilities: { codecs } });
    this.id = this.joinReply.you.id;
  }

  produce(source) {
    const { kind, ...options } = publishing[source];
    return this.sendTransport.produce({ track: new FakeMediaStreamTrack({ kind }), appData: { source }, ...options });
  }

  async consume(producerId, peerId, source) {
    const reply = await this.signaling.request('consume', { transportId: this.recvTransport.id, producerId });
    const consumer = await this.recvTransport.consume({
      id: reply.id,
      producerId: reply.producerId,
      kind: reply.kind,
      rtpParameters: reply.rtpParameters,
      appData: { peerId, source },
    });
    await this.signaling.request('resumeConsumer', { consumerId: reply.id });
    return { reply, consumer };
  }
}
