#include <QPointer>

#include "detached.h"
#include "logging.h"
#include "meeting.h"
#include "signaling_error.h"

namespace zelvaro {

void Meeting::setVideoDemand(const QString& peerId, VideoDemand demand) {
  const auto known = videoDemands_.find(peerId);
  if (known != videoDemands_.end() && known->second == demand)
    return;
  videoDemands_[peerId] = demand;
  // Decoding follows at once: a tile that comes back shows a picture after the next keyframe, which the decoder asks
  // for itself when it resumes.
  for (const auto& [id, entry] : consumers_)
    if (entry.peerId == peerId && entry.source == QLatin1StringView("cam"))
      entry.consumer->setDecoding(demand.shown);
  if (!layersRefused_)
    layerDebounce_.start();
}

void Meeting::_applyDemands() {
  std::erase_if(layersAsked_, [this](const auto& asked) { return !consumers_.contains(asked.first); });
  if (layersRefused_ || !signaling_)
    return;
  for (const auto& [id, entry] : consumers_) {
    const auto demand = videoDemands_.find(entry.peerId);
    if (entry.source != QLatin1StringView("cam") || demand == videoDemands_.end())
      continue;
    const LayerChoice choice = layersFor(demand->second);
    const auto asked = layersAsked_.find(id);
    if (asked != layersAsked_.end() && asked->second == choice)
      continue;
    layersAsked_[id] = choice;
    runDetached(_askLayers(signaling_, id, choice), "setConsumerPreferredLayers");
  }
}

QCoro::Task<> Meeting::_askLayers(std::shared_ptr<Signaling> channel, QString consumerId, LayerChoice choice) {
  const QPointer<Meeting> self(this);
  const QJsonObject data{{QStringLiteral("consumerId"), consumerId},
                         {QStringLiteral("spatialLayer"), choice.spatial},
                         {QStringLiteral("temporalLayer"), choice.temporal}};
  try {
    co_await channel->request(QStringLiteral("setConsumerPreferredLayers"), data);
  } catch (const SignalingRefusal& refusal) {
    // A server that keeps to the contract answers with an error: it is asked no more. A consumer closed meanwhile
    // says nothing about the server.
    if (self && self->consumers_.contains(consumerId) && !self->layersRefused_) {
      self->layersRefused_ = true;
      qCInfo(lcCore) << "the media server does not take preferred layers:" << refusal.message;
    }
  } catch (const SignalingError&) {
    // Lost or timed out: asked again with the next change, or on the next connection's consumers.
    if (self)
      self->layersAsked_.erase(consumerId);
  }
}

}  // namespace zelvaro
