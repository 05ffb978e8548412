#include "accessible_probe.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <utility>

namespace zelvaro::test {
namespace {

bool isInteractive(const QQuickItem* item) {
  // A combo box shows its text in a field of its own: one control, which the combo box names.
  const QQuickItem* parent = item->parentItem();
  if (parent && parent->inherits("QQuickComboBox") && parent->property("contentItem").value<QQuickItem*>() == item)
    return false;
  static constexpr const char* kControls[] = {"QQuickAbstractButton", "QQuickTextField", "QQuickTextArea",
                                              "QQuickComboBox"};
  if (item->activeFocusOnTab())
    return true;
  for (const char* kind : kControls)
    if (item->inherits(kind))
      return true;
  if (item->inherits("QQuickMouseArea") && item->isEnabled())
    return true;
  for (const QObject* child : item->children())
    if (child->inherits("QQuickTapHandler"))
      return true;
  return false;
}

// The name a screen reader gets. Qt gives a control without an explicit name its text as the name (a text field its
// placeholder, a combo box its shown text) only while a platform bridge is active, which needs an accessibility bus;
// here that text is read as Qt would take it.
QString nameOf(QObject* object) {
  static constexpr std::pair<const char*, const char*> kImplicit[] = {{"QQuickAbstractButton", "text"},
                                                                      {"QQuickTextField", "placeholderText"},
                                                                      {"QQuickTextArea", "placeholderText"},
                                                                      {"QQuickComboBox", "displayText"}};
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
  // Qt never names a password field: its group does.
  if (face && face->state().passwordEdit) {
    QAccessibleInterface* group = face->parent();
    return group && group->role() == QAccessible::Grouping ? group->text(QAccessible::Name) : QString();
  }
  const QString name = face ? face->text(QAccessible::Name) : QString();
  if (!name.isEmpty())
    return name;
  for (const auto& [kind, property] : kImplicit)
    if (object->inherits(kind))
      return object->property(property).toString();
  return {};
}

// The item's key, or its type without the suffix QML adds to the names of its own types.
QString segment(const QQuickItem* item) {
  if (!item->objectName().isEmpty())
    return item->objectName();
  static const QRegularExpression suffix(QStringLiteral("_QML(TYPE)?_\\d+$"));
  return QString::fromLatin1(item->metaObject()->className()).remove(suffix);
}

QString pathOf(const QQuickItem* item, const QQuickItem* root) {
  QStringList parts;
  for (; item && item != root; item = item->parentItem())
    parts.prepend(segment(item));
  return parts.join(QLatin1Char('/'));
}

void collect(QQuickItem* item, const QQuickItem* root, QStringList& out) {
  if (!item->isVisible() || item->opacity() <= 0)
    return;
  if (isInteractive(item) && nameOf(item).trimmed().isEmpty())
    out.append(pathOf(item, root));
  for (QQuickItem* child : item->childItems())
    collect(child, root, out);
}

// Tells every control that accessibility is on, as a screen reader's start does: controls then take their role.
// Without a platform bridge Qt tells only the controls that exist at the time, so this runs before every reading.
void announceActive() {
  QAccessible::setActive(true);
}

}  // namespace

AccessibleProbe::AccessibleProbe() {
  // Events go nowhere outside the process.
  QAccessible::installUpdateHandler([](QAccessibleEvent*) {});
}

QStringList AccessibleProbe::unnamed(QObject* root) const {
  auto* window = qobject_cast<QQuickWindow*>(root);
  QQuickItem* top = window ? window->contentItem() : qobject_cast<QQuickItem*>(root);
  QStringList out;
  announceActive();
  if (top)
    collect(top, top, out);
  return out;
}

QVariantMap AccessibleProbe::describe(QObject* item) const {
  announceActive();
  QAccessibleInterface* face = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
  if (!face)
    return {};
  const QAccessible::State state = face->state();
  return {{QStringLiteral("name"), nameOf(item)},
          {QStringLiteral("description"), face->text(QAccessible::Description)},
          {QStringLiteral("role"), int(face->role())},
          {QStringLiteral("checkable"), bool(state.checkable)},
          {QStringLiteral("checked"), bool(state.checked)}};
}

}  // namespace zelvaro::test
