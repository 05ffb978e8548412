#pragma once

#include <QMetaType>
#include <QQmlEngine>
#include <QString>

#include "media.h"

namespace zelvaro {

// A media stream as QML carries it: a handle that keeps the stream alive and compares by the stream's identifier, so
// a rebuilt value of the same stream is equal to the old one.
struct StreamRef {
  Q_GADGET
  QML_VALUE_TYPE(streamRef)
  Q_PROPERTY(QString id READ id CONSTANT)
  Q_PROPERTY(bool present READ present CONSTANT)

 public:
  media::StreamPtr stream;

  QString id() const { return stream ? stream->id() : QString(); }
  bool present() const { return stream != nullptr; }

  friend bool operator==(const StreamRef& a, const StreamRef& b) {
    return a.present() == b.present() && a.id() == b.id();
  }
  friend bool operator!=(const StreamRef& a, const StreamRef& b) { return !(a == b); }
};

}  // namespace zelvaro
