#pragma once

#include <QString>
#include <optional>

#include "media.h"

namespace zelvaro {

// What became of one device the preview asked for: nothing while it opens or once it works, else why it failed.
using DeviceProblem = std::optional<media::MediaFailure>;

// The pre-join notice for the camera and the microphone: which one is missing or blocked, and what the user can still
// do; empty when neither has a problem.
QString deviceNotice(DeviceProblem camera, DeviceProblem microphone);

// The short reason a device's toggle gives as its tooltip while the device cannot be used; empty without a problem.
QString deviceProblemText(media::MediaKind kind, DeviceProblem problem);

}  // namespace zelvaro
