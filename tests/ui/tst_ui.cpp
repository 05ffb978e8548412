#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>

#include "ui_setup.h"

Q_IMPORT_QML_PLUGIN(ZelvaroPlugin)

// Material must be chosen before the first control is created.
static const bool materialStyle = [] {
  QQuickStyle::setStyle(QStringLiteral("Material"));
  return true;
}();

QUICK_TEST_MAIN_WITH_SETUP(ui, zelvaro::test::UiSetup)
