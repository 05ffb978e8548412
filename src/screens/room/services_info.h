#pragma once

#include <QObject>
#include <QQmlEngine>

#include "screen_services.h"

namespace zelvaro {

// Tells the root view whether the entry provided the media services, without which no meeting can be joined: only
// then does the home screen open the pre-join screen.
class ServicesInfo : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Services)
  QML_SINGLETON

 public:
  using QObject::QObject;

  Q_INVOKABLE static bool ready() { return bool(ScreenServices::current().makeMeeting); }
};

}  // namespace zelvaro
