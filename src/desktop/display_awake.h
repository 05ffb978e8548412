#pragma once

#include <QString>
#include <memory>

namespace zelvaro {

// Keeps the display on (no blanking, no lock for idleness) while held: in a meeting the user watches without touching
// anything. The system's own rules return with release() or when the holder goes. Failures only log.
class DisplayAwake {
 public:
  virtual ~DisplayAwake() = default;
  // `reason` is what the system shows of who keeps the display on. Holding again while held changes nothing.
  virtual void hold(const QString& reason) = 0;
  virtual void release() = 0;
};

// The system's means (on Linux the session bus's screen saver inhibitor, on Windows a power request); null where
// there is none, with a debug line.
std::shared_ptr<DisplayAwake> systemDisplayAwake();

}  // namespace zelvaro
