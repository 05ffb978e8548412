// Quick Tests of what a screen reader finds on every screen: the whole program's road, accessibility turned on.
#include <QQmlContext>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>

#include "accessible_probe.h"
#include "main.h"
#include "room_setup.h"

Q_IMPORT_QML_PLUGIN(ZelvaroPlugin)

// As the program does, before the first control is created.
static const bool toolkitPrepared = [] {
  zelvaro::prepareToolkit();
  return true;
}();

namespace zelvaro::test {

// The room's set-up (`harness`, `room`) and `accessible`, what a screen reader reads.
class AccessibilitySetup : public QObject {
  Q_OBJECT

 public Q_SLOTS:
  void qmlEngineAvailable(QQmlEngine* engine) {
    if (!probe_)
      probe_ = std::make_unique<AccessibleProbe>();
    rooms_.qmlEngineAvailable(engine);
    engine->rootContext()->setContextProperty(QStringLiteral("accessible"), probe_.get());
  }

 private:
  RoomSetup rooms_;
  std::unique_ptr<AccessibleProbe> probe_;
};

}  // namespace zelvaro::test

QUICK_TEST_MAIN_WITH_SETUP(accessibility, zelvaro::test::AccessibilitySetup)

#include "tst_accessibility.moc"
