#include "row_model.h"

#include <QSet>

namespace zelvaro {

namespace {
constexpr int rowRole = Qt::UserRole + 1;
}

void RowModel::setByPosition(const QList<QVariantMap>& rows) {
  const int before = count();
  const int common = std::min<int>(before, int(rows.size()));
  // Each changed row is announced on its own: the unchanged rows keep their bindings untouched.
  for (int i = 0; i < common; ++i) {
    if (rows_[i] == rows[i])
      continue;
    rows_[i] = rows[i];
    Q_EMIT dataChanged(index(i), index(i), {rowRole});
  }
  if (rows.size() > before) {
    beginInsertRows({}, before, int(rows.size()) - 1);
    rows_.append(rows.mid(before));
    endInsertRows();
  } else if (rows.size() < before) {
    beginRemoveRows({}, int(rows.size()), before - 1);
    rows_.resize(rows.size());
    endRemoveRows();
  }
  if (count() != before)
    Q_EMIT countChanged();
}

void RowModel::setByKey(const QList<QVariantMap>& rows, const QString& key) {
  const int before = count();
  QSet<QString> wanted;
  for (const QVariantMap& row : rows)
    wanted.insert(row.value(key).toString());
  // Rows that went, last first so the indexes stay valid.
  for (int i = count() - 1; i >= 0; --i) {
    if (wanted.contains(rows_[i].value(key).toString()))
      continue;
    beginRemoveRows({}, i, i);
    rows_.removeAt(i);
    endRemoveRows();
  }
  // Walk both lists together: a matching key updates in place, anything else is a new row at that place.
  for (int i = 0; i < rows.size(); ++i) {
    if (i < count() && rows_[i].value(key) == rows[i].value(key)) {
      if (rows_[i] != rows[i]) {
        rows_[i] = rows[i];
        Q_EMIT dataChanged(index(i), index(i), {rowRole});
      }
      continue;
    }
    beginInsertRows({}, i, i);
    rows_.insert(i, rows[i]);
    endInsertRows();
  }
  // Rows the new order left behind (a reordering, which the callers do not produce).
  if (count() > rows.size()) {
    beginRemoveRows({}, int(rows.size()), count() - 1);
    rows_.resize(rows.size());
    endRemoveRows();
  }
  if (count() != before)
    Q_EMIT countChanged();
}

void RowModel::setValue(int index, const QString& field, const QVariant& value) {
  if (index < 0 || index >= count() || rows_[index].value(field) == value)
    return;
  rows_[index].insert(field, value);
  Q_EMIT dataChanged(this->index(index), this->index(index), {rowRole});
}

void RowModel::append(const QList<QVariantMap>& rows) {
  if (rows.isEmpty())
    return;
  beginInsertRows({}, count(), count() + int(rows.size()) - 1);
  rows_.append(rows);
  endInsertRows();
  Q_EMIT countChanged();
}

void RowModel::removeFirst(int n) {
  n = std::min(n, count());
  if (n <= 0)
    return;
  beginRemoveRows({}, 0, n - 1);
  rows_.remove(0, n);
  endRemoveRows();
  Q_EMIT countChanged();
}

int RowModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : count();
}

QVariant RowModel::data(const QModelIndex& index, int role) const {
  if (role != rowRole || !index.isValid() || index.row() >= count())
    return {};
  return rows_[index.row()];
}

QHash<int, QByteArray> RowModel::roleNames() const {
  return {{rowRole, "row"}};
}

}  // namespace zelvaro
