#pragma once

#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "gst_ptr.h"
#include "sfu.h"
#include "transport_record.h"
#include "webrtc_client.h"

namespace zelvaro::media::gst {

struct SessionDescriptionDeleter {
  void operator()(GstWebRTCSessionDescription* description) const { gst_webrtc_session_description_free(description); }
};
using SessionDescriptionPtr = std::unique_ptr<GstWebRTCSessionDescription, SessionDescriptionDeleter>;

// One webrtcbin in a pipeline of its own, facing one server transport: the negotiation steps as coroutines, the ICE
// agent set up for an ICE-lite server (authenticated keep-alives, loopback when the server is local), the connection
// state checked against the server's DTLS fingerprints and lost keep-alive answers, statistics and ICE restarts.
// Lives on the UI thread; callbacks from GStreamer threads reach it queued.
class WebRtcSession : public QObject {
  Q_OBJECT

 public:
  WebRtcSession(const char* name, TransportRecord record, const WebRtcOptions& options);
  ~WebRtcSession() override;

  GstElement* pipeline() const { return pipeline_.get(); }
  GstElement* webrtc() const { return webrtc_; }
  const TransportRecord& record() const { return record_; }
  // The rtpbin inside webrtcbin, where RTP sessions and jitter buffers live.
  GstElement* rtpbin() const { return rtpbin_.get(); }

  QCoro::Task<SessionDescriptionPtr> createOffer();
  QCoro::Task<SessionDescriptionPtr> createAnswer();
  QCoro::Task<> setLocal(SessionDescriptionPtr description);
  QCoro::Task<> setRemote(GstWebRTCSDPType type, const QString& sdp);

  QCoro::Task<QJsonValue> stats();
  QCoro::Task<> restartIce(QJsonObject iceParameters);
  // Stops every streaming thread at once, keeping the elements, so parts can be taken out without waiting on each
  // other; close() follows.
  void halt();
  void close();
  bool closed() const { return !pipeline_; }

  // Sessions whose pipeline still exists, in this process.
  static int live();

  std::function<void(sfu::ConnectionState)> onStateChange = [](sfu::ConnectionState) {};
  // Whether the server owes this transport packets (it has a consumer or producer left); silence counts only then.
  std::function<bool()> streamsOwed = [] { return true; };

 private:
  // Drops every packet to and from the network from now on, without stopping the pipeline.
  void cutNetwork();
  QCoro::Task<std::shared_ptr<GstStructure>> ask(const char* action, gpointer argument);
  QCoro::Task<SessionDescriptionPtr> describe(const char* action, const char* field);
  void configureIce();
  void updateState();
  bool fingerprintMatches() const;
  void report(sfu::ConnectionState state);
  guint iceStream() const;
  void watchArrivals();
  void checkSilence();

  TransportRecord record_;
  GstPtr<GstElement> pipeline_;
  GstElement* webrtc_ = nullptr;
  GstPtr<GstElement> rtpbin_;
  gpointer agent_ = nullptr;  // the NiceAgent inside webrtcbin, referenced
  gulong agentHandler_ = 0;
  bool iceFailed_ = false;
  bool dtlsRejected_ = false;
  bool silent_ = false;
  std::chrono::milliseconds silenceLimit_;
  std::shared_ptr<std::atomic<qint64>> lastArrival_ = std::make_shared<std::atomic<qint64>>(0);  // steady ms
  std::vector<GstPad*> watched_;                                                                 // referenced
  QTimer silenceTimer_;
  sfu::ConnectionState reported_ = sfu::ConnectionState::New;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Runs `work` on the UI thread; safe from any thread.
void postToUi(std::function<void()> work);

// Milliseconds of the steady clock.
qint64 steadyMs();

// Calls `visit` for every element inside `bin` (at any depth) that `factory` made.
void forEachElementMadeBy(GstElement* bin, const char* factory, const std::function<void(GstElement*)>& visit);

}  // namespace zelvaro::media::gst
