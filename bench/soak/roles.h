#pragma once

#include <QCoroTask>

#include "options.h"

namespace zelvaro::bench {

// The measured client: joins (making the meeting, as its host, unless one is named), stays `seconds` and prints a
// CSV line of what the process holds when idle before joining, every `interval` seconds in the meeting, a few seconds
// after leaving, and once more after the allocator gave back what it could. Returns the exit status.
QCoro::Task<int> stay(Options options);

// One participant coming and going: a visit every `cycle` seconds (joins, turns the camera off and on, shares the
// screen when there is one, chats, raises a hand, reacts, leaves) for `seconds`, never in a quiet window. Prints the
// tally on standard error. Returns the exit status.
QCoro::Task<int> churn(Options options);

}  // namespace zelvaro::bench
