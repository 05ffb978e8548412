#include "webrtc_session.h"

#include <nice/agent.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "bus_drop.h"
#include "media_error.h"
#include "media_log.h"
#include "one_shot.h"

namespace zelvaro::media::gst {

namespace {

std::atomic<int> liveSessions = 0;

// Long enough for the first certificate on a slow machine; the engine answers in milliseconds otherwise.
constexpr std::chrono::seconds kEngineLimit{10};

// What a GStreamer thread hands to the session: reached only through the UI thread, and only while it lives.
struct Handle {
  WebRtcSession* session;
  std::weak_ptr<bool> alive;

  void post(std::function<void(WebRtcSession*)> work) const {
    postToUi([session = session, alive = alive, work = std::move(work)] {
      if (alive.lock())
        work(session);
    });
  }
};

Handle* handle(WebRtcSession* session, const std::shared_ptr<bool>& alive) {
  return new Handle{session, alive};
}

void freeHandle(gpointer data, GClosure*) {
  delete static_cast<Handle*>(data);
}

QJsonValue toJson(const GValue* value);

QJsonObject toJson(const GstStructure* structure) {
  QJsonObject object;
  gst_structure_foreach(
      structure,
      [](GQuark field, const GValue* value, gpointer data) -> gboolean {
        static_cast<QJsonObject*>(data)->insert(QString::fromUtf8(g_quark_to_string(field)), toJson(value));
        return TRUE;
      },
      &object);
  return object;
}

QJsonValue toJson(const GValue* value) {
  if (G_VALUE_HOLDS(value, GST_TYPE_STRUCTURE))
    return toJson(gst_value_get_structure(value));
  switch (G_TYPE_FUNDAMENTAL(G_VALUE_TYPE(value))) {
    case G_TYPE_BOOLEAN:
      return bool(g_value_get_boolean(value));
    case G_TYPE_INT:
      return g_value_get_int(value);
    case G_TYPE_UINT:
      return qint64(g_value_get_uint(value));
    case G_TYPE_INT64:
      return qint64(g_value_get_int64(value));
    case G_TYPE_UINT64:
      return double(g_value_get_uint64(value));
    case G_TYPE_DOUBLE:
      return g_value_get_double(value);
    case G_TYPE_STRING:
      return QString::fromUtf8(g_value_get_string(value));
    default: {
      gchar* text = gst_value_serialize(value);
      const QString serialized = QString::fromUtf8(text ? text : "");
      g_free(text);
      return serialized;
    }
  }
}

// "AB:CD:…" of the DER inside a PEM certificate.
QString fingerprintOf(const QString& pem, QCryptographicHash::Algorithm algorithm) {
  QString body = pem;
  body.remove(QStringLiteral("-----BEGIN CERTIFICATE-----"));
  body.remove(QStringLiteral("-----END CERTIFICATE-----"));
  const QByteArray der = QByteArray::fromBase64(body.simplified().remove(u' ').toLatin1());
  return QString::fromLatin1(QCryptographicHash::hash(der, algorithm).toHex(':').toUpper());
}

std::optional<QCryptographicHash::Algorithm> hashNamed(const QString& name) {
  if (name == QLatin1StringView("sha-1"))
    return QCryptographicHash::Sha1;
  if (name == QLatin1StringView("sha-224"))
    return QCryptographicHash::Sha224;
  if (name == QLatin1StringView("sha-256"))
    return QCryptographicHash::Sha256;
  if (name == QLatin1StringView("sha-384"))
    return QCryptographicHash::Sha384;
  if (name == QLatin1StringView("sha-512"))
    return QCryptographicHash::Sha512;
  return std::nullopt;
}

sfu::ConnectionState fromPeerState(GstWebRTCPeerConnectionState state) {
  switch (state) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_NEW:
      return sfu::ConnectionState::New;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING:
      return sfu::ConnectionState::Connecting;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED:
      return sfu::ConnectionState::Connected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED:
      return sfu::ConnectionState::Disconnected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED:
      return sfu::ConnectionState::Failed;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED:
      return sfu::ConnectionState::Closed;
  }
  return sfu::ConnectionState::New;
}

}  // namespace

void postToUi(std::function<void()> work) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

qint64 steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void forEachElementMadeBy(GstElement* bin, const char* factory, const std::function<void(GstElement*)>& visit) {
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(bin));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    auto* element = GST_ELEMENT(g_value_get_object(&item));
    GstElementFactory* made = gst_element_get_factory(element);
    if (made && g_strcmp0(GST_OBJECT_NAME(made), factory) == 0)
      visit(element);
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
}

WebRtcSession::WebRtcSession(const char* name, TransportRecord record, const WebRtcOptions& options)
    : record_(std::move(record)), silenceLimit_(options.silenceLimit) {
  ensureGStreamer();
  pipeline_.reset(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(name))));
  dropBusMessages(pipeline_.get());
  webrtc_ = gst_element_factory_make("webrtcbin", "webrtc");
  if (!webrtc_)
    throw MediaError(QStringLiteral("The media engine is incomplete: webrtcbin is missing."));
  // Only the server's own candidates are used: no STUN or TURN server.
  g_object_set(webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency",
               guint(options.jitterLatency.count()), nullptr);
  gst_bin_add(GST_BIN(pipeline_.get()), webrtc_);
  rtpbin_.reset(gst_bin_get_by_name(GST_BIN(webrtc_), "rtpbin"));
  configureIce();
  g_signal_connect_data(webrtc_, "notify::connection-state", G_CALLBACK(+[](GstElement*, GParamSpec*, gpointer data) {
                          static_cast<Handle*>(data)->post([](WebRtcSession* self) { self->updateState(); });
                        }),
                        handle(this, alive_), freeHandle, GConnectFlags(0));
  ++liveSessions;
  silenceTimer_.setInterval(std::chrono::seconds(1));
  connect(&silenceTimer_, &QTimer::timeout, this, &WebRtcSession::checkSilence);
  if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    close();
    throw MediaError(QStringLiteral("The media engine could not start a connection."));
  }
}

int WebRtcSession::live() {
  return liveSessions;
}

WebRtcSession::~WebRtcSession() {
  close();
}

void WebRtcSession::configureIce() {
  GstWebRTCICE* ice = nullptr;
  g_object_get(webrtc_, "ice-agent", &ice, nullptr);
  if (!ice)
    return;
  NiceAgent* agent = nullptr;
  g_object_get(ice, "agent", &agent, nullptr);
  gst_object_unref(ice);
  if (!agent)
    return;
  agent_ = agent;
  // Authenticated keep-alives: the server drops a transport after ~30 s of unanswered binding indications, and an
  // unanswered keep-alive is how a transport the server has dropped shows up here.
  g_object_set(agent, "keepalive-conncheck", TRUE, nullptr);
  // The server is ICE-lite with a handful of candidates: checks paced at the shortest interval allowed (5 ms rather
  // than libnice's 20) reach a nominated pair sooner, and so the first picture.
  g_object_set(agent, "stun-pacing-timer", 5u, nullptr);
  if (loopbackOnly(record_)) {
    // libnice leaves loopback out unless told; with an address given it uses only that one.
    NiceAddress address;
    nice_address_init(&address);
    nice_address_set_from_string(&address, "127.0.0.1");
    nice_agent_add_local_address(agent, &address);
  }
  agentHandler_ = g_signal_connect_data(
      agent, "component-state-changed", G_CALLBACK(+[](NiceAgent*, guint, guint, guint state, gpointer data) {
        const bool failed = state == NICE_COMPONENT_STATE_FAILED;
        const bool ready = state == NICE_COMPONENT_STATE_READY || state == NICE_COMPONENT_STATE_CONNECTED;
        if (failed || ready)
          static_cast<Handle*>(data)->post([failed](WebRtcSession* self) {
            self->iceFailed_ = failed;
            self->updateState();
          });
      }),
      handle(this, alive_), freeHandle, GConnectFlags(0));
}

void WebRtcSession::cutNetwork() {
  // Nothing more goes to or comes from a peer that is not the server: every packet between webrtcbin and the ICE
  // agent is dropped from now on. No change of state here: webrtcbin may be applying a description in its own
  // thread, and a state change beside it deadlocks (GStreamer 1.22); close() stops the pipeline later.
  const auto dropAll = [](GstElement* element, const char* padName) {
    GstPad* pad = gst_element_get_static_pad(element, padName);
    if (!pad)
      return;
    gst_pad_add_probe(
        pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_DROP; }, nullptr, nullptr);
    gst_object_unref(pad);
  };
  forEachElementMadeBy(webrtc_, "nicesrc", [&](GstElement* source) { dropAll(source, "src"); });
  forEachElementMadeBy(webrtc_, "nicesink", [&](GstElement* sink) { dropAll(sink, "sink"); });
}

void WebRtcSession::halt() {
  if (pipeline_)
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
}

void WebRtcSession::close() {
  if (!pipeline_)
    return;
  *alive_ = false;
  alive_ = std::make_shared<bool>(true);
  silenceTimer_.stop();
  // NULL joins every streaming thread, so no callback reaches this object afterwards.
  gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
  if (agent_) {
    g_signal_handler_disconnect(agent_, agentHandler_);
    g_object_unref(agent_);
  }
  agent_ = nullptr;
  for (GstPad* pad : std::exchange(watched_, {}))
    gst_object_unref(pad);
  rtpbin_.reset();
  pipeline_.reset();
  webrtc_ = nullptr;
  --liveSessions;
  report(sfu::ConnectionState::Closed);
}

void WebRtcSession::updateState() {
  if (closed())
    return;
  GstWebRTCPeerConnectionState peer = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
  g_object_get(webrtc_, "connection-state", &peer, nullptr);
  sfu::ConnectionState state = fromPeerState(peer);
  if (state == sfu::ConnectionState::Connected && !dtlsRejected_ && !fingerprintMatches()) {
    qCWarning(lcMedia) << objectName() << "the server's DTLS certificate does not match its fingerprints";
    dtlsRejected_ = true;
    cutNetwork();
  }
  if (state == sfu::ConnectionState::Connected && !dtlsRejected_)
    watchArrivals();
  if (dtlsRejected_)
    state = sfu::ConnectionState::Failed;
  // webrtcbin keeps saying connected when the server has gone; the ICE agent or the silence tells.
  else if ((iceFailed_ || silent_) && state == sfu::ConnectionState::Connected)
    state = sfu::ConnectionState::Disconnected;
  report(state);
}

void WebRtcSession::watchArrivals() {
  // Every packet from the server (media, RTCP, DTLS) leaves libnice through a nicesrc inside webrtcbin.
  forEachElementMadeBy(webrtc_, "nicesrc", [this](GstElement* element) {
    GstPad* pad = gst_element_get_static_pad(element, "src");
    if (pad && std::find(watched_.begin(), watched_.end(), pad) == watched_.end()) {
      auto* last = new std::shared_ptr<std::atomic<qint64>>(lastArrival_);
      gst_pad_add_probe(
          pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
          [](GstPad*, GstPadProbeInfo*, gpointer data) {
            **static_cast<std::shared_ptr<std::atomic<qint64>>*>(data) = steadyMs();
            return GST_PAD_PROBE_OK;
          },
          last, [](gpointer data) { delete static_cast<std::shared_ptr<std::atomic<qint64>>*>(data); });
      watched_.push_back(pad);
    } else if (pad) {
      gst_object_unref(pad);
    }
  });
  if (!silenceTimer_.isActive())
    silenceTimer_.start();
}

void WebRtcSession::checkSilence() {
  // With nothing left to send us (the last other participant left), the server rightly sends nothing: silence counts
  // again from the first packet after streams are back.
  if (!streamsOwed())
    *lastArrival_ = 0;
  const qint64 last = *lastArrival_;
  // Counted only once something arrived: before that, the connection is still being set up.
  const bool silent = last > 0 && steadyMs() - last > silenceLimit_.count();
  if (silent == silent_)
    return;
  silent_ = silent;
  if (silent)
    qCWarning(lcMedia) << objectName() << "heard nothing from the media server for" << silenceLimit_.count() << "ms";
  updateState();
}

void WebRtcSession::report(sfu::ConnectionState state) {
  if (state == reported_)
    return;
  reported_ = state;
  qCDebug(lcMedia) << objectName() << "connection state" << int(state);
  onStateChange(state);
}

bool WebRtcSession::fingerprintMatches() const {
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_signal_emit_by_name(webrtc_, "get-transceiver", 0, &transceiver);
  if (!transceiver)
    return false;
  GstWebRTCRTPReceiver* receiver = nullptr;
  g_object_get(transceiver, "receiver", &receiver, nullptr);
  gst_object_unref(transceiver);
  GstWebRTCDTLSTransport* dtls = nullptr;
  if (receiver) {
    g_object_get(receiver, "transport", &dtls, nullptr);
    gst_object_unref(receiver);
  }
  gchar* pem = nullptr;
  if (dtls) {
    g_object_get(dtls, "remote-certificate", &pem, nullptr);
    gst_object_unref(dtls);
  }
  const QString certificate = QString::fromUtf8(pem ? pem : "");
  g_free(pem);
  if (certificate.isEmpty())
    return false;
  for (const DtlsFingerprint& fingerprint : record_.fingerprints)
    if (const auto algorithm = hashNamed(fingerprint.algorithm);
        algorithm && fingerprintOf(certificate, *algorithm) == fingerprint.value)
      return true;
  return false;
}

QCoro::Task<std::shared_ptr<GstStructure>> WebRtcSession::ask(const char* action, gpointer argument) {
  if (closed())
    throw MediaError(QStringLiteral("The connection is closed."));
  using Reply = std::shared_ptr<GstStructure>;
  const auto answer = OneShot<Reply>::create();
  auto* waiting = new std::weak_ptr<OneShot<Reply>>(answer);
  GstPromise* promise = gst_promise_new_with_change_func(
      [](GstPromise* settled, gpointer data) {
        const GstStructure* reply = gst_promise_get_reply(settled);
        Reply copy(reply ? gst_structure_copy(reply) : gst_structure_new_empty("reply"), gst_structure_free);
        postToUi([waiting = *static_cast<std::weak_ptr<OneShot<Reply>>*>(data), copy] {
          if (const auto shot = waiting.lock())
            shot->fulfil(copy);
        });
      },
      waiting, [](gpointer data) { delete static_cast<std::weak_ptr<OneShot<Reply>>*>(data); });
  if (argument)
    g_signal_emit_by_name(webrtc_, action, argument, promise);
  else
    g_signal_emit_by_name(webrtc_, action, nullptr, promise);
  gst_promise_unref(promise);
  const std::optional<Reply> reply = co_await OneShot<Reply>::wait(answer, kEngineLimit);
  if (!reply)
    throw MediaError(QStringLiteral("The media engine did not answer."));
  GError* error = nullptr;
  if (gst_structure_get((*reply).get(), "error", G_TYPE_ERROR, &error, nullptr) && error) {
    const QString message = QString::fromUtf8(error->message);
    g_error_free(error);
    qCWarning(lcMedia) << action << "failed:" << message;
    throw MediaError(QStringLiteral("The media engine refused the connection: %1").arg(message));
  }
  co_return *reply;
}

QCoro::Task<SessionDescriptionPtr> WebRtcSession::describe(const char* action, const char* field) {
  const std::shared_ptr<GstStructure> reply = co_await ask(action, nullptr);
  GstWebRTCSessionDescription* description = nullptr;
  gst_structure_get(reply.get(), field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
  if (!description)
    throw MediaError(QStringLiteral("The media engine could not describe its media."));
  co_return SessionDescriptionPtr(description);
}

QCoro::Task<SessionDescriptionPtr> WebRtcSession::createOffer() {
  return describe("create-offer", "offer");
}

QCoro::Task<SessionDescriptionPtr> WebRtcSession::createAnswer() {
  return describe("create-answer", "answer");
}

QCoro::Task<> WebRtcSession::setLocal(SessionDescriptionPtr description) {
  co_await ask("set-local-description", description.get());
}

QCoro::Task<> WebRtcSession::setRemote(GstWebRTCSDPType type, const QString& sdp) {
  GstSDPMessage* message = nullptr;
  gst_sdp_message_new_from_text(sdp.toUtf8().constData(), &message);
  if (!message)
    throw MediaError(QStringLiteral("The media engine could not read the server's media description."));
  const SessionDescriptionPtr description(gst_webrtc_session_description_new(type, message));
  co_await ask("set-remote-description", description.get());
}

QCoro::Task<QJsonValue> WebRtcSession::stats() {
  const std::shared_ptr<GstStructure> reply = co_await ask("get-stats", nullptr);
  co_return QJsonValue(toJson(reply.get()));
}

guint WebRtcSession::iceStream() const {
  // Bundled, a webrtcbin's agent holds one stream; its id is the first that has credentials.
  for (guint id = 1; id < 16; ++id) {
    gchar* ufrag = nullptr;
    gchar* pwd = nullptr;
    const bool found = nice_agent_get_local_credentials(NICE_AGENT(agent_), id, &ufrag, &pwd);
    g_free(ufrag);
    g_free(pwd);
    if (found)
      return id;
  }
  return 0;
}

QCoro::Task<> WebRtcSession::restartIce(QJsonObject iceParameters) {
  const IceCredentials credentials = parseIceCredentials(iceParameters);
  const guint stream = agent_ ? iceStream() : 0;
  if (closed() || !stream)
    throw MediaError(QStringLiteral("The connection cannot be restarted."));
  record_.ice = credentials;
  NiceAgent* agent = NICE_AGENT(agent_);
  gchar* ufrag = nullptr;
  gchar* pwd = nullptr;
  nice_agent_get_local_credentials(agent, stream, &ufrag, &pwd);
  // A renegotiation would keep the old checks; restarting the stream runs new ones. Our own credentials stay, since
  // the server knows them from our description.
  nice_agent_restart_stream(agent, stream);
  nice_agent_set_local_credentials(agent, stream, ufrag, pwd);
  g_free(ufrag);
  g_free(pwd);
  nice_agent_set_remote_credentials(agent, stream, credentials.usernameFragment.toUtf8().constData(),
                                    credentials.password.toUtf8().constData());
  GSList* candidates = nullptr;
  for (const IceCandidate& candidate : record_.candidates)
    if (NiceCandidate* parsed = nice_agent_parse_remote_candidate_sdp(
            agent, stream, ("a=" + candidateAttribute(candidate)).toUtf8().constData()))
      candidates = g_slist_append(candidates, parsed);
  nice_agent_set_remote_candidates(agent, stream, 1, candidates);
  g_slist_free_full(candidates, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
  iceFailed_ = false;
  // The restarted checks get a full period before silence counts again.
  *lastArrival_ = steadyMs();
  co_return;
}

namespace {

// The certificate maker, joined before the application object is gone: a process that exits while OpenSSL is still
// making the key crashes in OpenSSL's exit handler.
class CertificateMaker : public QObject {
 public:
  explicit CertificateMaker(QObject* application) : QObject(application), thread_(makeCertificate) {}
  ~CertificateMaker() override { thread_.join(); }

  static void makeCertificate() {
    if (GstElement* dtls = gst_element_factory_make("dtlsdec", nullptr))
      gst_object_unref(gst_object_ref_sink(dtls));
  }

 private:
  std::thread thread_;
};

}  // namespace

void warmUpWebRtc() {
  ensureGStreamer();
  // The DTLS elements make the process's certificate once, on first use; do it now, away from the UI thread.
  if (QCoreApplication* application = QCoreApplication::instance())
    new CertificateMaker(application);
  else
    CertificateMaker::makeCertificate();
}

}  // namespace zelvaro::media::gst
