/*
 * Helpers for end-to-end meeting tests. joinWith assembles a participant from a fake capture
 * source, a metering audio output and the WebRTC client, which may be wrapped. RecvTransportWatch
 * wraps a client so that each device it makes records the receive transport created last. The
 * remaining functions read frame counts from a viewer's received tracks and pick peers, producers
 * and consumers out of the service's inspect JSON, returning an empty object when nothing matches.
 */
#include "participant.h"

#include <QJsonArray>
#include <QTest>

#include "test_support.h"
#include "webrtc_client.h"

namespace zelvaro::test {

using media::MediaKind;

std::unique_ptr<Participant> joinWith(Meeting::PassFetcher fetch, media::gst::WebRtcOptions options,
                                      std::function<std::shared_ptr<sfu::Client>(std::shared_ptr<sfu::Client>)> wrap) {
  auto participant = std::make_unique<Participant>();
  // The meter's sink keeps a pointer to participant->speakers, which stays at one address because
  // the Participant lives on the heap; the capture source's playout goes to that sink.
  participant->capture =
      std::make_shared<media::gst::GstCaptureSource>(std::chrono::seconds(5), participant->speakers.makeSink());
  media::StreamPtr stream = run(participant->capture->openUserMedia(media::CaptureConstraints{}));
  std::shared_ptr<sfu::Client> client = media::gst::makeWebRtcClient(participant->capture->playout(), options);
  // The wrapper, such as a RecvTransportWatch, stands in for the real client in everything the
  // meeting does.
  if (wrap)
    client = wrap(client);
  participant->meeting = std::make_unique<Meeting>(std::move(fetch), stream, true, true, client, participant->capture);
  return participant;
}

std::optional<Person> Participant::person(const QString& name) const {
  // Returns the first person with that name in the meeting's list, or none when nobody has it.
  for (const Person& person : meeting->people())
    if (person.name == name)
      return person;
  return std::nullopt;
}

namespace {

// Passes everything to the real device, noting the receive transport it makes.
struct WatchedDevice : sfu::Device {
  // The slot is shared with the watch that made this device, so recvTransport() sees transports
  // from any of its devices.
  WatchedDevice(std::unique_ptr<sfu::Device> real, std::shared_ptr<std::weak_ptr<sfu::RecvTransport>> last)
      : real(std::move(real)), last(std::move(last)) {}
  QCoro::Task<> load(QJsonObject capabilities) override { return real->load(std::move(capabilities)); }
  bool loaded() const override { return real->loaded(); }
  QJsonObject rtpCapabilities() const override { return real->rtpCapabilities(); }
  bool canProduce(MediaKind kind) const override { return real->canProduce(kind); }
  sfu::SendTransportPtr createSendTransport(QJsonObject record, sfu::ProducerDelivery onProducer) override {
    return real->createSendTransport(std::move(record), std::move(onProducer));
  }
  sfu::RecvTransportPtr createRecvTransport(QJsonObject record, sfu::ConsumerDelivery onConsumer) override {
    sfu::RecvTransportPtr transport = real->createRecvTransport(std::move(record), std::move(onConsumer));
    *last = transport;
    return transport;
  }
  std::unique_ptr<sfu::Device> real;
  std::shared_ptr<std::weak_ptr<sfu::RecvTransport>> last;
};

}  // namespace

std::unique_ptr<sfu::Device> RecvTransportWatch::createDevice() {
  return std::make_unique<WatchedDevice>(real_->createDevice(), last_);
}

std::shared_ptr<media::gst::WebRtcRecvTransport> RecvTransportWatch::recvTransport() const {
  // Null when the transport has expired or is not the GStreamer WebRTC one.
  return std::dynamic_pointer_cast<media::gst::WebRtcRecvTransport>(last_->lock());
}

media::gst::ReceivedTrack* received(const media::StreamPtr& stream) {
  // Null for a missing stream, or when the first video track is not a ReceivedTrack.
  return stream ? dynamic_cast<media::gst::ReceivedTrack*>(stream->firstOf(MediaKind::Video).get()) : nullptr;
}

quint64 decodedFrom(const Participant& viewer, const QString& name, bool screen) {
  const std::optional<Person> person = viewer.person(name);
  media::gst::ReceivedTrack* track = person ? received(screen ? person->screenStream : person->camStream) : nullptr;
  // Gives 0 both before the person is known and when they have no received video.
  return track ? track->decoded() : 0;
}

media::TrackPtr switchCamera(Participant& participant, const QString& deviceId) {
  media::CaptureConstraints camera;
  camera.audio = false;
  camera.videoDeviceId = deviceId;
  const media::StreamPtr opened = run(participant.capture->openUserMedia(camera));
  const media::TrackPtr track = opened->firstOf(media::MediaKind::Video);
  // The new camera track takes the video place in the current local stream, and the meeting then
  // uses that stream.
  run(participant.meeting->useLocalStream(
      media::withTrack(participant.meeting->localStream(), media::MediaKind::Video, track)));
  return track;
}

bool framesFlow(const Participant& viewer, const QString& name, quint64 frames, bool screen) {
  const quint64 start = decodedFrom(viewer, name, screen);
  // The goal is relative to the count at the start: from 120 decoded pictures and 10 frames, it
  // waits until 130 or until kMediaWait runs out.
  if (QTest::qWaitFor([&] { return decodedFrom(viewer, name, screen) >= start + frames; }, kMediaWait))
    return true;
  // What the viewer's side saw, beside the server's view the caller prints: no track, no packets, or packets that
  // never made a picture.
  const std::optional<Person> person = viewer.person(name);
  const media::gst::ReceivedTrack* track =
      person ? received(screen ? person->screenStream : person->camStream) : nullptr;
  qWarning() << "pictures of" << name << "did not flow: person" << person.has_value() << "track" << (track != nullptr)
             << "packets arrived" << (track ? track->arrived() : 0) << "decoded" << (track ? track->decoded() : 0)
             << "from" << start;
  return false;
}

QJsonObject peerNamed(const QJsonObject& seen, const QString& name) {
  // The first match wins, here and in the two lookups below.
  for (const QJsonValue& peer : seen.value(QLatin1StringView("peers")).toArray())
    if (peer.toObject().value(QLatin1StringView("name")).toString() == name)
      return peer.toObject();
  return {};
}

QJsonObject producerOf(const QJsonObject& peer, const QString& source) {
  for (const QJsonValue& producer : peer.value(QLatin1StringView("producers")).toArray())
    if (producer.toObject().value(QLatin1StringView("source")).toString() == source)
      return producer.toObject();
  return {};
}

QJsonObject consumerNamed(const QJsonObject& peer, const QString& id) {
  for (const QJsonValue& consumer : peer.value(QLatin1StringView("consumers")).toArray())
    if (consumer.toObject().value(QLatin1StringView("id")).toString() == id)
      return consumer.toObject();
  return {};
}

// Sums over video consumers only: one with 3 requests and another with 1 give 4, and a consumer
// without the field adds 0.
int keyFrameRequestsOf(const QJsonObject& peer) {
  int requests = 0;
  for (const QJsonValue& consumer : peer.value(QLatin1StringView("consumers")).toArray())
    if (consumer.toObject().value(QLatin1StringView("kind")).toString() == QLatin1StringView("video"))
      requests += consumer.toObject().value(QLatin1StringView("keyFrameRequests")).toInt();
  return requests;
}

}  // namespace zelvaro::test
