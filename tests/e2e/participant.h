#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "audio_meter.h"
#include "gst_capture_source.h"
#include "meeting.h"
#include "received_track.h"
#include "webrtc_client.h"
#include "webrtc_recv_transport.h"

namespace zelvaro::test {

// How long media may take to show up on the other side.
inline constexpr int kMediaWait = 20000;

// One person in the meeting: their devices, their client and their view of the meeting.
struct Participant {
  AudioMeter speakers;
  std::shared_ptr<media::gst::GstCaptureSource> capture;
  std::unique_ptr<Meeting> meeting;

  std::optional<Person> person(const QString& name) const;
};

// Opens the fake camera and microphone, makes a meeting with the real client over them, and starts it.
std::unique_ptr<Participant> joinWith(
    Meeting::PassFetcher fetch, media::gst::WebRtcOptions options = {},
    std::function<std::shared_ptr<sfu::Client>(std::shared_ptr<sfu::Client>)> wrap = {});

// The real client, keeping an eye on the receive transport its devices made last, so a test can look into it.
class RecvTransportWatch : public sfu::Client {
 public:
  explicit RecvTransportWatch(std::shared_ptr<sfu::Client> real) : real_(std::move(real)) {}
  std::unique_ptr<sfu::Device> createDevice() override;
  // Null once that transport is gone.
  std::shared_ptr<media::gst::WebRtcRecvTransport> recvTransport() const;

 private:
  std::shared_ptr<sfu::Client> real_;
  std::shared_ptr<std::weak_ptr<sfu::RecvTransport>> last_ = std::make_shared<std::weak_ptr<sfu::RecvTransport>>();
};

media::gst::ReceivedTrack* received(const media::StreamPtr& stream);
// Video pictures `viewer` decoded of `name`'s camera (or screen) so far.
quint64 decodedFrom(const Participant& viewer, const QString& name, bool screen = false);
// Frames keep arriving: the count grows by `frames` within the wait.
bool framesFlow(const Participant& viewer, const QString& name, quint64 frames = 10, bool screen = false);
// Opens the camera of that name and sends it under the running camera producer, as a choice in the device sheet
// does; returns the new track.
media::TrackPtr switchCamera(Participant& participant, const QString& deviceId);

// Parts of the service's inspect view.
QJsonObject peerNamed(const QJsonObject& seen, const QString& name);
QJsonObject producerOf(const QJsonObject& peer, const QString& source);
// The consumer of that id among the peer's, or an empty object.
QJsonObject consumerNamed(const QJsonObject& peer, const QString& id);
// Keyframe requests a peer's video consumers sent to the server.
int keyFrameRequestsOf(const QJsonObject& peer);

}  // namespace zelvaro::test
