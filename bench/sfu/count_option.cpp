/*
 * Parses one optional integer option, rejecting non-numbers and values below the minimum without
 * touching the target.
 */
#include "count_option.h"

namespace zelvaro::bench {

bool readCount(const QCommandLineParser& parser, const QCommandLineOption& option, int minimum, int* into) {
  if (!parser.isSet(option))
    return true;
  bool number = false;
  const int value = parser.value(option).toInt(&number);
  if (!number || value < minimum)
    return false;
  *into = value;
  return true;
}

}  // namespace zelvaro::bench
