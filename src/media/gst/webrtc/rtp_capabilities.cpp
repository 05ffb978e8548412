/*
 * Builds this device's side of codec negotiation with one media router. localCodecs asks the
 * GStreamer registry which depayloaders and decoders exist and lists what can be received.
 * matchCapabilities pairs each of those with the first router codec that sameCodec accepts, takes
 * the router's mime type and payload type, keeps only the RTCP feedback both sides list, adds a
 * video rtx entry where the router has one, and picks the first encodable match of each kind as
 * the send codec. The router's header extensions are cut down to the receivable ones, and unusable
 * router input throws MediaError.
 */
#include "rtp_capabilities.h"

#include <gst/gst.h>

#include "media_error.h"

namespace zelvaro::media::gst {

namespace {

QString text(const char* latin1) {
  return QString::fromLatin1(latin1);
}

// True only when every named factory is registered; an empty list gives true.
// gst_element_factory_find returns a reference, so each found factory is released again.
bool hasElements(std::initializer_list<const char*> factories) {
  for (const char* factory : factories) {
    GstElementFactory* found = gst_element_factory_find(factory);
    if (!found)
      return false;
    gst_object_unref(found);
  }
  return true;
}

// True as soon as one factory exists; an empty list gives false.
bool hasAnyElement(std::initializer_list<const char*> factories) {
  for (const char* factory : factories)
    if (hasElements({factory}))
      return true;
  return false;
}

// The mediasoup feedback form, e.g. feedback("nack") gives {"type":"nack","parameter":""}, with
// the empty parameter always present.
QJsonObject feedback(const char* type, const char* parameter = "") {
  return QJsonObject{{text("type"), text(type)}, {text("parameter"), text(parameter)}};
}

// Congestion feedback ("transport-cc") lets the server estimate our downlink.
QJsonArray videoFeedback() {
  return QJsonArray{feedback("nack"), feedback("nack", "pli"), feedback("ccm", "fir"), feedback("transport-cc")};
}

QJsonObject codec(const char* kind, const char* mimeType, int clockRate, QJsonObject parameters,
                  QJsonArray rtcpFeedback) {
  QJsonObject made{{text("kind"), text(kind)},
                   {text("mimeType"), text(mimeType)},
                   {text("clockRate"), clockRate},
                   {text("parameters"), parameters},
                   {text("rtcpFeedback"), rtcpFeedback}};
  // Audio always gets two channels, which sameCodec compares against the router's channels (read
  // as 1 when absent).
  if (QLatin1StringView(kind) == QLatin1StringView("audio"))
    made.insert(text("channels"), 2);
  return made;
}

QString lower(const QJsonObject& object, const char* key) {
  return object.value(QLatin1StringView(key)).toString().toLower();
}

int packetizationMode(const QJsonObject& codec) {
  // A missing packetization-mode reads as 0, so it only matches another codec without one or with
  // 0.
  return codec.value(QLatin1StringView("parameters")).toObject().value(QLatin1StringView("packetization-mode")).toInt();
}

// Profile and constraint bytes of an H264 profile-level-id; the level may differ between the two sides.
QString h264Profile(const QJsonObject& codec) {
  // Absent ids count as "42001f"; "42E01F" and "42e034" both give "42e0", so they match.
  const QString id = codec.value(QLatin1StringView("parameters"))
                         .toObject()
                         .value(QLatin1StringView("profile-level-id"))
                         .toString(text("42001f"))
                         .toLower();
  return id.left(4);
}

// Keeps local order, and only entries equal as whole objects, so type and parameter must both
// agree: local "nack pli" survives only if the router lists exactly "nack pli".
QJsonArray commonFeedback(const QJsonArray& local, const QJsonArray& remote) {
  QJsonArray common;
  for (const QJsonValue& entry : local)
    if (remote.contains(entry))
      common.append(entry);
  return common;
}

// The returned pointer points at `storage`, so it is valid only while the caller's storage lives;
// the first matching router codec wins, nullptr when none does.
const QJsonObject* routerMatch(const QJsonArray& routerCodecs, const QJsonObject& local, QJsonObject* storage) {
  for (const QJsonValue& entry : routerCodecs) {
    const QJsonObject candidate = entry.toObject();
    if (sameCodec(candidate, local)) {
      *storage = candidate;
      return storage;
    }
  }
  return nullptr;
}

// The router's rtx payload type for the codec with payload type `apt`, or -1.
int rtxPayloadType(const QJsonArray& routerCodecs, int apt) {
  for (const QJsonValue& entry : routerCodecs) {
    const QJsonObject candidate = entry.toObject();
    // A router rtx without an apt reads as -1 and never matches; one without preferredPayloadType
    // yields -1 as well.
    if (lower(candidate, "mimeType").endsWith(QLatin1StringView("/rtx")) &&
        candidate.value(QLatin1StringView("parameters")).toObject().value(QLatin1StringView("apt")).toInt(-1) == apt)
      return candidate.value(QLatin1StringView("preferredPayloadType")).toInt(-1);
  }
  return -1;
}

// Only mid and the transport-wide sequence number are offered for receiving; every other router
// extension is dropped from the receive capabilities.
bool receivable(const QString& uri) {
  return uri == QLatin1StringView(kMidExtension) || uri == QLatin1StringView(kTransportSequenceExtension);
}

[[noreturn]] void unusable() {
  throw MediaError(QStringLiteral("The media server offers no usable media settings."));
}

}  // namespace

// Mime types compare lowercased and clock rates as integers; channels count only for audio; H264
// also needs equal packetization-mode and profile bytes. Example: H264 90000 "42e01f" against H264
// 90000 "42e034" with mode 1 on both matches, against "640c1f" it does not.
bool sameCodec(const QJsonObject& a, const QJsonObject& b) {
  if (lower(a, "mimeType") != lower(b, "mimeType") ||
      a.value(QLatin1StringView("clockRate")).toInt() != b.value(QLatin1StringView("clockRate")).toInt())
    return false;
  if (lower(a, "mimeType").startsWith(QLatin1StringView("audio/")) &&
      a.value(QLatin1StringView("channels")).toInt(1) != b.value(QLatin1StringView("channels")).toInt(1))
    return false;
  if (lower(a, "mimeType") == QLatin1StringView("video/h264"))
    return packetizationMode(a) == packetizationMode(b) && h264Profile(a) == h264Profile(b);
  return true;
}

// Only Opus and VP8 have an encoder check here; any other type, H264 included, returns false and
// can never become a send codec.
bool canEncode(const QString& mimeType) {
  const QString type = mimeType.toLower();
  if (type == QLatin1StringView("audio/opus"))
    return hasElements({"opusenc", "rtpopuspay"});
  if (type == QLatin1StringView("video/vp8"))
    return hasElements({"vp8enc", "rtpvp8pay"});
  return false;
}

// Order here (Opus, VP8, H264) is the order of the receive codecs and decides which match is tried
// first for sending.
QJsonArray localCodecs() {
  QJsonArray codecs;
  if (hasElements({"opusdec", "rtpopusdepay"}))
    codecs.append(codec("audio", "audio/opus", 48000, {}, QJsonArray{feedback("transport-cc")}));
  if (hasElements({"vp8dec", "rtpvp8depay"}))
    codecs.append(codec("video", "video/VP8", 90000, {}, videoFeedback()));
  // H264 needs its depayloader and parser plus at least one of the two decoders.
  if (hasElements({"rtph264depay", "h264parse"}) && hasAnyElement({"avdec_h264", "openh264dec"}))
    codecs.append(codec("video", "video/H264", 90000,
                        QJsonObject{{text("packetization-mode"), 1},
                                    {text("profile-level-id"), text("42e01f")},
                                    {text("level-asymmetry-allowed"), 1}},
                        videoFeedback()));
  return codecs;
}

// Kind and uri must match exactly (case-sensitive); a matching entry without preferredId also
// returns 0.
int headerExtensionId(const QJsonArray& routerHeaderExtensions, MediaKind kind, const QString& uri) {
  for (const QJsonValue& entry : routerHeaderExtensions) {
    const QJsonObject extension = entry.toObject();
    if (extension.value(QLatin1StringView("kind")).toString() == kindName(kind) &&
        extension.value(QLatin1StringView("uri")).toString() == uri)
      return extension.value(QLatin1StringView("preferredId")).toInt();
  }
  return 0;
}

DeviceCapabilities matchCapabilities(const QJsonObject& routerCapabilities) {
  const QJsonValue codecsValue = routerCapabilities.value(QLatin1StringView("codecs"));
  const QJsonValue extensionsValue = routerCapabilities.value(QLatin1StringView("headerExtensions"));
  // Both lists must be arrays before anything is matched; otherwise nothing is returned and
  // MediaError is thrown.
  if (!codecsValue.isArray() || !extensionsValue.isArray())
    unusable();
  const QJsonArray routerCodecs = codecsValue.toArray();
  DeviceCapabilities capabilities;
  capabilities.routerCodecs = routerCodecs;
  capabilities.routerHeaderExtensions = extensionsValue.toArray();

  QJsonArray codecs;
  for (const QJsonValue& entry : localCodecs()) {
    const QJsonObject local = entry.toObject();
    QJsonObject storage;
    const QJsonObject* remote = routerMatch(routerCodecs, local, &storage);
    // A local codec the router lacks is left out without error; if none match, recv has an empty
    // codec list.
    if (!remote)
      continue;
    const int payloadType = remote->value(QLatin1StringView("preferredPayloadType")).toInt(-1);
    // A matched router codec without a payload type makes the whole result unusable, not just this
    // codec.
    if (payloadType < 0)
      unusable();
    // Router supplies mime type spelling and payload type, local supplies clock rate and
    // parameters. Example: local H264 with packetization-mode 1 matched to router payload type 102
    // gives an entry with type 102 and mode 1.
    QJsonObject matched{
        {text("kind"), local.value(QLatin1StringView("kind"))},
        {text("mimeType"), remote->value(QLatin1StringView("mimeType"))},
        {text("preferredPayloadType"), payloadType},
        {text("clockRate"), local.value(QLatin1StringView("clockRate"))},
        {text("parameters"), local.value(QLatin1StringView("parameters"))},
        {text("rtcpFeedback"), commonFeedback(local.value(QLatin1StringView("rtcpFeedback")).toArray(),
                                              remote->value(QLatin1StringView("rtcpFeedback")).toArray())}};
    if (local.contains(QLatin1StringView("channels")))
      matched.insert(text("channels"), local.value(QLatin1StringView("channels")));
    codecs.append(matched);
    const int rtx = rtxPayloadType(routerCodecs, payloadType);
    // Rtx is added only for video, directly after the codec it repairs, with apt set to that
    // codec's router payload type.
    if (rtx >= 0 && local.value(QLatin1StringView("kind")).toString() == QLatin1StringView("video"))
      codecs.append(QJsonObject{{text("kind"), text("video")},
                                {text("mimeType"), text("video/rtx")},
                                {text("preferredPayloadType"), rtx},
                                {text("clockRate"), local.value(QLatin1StringView("clockRate"))},
                                {text("parameters"), QJsonObject{{text("apt"), payloadType}}},
                                {text("rtcpFeedback"), QJsonArray()}});
    const bool audio = local.value(QLatin1StringView("kind")).toString() == QLatin1StringView("audio");
    // The slot for this kind keeps its first encodable match; it stores the router's codec object
    // itself, router parameters and all.
    QJsonObject& send = audio ? capabilities.sendAudioCodec : capabilities.sendVideoCodec;
    if (send.isEmpty() && canEncode(local.value(QLatin1StringView("mimeType")).toString()))
      send = *remote;
  }

  QJsonArray extensions;
  // Each kept extension is marked unencrypted and sendrecv whatever the router said.
  for (const QJsonValue& entry : capabilities.routerHeaderExtensions) {
    const QJsonObject extension = entry.toObject();
    if (!receivable(extension.value(QLatin1StringView("uri")).toString()))
      continue;
    extensions.append(QJsonObject{{text("kind"), extension.value(QLatin1StringView("kind"))},
                                  {text("uri"), extension.value(QLatin1StringView("uri"))},
                                  {text("preferredId"), extension.value(QLatin1StringView("preferredId"))},
                                  {text("preferredEncrypt"), false},
                                  {text("direction"), text("sendrecv")}});
  }
  capabilities.recv = QJsonObject{{text("codecs"), codecs}, {text("headerExtensions"), extensions}};
  return capabilities;
}

}  // namespace zelvaro::media::gst
