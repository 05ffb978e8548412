#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <exception>
#include <optional>
#include <type_traits>

#include "timings.h"
#include "user_error.h"

namespace zelvaro::test {

// The product's timings divided by 50, so a 10-second limit takes 200 ms in a test.
inline Timings fastTimings() {
  return Timings{}.scaledDown(50);
}

namespace detail {
template <typename T, typename Result>
QCoro::Task<> settle(QCoro::Task<T> task, Result* result, std::exception_ptr* error, bool* done, QEventLoop* loop) {
  try {
    if constexpr (std::is_void_v<T>)
      co_await std::move(task);
    else
      result->emplace(co_await std::move(task));
  } catch (...) {
    *error = std::current_exception();
  }
  *done = true;
  loop->quit();
}
}  // namespace detail

// Runs `task` to completion on a nested event loop and returns its result or rethrows its failure. (QCoro 0.8's
// waitFor never returns when the task throws.)
template <typename T>
T run(QCoro::Task<T> task) {
  QEventLoop loop;
  bool done = false;
  std::exception_ptr error;
  using Result = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;
  Result result{};
  detail::settle(std::move(task), &result, &error, &done, &loop);
  if (!done)
    loop.exec();
  if (error)
    std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>)
    return *std::move(result);
}

// Every message logged while it lives.
class LogCapture {
 public:
  LogCapture() : previous_(qInstallMessageHandler(&LogCapture::record)) { messages().clear(); }
  ~LogCapture() { qInstallMessageHandler(previous_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  static QStringList& messages() {
    static QStringList recorded;
    return recorded;
  }

 private:
  static void record(QtMsgType, const QMessageLogContext&, const QString& message) { messages() << message; }
  QtMessageHandler previous_;
};

// Runs `task` and returns the message it failed with, or none when it succeeded.
template <typename T>
std::optional<QString> failureOf(QCoro::Task<T> task) {
  try {
    run(std::move(task));
  } catch (const UserError& e) {
    return e.message;
  }
  return std::nullopt;
}

}  // namespace zelvaro::test
