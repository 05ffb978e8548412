#pragma once

#include <QCoroTask>
#include <QCoroTimer>
#include <chrono>
#include <type_traits>

namespace zelvaro::bench {

// Whether `done()` came true within `limit`, asked every few milliseconds while the event loop goes on. Only the
// waiting is this coarse: the times it waits for are taken where they happen. `Done` is a lambda capturing by
// reference: trivially destroyed, so GCC 12's double destruction of co_await temporaries cannot harm it.
template <typename Done>
QCoro::Task<bool> waitUntil(Done done, std::chrono::milliseconds limit) {
  static_assert(std::is_trivially_destructible_v<Done>);
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end)
      co_return false;
    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
  }
  co_return true;
}

}  // namespace zelvaro::bench
