/*
 * Keeps the Windows display on with one power request per object. The request is created on the
 * first hold, set and cleared by hold and release, and closed with the object.
 */
#include <windows.h>

#include <string>

#include "display_awake.h"
#include "logging.h"

namespace zelvaro {

namespace {

// A power request for the display, made on the first hold with that hold's reason and closed with the object.
class PowerRequest : public DisplayAwake {
 public:
  ~PowerRequest() override {
    // Cleared first, so the request no longer holds the display when its handle closes.
    release();
    if (request_ != nullptr)
      CloseHandle(request_);
  }

  void hold(const QString& reason) override {
    if (held_)
      return;
    // The request is made once, so later holds keep the first hold's reason. A failed creation
    // leaves request_ null, so the next hold tries again.
    if (request_ == nullptr) {
      std::wstring text = reason.toStdWString();
      REASON_CONTEXT context{};
      context.Version = POWER_REQUEST_CONTEXT_VERSION;
      context.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
      context.Reason.SimpleReasonString = text.data();
      const HANDLE request = PowerCreateRequest(&context);
      if (request == INVALID_HANDLE_VALUE) {
        qCDebug(lcCore) << "the display may sleep: no power request, error" << GetLastError();
        return;
      }
      request_ = request;
    }
    // A refused set leaves held_ false, so release does nothing and the next hold tries again.
    held_ = PowerSetRequest(request_, PowerRequestDisplayRequired);
    if (!held_)
      qCDebug(lcCore) << "the display may sleep: the power request was refused, error" << GetLastError();
  }

  void release() override {
    if (held_)
      PowerClearRequest(request_, PowerRequestDisplayRequired);
    held_ = false;
  }

 private:
  HANDLE request_ = nullptr;
  bool held_ = false;
};

}  // namespace

std::shared_ptr<DisplayAwake> systemDisplayAwake() {
  return std::make_shared<PowerRequest>();
}

}  // namespace zelvaro
