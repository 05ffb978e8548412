#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace zelvaro::test {

// What assistive technology reads from the items of a window, through the same accessibility interfaces a screen
// reader queries. Turns accessibility on when made (as a running screen reader does), with updates kept in process.
class AccessibleProbe : public QObject {
  Q_OBJECT

 public:
  AccessibleProbe();

  // The paths of the visible interactive items under `root` (a window or an item) that have no accessible name:
  // buttons and menu items, text fields and areas, combo boxes, enabled mouse areas, parents of tap handlers, and
  // anything reached by Tab.
  Q_INVOKABLE QStringList unnamed(QObject* root) const;
  // {"name", "description", "role", "checkable", "checked"} of an item; an empty map when it has no interface.
  Q_INVOKABLE QVariantMap describe(QObject* item) const;
};

}  // namespace zelvaro::test
