// The desktop program on Linux: starts the UI engine with the application module (data/app.so beside the program)
// and hosts its view in one top-level window.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <cstdlib>

#include "engine_project.h"
#include "engine_window.h"

int main(int argc, char** argv) {
  QElapsedTimer sinceStart;
  sinceStart.start();
  QGuiApplication application(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("com.orlathe"));
  QCoreApplication::setApplicationName(QStringLiteral("zelvaro"));
  // The name people see: in the title bar until the module titles the window, and in the desktop's lists.
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Zelvaro"));

  EngineProject project = engineProjectFrom("data");
  const QStringList arguments = QCoreApplication::arguments();
  for (qsizetype i = 1; i < arguments.size(); ++i)
    project.entryArguments.push_back(arguments[i].toStdString());

  EngineWindow window(project, sinceStart);
  window.setTitle(QStringLiteral("Zelvaro"));
  window.setGeometry(10, 10, 1280, 720);  // logical pixels: Qt scales them for the screen's DPI
  if (!window.start())
    return EXIT_FAILURE;
  window.show();
  application.exec();
  return EXIT_SUCCESS;
}
