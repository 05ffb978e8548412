/*
 * Helpers for the JSON-lines output: rounding to one decimal, a median over a copied vector, and
 * compact objects printed one per line and flushed at once.
 */
#include "json_lines.h"

#include <QJsonDocument>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zelvaro::bench {

double round1(double value) {
  return std::round(value * 10) / 10;
}

QJsonValue median(std::vector<double> values) {
  if (values.empty())
    return QJsonValue::Null;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  // For example, {3, 1, 2, 4} sorts to 1, 2, 3, 4; middle is 2, giving (2 + 3) / 2 = 2.5.
  return round1(values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2);
}

void emitLine(QJsonObject fields) {
  fields.insert(QStringLiteral("bench"), QStringLiteral("sfu"));
  fields.insert(QStringLiteral("client"), QStringLiteral("ours"));
  const QByteArray line = QJsonDocument(fields).toJson(QJsonDocument::Compact);
  std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace zelvaro::bench
