#pragma once

#include <QObject>
#include <QQmlEngine>
#include <memory>

#include "room_harness.h"
#include "ui_setup.h"

namespace zelvaro::test {

// Quick Test set-up of the room's suites: `harness` as for the other screens, and `room` beside it.
class RoomSetup : public QObject {
  Q_OBJECT

 public Q_SLOTS:
  void qmlEngineAvailable(QQmlEngine* engine);

 private:
  std::unique_ptr<UiHarness> harness_;
  std::unique_ptr<RoomHarness> room_;
};

}  // namespace zelvaro::test
