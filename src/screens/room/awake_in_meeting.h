#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

#include "display_awake.h"
#include "meeting.h"

namespace zelvaro {

// Keeps the display on while the room's meeting is joined (and while it reconnects): people watch a meeting without
// touching anything. Lets it sleep again when the meeting ends or the room goes.
class AwakeInMeeting : public QObject {
  Q_OBJECT

 public:
  // A null `display` keeps nothing on.
  AwakeInMeeting(Meeting& meeting, std::shared_ptr<DisplayAwake> display, QObject* parent = nullptr);
  ~AwakeInMeeting() override;

 private:
  void follow();

  QPointer<Meeting> meeting_;
  std::shared_ptr<DisplayAwake> display_;
  bool held_ = false;
};

}  // namespace zelvaro
