#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QWindow>

namespace zelvaro {

// What the screens ask of the program's top-level window, which is the runner's and not the view's (MainWindow in
// QML).
class MainWindowActions : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(MainWindow)
  QML_SINGLETON

 public:
  using QObject::QObject;

  // Brings the window around `view` to the front, restored if it was minimised.
  Q_INVOKABLE void raise(QWindow* view);
};

}  // namespace zelvaro
