/*
 * Builds the JSON that a mediasoup "produce" request and "connect" event carry, from the parsed
 * SDP m-line of our offer and a ChainPlan. producerRtpParameters finds the plan's codec by payload
 * type and applies the codec options. For audio it adds a nack feedback entry. It pairs an rtx
 * codec only when every layer has a repair SSRC, keeps the extensions the router knows, and shapes
 * the encodings as rids for simulcast or one SSRC otherwise. dtlsParameters lists our
 * fingerprints. The helpers hold no state.
 */
#include "producer_parameters.h"

#include <algorithm>

#include "media_error.h"
#include "rtp_capabilities.h"

namespace zelvaro::media::gst {

namespace {

// Each entry splits at its first space: "nack pli" gives type "nack" and parameter "pli", and a
// bare "nack" gives an empty parameter.
QJsonArray feedbackOf(const SdpCodec& codec) {
  QJsonArray feedback;
  for (const QString& entry : codec.feedback)
    feedback.append(QJsonObject{{QStringLiteral("type"), entry.section(u' ', 0, 0)},
                                {QStringLiteral("parameter"), entry.section(u' ', 1)}});
  return feedback;
}

// The mimeType joins kind and name, so "audio" and "opus" make "audio/opus". Only audio gets
// channels, and a count of zero or less becomes 1.
QJsonObject codecParameters(const SdpMedia& media, const SdpCodec& codec) {
  QJsonObject made{{QStringLiteral("mimeType"), media.kind + u'/' + codec.name},
                   {QStringLiteral("payloadType"), codec.payloadType},
                   {QStringLiteral("clockRate"), codec.clockRate},
                   {QStringLiteral("parameters"), codec.parameters()},
                   {QStringLiteral("rtcpFeedback"), feedbackOf(codec)}};
  if (media.kind == QLatin1StringView("audio"))
    made.insert(QStringLiteral("channels"), codec.channels > 0 ? codec.channels : 1);
  return made;
}

// The mediasoup codec options, as the codec parameters the server passes on to consumers.
void applyCodecOptions(QJsonObject& codec, const QJsonObject& options) {
  QJsonObject parameters = codec.value(QLatin1StringView("parameters")).toObject();
  // An option that is true as a bool or nonzero as an int writes 1, otherwise 0, so opusDtx: 0
  // gives usedtx 0. An absent option leaves any parameter already there untouched.
  const auto flag = [&](const char* option, const char* parameter) {
    if (options.contains(QLatin1StringView(option)))
      parameters.insert(QLatin1StringView(parameter), options.value(QLatin1StringView(option)).toBool() ||
                                                              options.value(QLatin1StringView(option)).toInt() != 0
                                                          ? 1
                                                          : 0);
  };
  flag("opusFec", "useinbandfec");
  flag("opusDtx", "usedtx");
  if (options.contains(QLatin1StringView("videoGoogleStartBitrate")))
    parameters.insert(QStringLiteral("x-google-start-bitrate"),
                      options.value(QLatin1StringView("videoGoogleStartBitrate")).toInt());
  codec.insert(QStringLiteral("parameters"), parameters);
}

// Where both objects have a key, the value from extra wins.
QJsonObject merged(QJsonObject base, const QJsonObject& extra) {
  for (auto it = extra.begin(); it != extra.end(); ++it)
    base.insert(it.key(), it.value());
  return base;
}

}  // namespace

QJsonObject producerRtpParameters(const SdpMedia& media, const ChainPlan& plan, const QJsonObject& codecOptions,
                                  const QJsonArray& encodings, const QJsonArray& routerExtensions,
                                  const QString& cname) {
  const SdpCodec* chosen = nullptr;
  const SdpCodec* rtx = nullptr;
  // If several codecs share the plan's payload type, the last one listed is chosen.
  for (const SdpCodec& codec : media.codecs)
    if (codec.payloadType == plan.payloadType)
      chosen = &codec;
  // Fails when the offer has no codec with the plan's payload type, or that codec has no name.
  if (!chosen || chosen->name.isEmpty())
    throw MediaError(QStringLiteral("The media engine could not describe the media it sends."));
  // An rtx codec belongs to the chosen codec when its apt equals the chosen payload type. The name
  // match ignores case.
  for (const SdpCodec& codec : media.codecs)
    if (codec.name.compare(QLatin1StringView("rtx"), Qt::CaseInsensitive) == 0 && codec.apt() == chosen->payloadType)
      rtx = &codec;

  QJsonArray codecs;
  QJsonObject main = codecParameters(media, *chosen);
  applyCodecOptions(main, codecOptions);
  // Audio answers retransmission requests on its own stream (AudioRepeater); the server sends them only when told.
  QJsonArray feedback = main.value(QLatin1StringView("rtcpFeedback")).toArray();
  // The check looks for this exact object, so an entry like "nack pli" already present does not
  // stop the plain nack from being added.
  const QJsonObject nack{{QStringLiteral("type"), QStringLiteral("nack")}, {QStringLiteral("parameter"), QString()}};
  if (plan.kind == MediaKind::Audio && !feedback.contains(nack)) {
    feedback.append(nack);
    main.insert(QStringLiteral("rtcpFeedback"), feedback);
  }
  codecs.append(main);
  const bool simulcast = plan.layers.size() > 1;
  // Every layer has its own repair stream, whose SSRC the transport gives the retransmitter. A single stream names
  // it; a simulcast layer must not (the server would wait for the layer's SSRC, which it learns only from its rid, and
  // drop the repairs): its repairs carry the layer's rid as the repaired rid instead.
  const bool repaired = rtx && std::all_of(plan.layers.begin(), plan.layers.end(),
                                           [](const LayerPlan& layer) { return layer.rtxSsrc != 0; });
  if (repaired)
    codecs.append(codecParameters(media, *rtx));
  // Only a single stream gets an "rtx" object with its repair SSRC. Simulcast layers rely on the
  // repaired rid instead.
  const auto withRepair = [repaired, simulcast](QJsonObject encoding, const LayerPlan& layer) {
    if (repaired && !simulcast)
      encoding.insert(QStringLiteral("rtx"), QJsonObject{{QStringLiteral("ssrc"), qint64(layer.rtxSsrc)}});
    return encoding;
  };

  QJsonArray extensions;
  const MediaKind kind = plan.kind;
  // Keeps an extension only when the router has a positive id for its uri and kind. The id written
  // is the one from our offer.
  for (const auto& [id, uri] : media.extensions)
    if (headerExtensionId(routerExtensions, kind, uri) > 0)
      extensions.append(QJsonObject{{QStringLiteral("uri"), uri},
                                    {QStringLiteral("id"), id},
                                    {QStringLiteral("encrypt"), false},
                                    {QStringLiteral("parameters"), QJsonObject()}});

  QJsonArray made;
  if (simulcast) {
    // The layer's rid is merged last, so it replaces any rid in the caller's encoding at the same
    // index.
    for (std::size_t i = 0; i < plan.layers.size(); ++i)
      made.append(
          withRepair(merged(encodings.at(qsizetype(i)).toObject(), {{QStringLiteral("rid"), plan.layers[i].rid}}),
                     plan.layers[i]));
  } else {
    // The caller's first encoding is merged over the SSRC, so its keys, an ssrc included, take
    // precedence.
    const QJsonObject encoding{{QStringLiteral("ssrc"), qint64(plan.layers.front().ssrc)}};
    made.append(withRepair(merged(encoding, encodings.isEmpty() ? QJsonObject() : encodings.first().toObject()),
                           plan.layers.front()));
  }

  // Uses the first non-empty cname the offer states for an SSRC, in the order of media.ssrcs, and
  // falls back to the given cname otherwise.
  QString name = cname;
  for (const auto& [ssrc, stated] : media.ssrcs)
    if (!stated.isEmpty()) {
      name = stated;
      break;
    }
  return QJsonObject{{QStringLiteral("mid"), media.mid},
                     {QStringLiteral("codecs"), codecs},
                     {QStringLiteral("headerExtensions"), extensions},
                     {QStringLiteral("encodings"), made},
                     {QStringLiteral("rtcp"), QJsonObject{{QStringLiteral("cname"), name},
                                                          {QStringLiteral("reducedSize"), true},
                                                          {QStringLiteral("mux"), true}}}};
}

// The role is passed through as given, and each fingerprint keeps its algorithm and value as
// parsed.
QJsonObject dtlsParameters(const SdpMedia& media, const QString& role) {
  QJsonArray fingerprints;
  for (const auto& [algorithm, value] : media.fingerprints)
    fingerprints.append(QJsonObject{{QStringLiteral("algorithm"), algorithm}, {QStringLiteral("value"), value}});
  if (fingerprints.isEmpty())
    throw MediaError(QStringLiteral("The media engine has no DTLS certificate."));
  return QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("fingerprints"), fingerprints}};
}

}  // namespace zelvaro::media::gst
