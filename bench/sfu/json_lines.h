#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <vector>

namespace zelvaro::bench {

// One decimal at most, as the result lines carry times and sizes.
double round1(double value);

// The median: the middle value, the mean of the middle two for an even count, null when there are none.
QJsonValue median(std::vector<double> values);

// Prints one result line on standard output: `fields` with "bench": "sfu" and "client": "ours".
void emitLine(QJsonObject fields);

}  // namespace zelvaro::bench
