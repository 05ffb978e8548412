// Who is speaking: mediasoup's active-speaker observer picks the dominant speaker, and an audio-level observer
// notices silence, during which nobody is the active speaker.
export class SpeakerTracker {
  constructor(onChange) {
    this.onChange = onChange;
    this.dominant = null;
    this.silent = true;
    this.current = null;
    this.observers = [];
  }

  async attach(router) {
    const active = await router.createActiveSpeakerObserver({ interval: 300 });
    const levels = await router.createAudioLevelObserver({ maxEntries: 1, threshold: -70, interval: 800 });
    active.on('dominantspeaker', ({ producer }) => {
      this.dominant = producer.appData.peerId;
      this.update();
    });
    levels.on('volumes', () => {
      this.silent = false;
      this.update();
    });
    levels.on('silence', () => {
      this.silent = true;
      this.update();
    });
    this.observers = [active, levels];
  }

  // Observers drop closed producers by themselves.
  async addProducer(producer) {
    await Promise.all(this.observers.map((o) => o.addProducer({ producerId: producer.id }).catch(() => {})));
  }

  peerLeft(peerId) {
    if (this.dominant !== peerId) return;
    this.dominant = null;
    this.update();
  }

  update() {
    const speaker = this.silent ? null : this.dominant;
    if (speaker === this.current) return;
    this.current = speaker;
    this.onChange(speaker);
  }
}
