// Link quality: the engine's measurements of the own uplink and of each participant's media, rated and steadied every
// poll while joined, announced through their own signals only when a shown quality changes.
#include <QSet>

#include "meeting.h"

namespace zelvaro {

using media::MediaKind;

LinkQuality Meeting::linkQuality(const QString& peerId) const {
  const auto found = peerLinks_.find(peerId);
  return found == peerLinks_.end() ? LinkQuality::Unknown : found->second.shown();
}

void Meeting::_pollLinks() {
  if (status_ != Status::Joined)
    return;
  const auto sending = [this](const QString& source) {
    const auto found = producers_.find(source);
    return found != producers_.end() && !found->second->paused();
  };
  const bool sendsVideo = sending(QStringLiteral("cam")) || sending(QStringLiteral("screen"));
  const bool uplinkChanged = uplink_.add(rateLink(sendTransport_ ? sendTransport_->uplink() : sfu::LinkReport{},
                                                  sendsVideo ? MediaKind::Video : MediaKind::Audio));

  // A participant is rated from their camera while it is on (its layers and bit rate tell the most), otherwise from
  // their microphone; never from a screen share, whose bit rate follows what the screen shows.
  std::map<QString, sfu::ConsumerPtr> cams;
  std::map<QString, sfu::ConsumerPtr> mics;
  for (const auto& [id, entry] : consumers_) {
    if (entry.source == QLatin1StringView("cam"))
      cams[entry.peerId] = entry.consumer;
    else if (entry.source == QLatin1StringView("mic"))
      mics[entry.peerId] = entry.consumer;
  }
  QStringList changedPeers;
  QSet<QString> present;
  for (const Person& person : std::as_const(people_)) {
    present.insert(person.id);
    LinkQuality rating = LinkQuality::Unknown;
    if (const auto cam = cams.find(person.id); cam != cams.end() && !person.camOff)
      rating = rateLink(cam->second->link(), MediaKind::Video);
    else if (const auto mic = mics.find(person.id); mic != mics.end())
      rating = rateLink(mic->second->link(), MediaKind::Audio);
    if (peerLinks_[person.id].add(rating))
      changedPeers << person.id;
  }
  std::erase_if(peerLinks_, [&present](const auto& entry) { return !present.contains(entry.first); });
  _announceLinks(uplinkChanged, changedPeers);
}

void Meeting::_resetLinks() {
  linkPoll_.stop();
  const bool uplinkKnown = uplink_.shown() != LinkQuality::Unknown;
  QStringList knownPeers;
  for (const auto& [peerId, link] : peerLinks_)
    if (link.shown() != LinkQuality::Unknown)
      knownPeers << peerId;
  uplink_ = {};
  peerLinks_.clear();
  _announceLinks(uplinkKnown, knownPeers);
}

void Meeting::_announceLinks(bool uplink, const QStringList& peerIds) {
  if (disposed_)
    return;
  if (uplink)
    Q_EMIT uplinkQualityChanged();
  for (const QString& peerId : peerIds)
    Q_EMIT linkQualityChanged(peerId);
}

}  // namespace zelvaro
