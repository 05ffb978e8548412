#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>

namespace zelvaro {

// Push-to-talk in a window: while the microphone is off, holding Space opens it and letting go closes it again. Space
// stays the focused item's own when that item takes text or is a button (typing, or pressing it from the keyboard);
// key repeats are ignored, and leaving the window lets go.
class PushToTalk : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
  Q_PROPERTY(bool micOn READ micOn WRITE setMicOn NOTIFY micOnChanged)
  // Space holds the microphone open.
  Q_PROPERTY(bool holding READ holding NOTIFY holdingChanged)

 public:
  using QObject::QObject;

  QQuickWindow* window() const { return window_; }
  void setWindow(QQuickWindow* window);
  bool micOn() const { return micOn_; }
  void setMicOn(bool on);
  bool holding() const { return holding_; }

 Q_SIGNALS:
  void windowChanged();
  void micOnChanged();
  void holdingChanged();
  // The microphone is to be switched: on when Space goes down, off when it comes up.
  void toggleMic();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool spaceIsOurs() const;
  void press();
  void release();

  QPointer<QQuickWindow> window_;
  bool micOn_ = false;
  bool down_ = false;     // Space went down here and has not come up
  bool holding_ = false;  // the press opened the microphone
};

}  // namespace zelvaro
