#pragma once

#include <QMetaType>
#include <QString>

namespace zelvaro {

// An emoji reaction on screen for a while.
struct Reaction {
  Q_GADGET
  Q_PROPERTY(int id MEMBER id)
  Q_PROPERTY(QString name MEMBER name)
  Q_PROPERTY(QString emoji MEMBER emoji)

 public:
  int id = 0;
  QString name;  // who reacted, as shown
  QString emoji;
};

}  // namespace zelvaro
