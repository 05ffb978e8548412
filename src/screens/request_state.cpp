/*
 * Each setter stores its value and notifies only on a real change, so setting an equal value stays
 * silent.
 */
#include "request_state.h"

namespace zelvaro {

void RequestState::setBusy(bool busy) {
  if (busy_ == busy)
    return;
  busy_ = busy;
  Q_EMIT busyChanged();
}

void RequestState::setError(const QString& error) {
  if (error_ == error)
    return;
  error_ = error;
  Q_EMIT errorChanged();
}

}  // namespace zelvaro
