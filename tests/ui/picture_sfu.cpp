/*
 * Puts pictures into received video while leaving everything else to FakeSfu. PictureDevice
 * forwards every call to the inner device and only wraps the consumer delivery of receive
 * transports. Each video consumer is replaced by a PictureConsumer that forwards everything to the
 * real consumer except stream(), which returns a stream holding a picture track handed out in turn
 * by PictureSfu. Audio consumers pass through untouched.
 */
#include "picture_sfu.h"

namespace zelvaro::test {

namespace {

class PictureConsumer : public sfu::Consumer {
 public:
  // The new stream keeps the inner stream's identifier, so anything keyed by it still matches, but
  // holds only the picture track.
  PictureConsumer(sfu::ConsumerPtr inner, media::TrackPtr picture)
      : inner_(std::move(inner)),
        stream_(std::make_shared<FakeStream>(inner_->stream()->id(), std::vector<media::TrackPtr>{picture})) {}
  QString id() const override { return inner_->id(); }
  QString producerId() const override { return inner_->producerId(); }
  QString peerId() const override { return inner_->peerId(); }
  media::MediaKind kind() const override { return inner_->kind(); }
  media::StreamPtr stream() const override { return stream_; }
  // Closing reaches only the inner consumer; the picture track is shared and keeps running.
  void close() override { inner_->close(); }
  bool closed() const override { return inner_->closed(); }
  sfu::LinkReport link() const override { return inner_->link(); }

 private:
  sfu::ConsumerPtr inner_;
  media::StreamPtr stream_;
};

class PictureDevice : public sfu::Device {
 public:
  PictureDevice(std::unique_ptr<sfu::Device> inner, PictureSfu& sfu) : inner_(std::move(inner)), sfu_(sfu) {}
  QCoro::Task<> load(QJsonObject capabilities) override { return inner_->load(std::move(capabilities)); }
  bool loaded() const override { return inner_->loaded(); }
  QJsonObject rtpCapabilities() const override { return inner_->rtpCapabilities(); }
  bool canProduce(media::MediaKind kind) const override { return inner_->canProduce(kind); }
  sfu::SendTransportPtr createSendTransport(QJsonObject record, sfu::ProducerDelivery onProducer) override {
    return inner_->createSendTransport(std::move(record), std::move(onProducer));
  }
  sfu::RecvTransportPtr createRecvTransport(QJsonObject record, sfu::ConsumerDelivery onConsumer) override {
    // The SFU client outlives its devices; a late delivery after the device went still finds it.
    return inner_->createRecvTransport(std::move(record), [sfu = &sfu_, onConsumer](sfu::ConsumerPtr consumer) {
      // Only video is wrapped; audio keeps its real stream.
      if (consumer->kind() == media::MediaKind::Video)
        consumer = std::make_shared<PictureConsumer>(consumer, sfu->nextPicture());
      onConsumer(consumer);
    });
  }

 private:
  std::unique_ptr<sfu::Device> inner_;
  PictureSfu& sfu_;
};

}  // namespace

PictureSfu::PictureSfu(std::shared_ptr<FakeSfu> inner, std::vector<media::TrackPtr> pictures)
    : inner_(std::move(inner)), pictures_(std::move(pictures)) {}

std::unique_ptr<sfu::Device> PictureSfu::createDevice() {
  // Every device gets this same client, so the turn order of pictures is shared across all devices
  // and transports.
  return std::make_unique<PictureDevice>(inner_->createDevice(), *this);
}

media::TrackPtr PictureSfu::nextPicture() {
  // With two pictures successive video consumers get 0, 1, 0, 1; with none, null.
  return pictures_.empty() ? nullptr : pictures_[next_++ % pictures_.size()];
}

}  // namespace zelvaro::test
