// The desktop program on Linux: hosts the UI engine with the application module in one top-level window.
#include "main.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQuickView>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(ZelvaroPlugin)

Q_LOGGING_CATEGORY(lcRunner, "zelvaro.runner")

int main(int argc, char** argv) {
  QElapsedTimer sinceStart;
  sinceStart.start();
  QGuiApplication application(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("com.orlathe"));
  QCoreApplication::setApplicationName(QStringLiteral("zelvaro"));
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Zelvaro"));

  QQuickView window;
  window.setTitle(QStringLiteral("zelvaro"));
  window.setGeometry(10, 10, 1280, 720);  // logical pixels: Qt scales them on high-DPI screens
  QStringList arguments = QCoreApplication::arguments();
  arguments.removeFirst();
  if (!zelvaro::appMain(window, arguments))
    return 1;

  // Mapped fully transparent, made visible with its first drawn frame, so no empty window flashes up.
  window.setOpacity(0);
  QObject::connect(
      &window, &QQuickWindow::frameSwapped, &window,
      [&window, &sinceStart] {
        window.setOpacity(1);
        qCDebug(lcRunner) << "first frame drawn after" << sinceStart.elapsed() << "ms";
      },
      Qt::SingleShotConnection);
  window.show();
  return application.exec();
}
