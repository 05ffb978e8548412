#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>
#include <QVariantMap>

namespace zelvaro {

// A list of rows for a QML view, each row one map read by the delegate as `row`. Updating it keeps the delegates that
// still stand: by position (a delegate keeps its place and takes the new values) or by a key (a delegate follows its
// row while rows before and after it come and go). Only rows whose values changed are announced.
class RowModel : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  using QAbstractListModel::QAbstractListModel;

  int count() const { return int(rows_.size()); }
  const QList<QVariantMap>& rows() const { return rows_; }
  Q_INVOKABLE QVariantMap at(int index) const { return rows_.value(index); }

  // Row i of the new list takes the place of row i of the old one; rows are added or removed at the end.
  void setByPosition(const QList<QVariantMap>& rows);
  // Rows are matched by the value under `key`; both lists keep the matched rows in the same order.
  void setByKey(const QList<QVariantMap>& rows, const QString& key);
  // One value of one row, announced only when it changed; an index outside the list does nothing.
  void setValue(int index, const QString& field, const QVariant& value);
  // Rows added at the end, announced as one insertion.
  void append(const QList<QVariantMap>& rows);
  // The first `n` rows go (all when there are fewer), announced as one removal.
  void removeFirst(int n);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void countChanged();

 private:
  QList<QVariantMap> rows_;
};

}  // namespace zelvaro
