/*
 * Runs the QML screenshot tour under Qt Quick Test, with the app's QML plugin and the RoomSetup
 * fixture. `prepareToolkit` runs during static initialisation, before main.
 */
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>

#include "main.h"
#include "room_setup.h"

Q_IMPORT_QML_PLUGIN(ZelvaroPlugin)

static const bool toolkitPrepared = [] {
  zelvaro::prepareToolkit();
  return true;
}();

QUICK_TEST_MAIN_WITH_SETUP(tour, zelvaro::test::RoomSetup)
