#include "meeting.h"

#include <QTimer>

#include "logging.h"

namespace zelvaro {

Meeting::Meeting(PassFetcher fetchPass, media::StreamPtr localStream, bool micOn, bool camOn,
                 std::shared_ptr<sfu::Client> sfu, Timings timings, QObject* parent)
    : QObject(parent),
      fetchPass_(std::move(fetchPass)),
      localStream_(std::move(localStream)),
      sfu_(std::move(sfu)),
      timings_(std::move(timings)) {
  micOn_ = micOn && localStream_ && localStream_->firstOf(media::MediaKind::Audio);
  camOn_ = camOn && localStream_ && localStream_->firstOf(media::MediaKind::Video);
}

Meeting::~Meeting() {
  disposed_ = true;
  leave();
}

void Meeting::leave() {
  if (leaving_)
    return;
  leaving_ = true;
  if (status_ != Status::Ended)
    _finish(QStringLiteral("You left the meeting"));
}

void Meeting::dispose() {
  leave();
  disposed_ = true;
  disconnect(this, &Meeting::changed, nullptr, nullptr);
}

void Meeting::setChatOpen(bool open) {
  chatOpen_ = open;
  if (!open)
    return;
  unread_ = 0;
  _changed();
}

void Meeting::_changed() {
  if (!disposed_)
    Q_EMIT changed();
}

Person* Meeting::_person(const QString& peerId) {
  for (Person& person : people_)
    if (person.id == peerId)
      return &person;
  return nullptr;
}

void Meeting::_flash(const QString& text) {
  flash_ = text;
  _changed();
  QTimer::singleShot(timings_.flash, this, [this, text] {
    if (flash_ != text)
      return;
    flash_.reset();
    _changed();
  });
}

QCoro::Task<> Meeting::_pause(QString source) {
  const auto entry = producers_.find(source);
  if (entry == producers_.end())
    co_return;
  entry->second->pause();
  const std::shared_ptr<Signaling> channel = signaling_;
  if (!channel)
    co_return;
  const QJsonObject data{{QStringLiteral("producerId"), entry->second->id()}};
  try {
    co_await channel->request(QStringLiteral("pauseProducer"), data);
  } catch (const std::exception& e) {
    qCDebug(lcCore) << "pauseProducer failed:" << e.what();
  }
}

}  // namespace zelvaro
