#include "room_setup.h"

#include <QQmlContext>

namespace zelvaro::test {

void RoomSetup::qmlEngineAvailable(QQmlEngine* engine) {
  // Made once the application exists: their servers need the event loop.
  if (!harness_)
    harness_ = std::make_unique<UiHarness>();
  if (!room_)
    room_ = std::make_unique<RoomHarness>();
  engine->rootContext()->setContextProperty(QStringLiteral("harness"), harness_.get());
  engine->rootContext()->setContextProperty(QStringLiteral("room"), room_.get());
}

}  // namespace zelvaro::test
