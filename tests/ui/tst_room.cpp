// Quick Tests of the room screen against a real Meeting driven by the fakes; under Xvfb, where video views draw.
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>

#include "main.h"
#include "room_setup.h"

Q_IMPORT_QML_PLUGIN(ZelvaroPlugin)

// As the program does, before the first control is created.
static const bool toolkitPrepared = [] {
  zelvaro::prepareToolkit();
  return true;
}();

QUICK_TEST_MAIN_WITH_SETUP(room, zelvaro::test::RoomSetup)
