/*
 * Turns the failure reasons of the camera and microphone into the pre-join notice and into short
 * toggle tooltips. One failing device gets its own sentence plus what the user can still join
 * with. Two matching failures merge into one sentence, and differing ones are set side by side.
 */
#include "device_notice.h"

namespace zelvaro {

namespace {

using media::MediaFailure;
using media::MediaKind;

// Other falls through the switch to the generic "not available" sentence.
QString sentence(MediaKind kind, MediaFailure failure) {
  const bool camera = kind == MediaKind::Video;
  switch (failure) {
    case MediaFailure::NotFound:
      return camera ? QStringLiteral("No camera found.") : QStringLiteral("No microphone found.");
    case MediaFailure::Blocked:
      return camera ? QStringLiteral("Camera is blocked or in use by another program.")
                    : QStringLiteral("Microphone is blocked or in use by another program.");
    case MediaFailure::Other:
      break;
  }
  return camera ? QStringLiteral("Camera not available.") : QStringLiteral("Microphone not available.");
}

// Both devices failed the same way: one sentence for the two.
QString bothSentence(MediaFailure failure) {
  switch (failure) {
    case MediaFailure::NotFound:
      return QStringLiteral("No camera or microphone found.");
    case MediaFailure::Blocked:
      return QStringLiteral("Camera and microphone are blocked. Allow them in settings to be seen and heard.");
    case MediaFailure::Other:
      break;
  }
  return QStringLiteral("Camera and microphone not available.");
}

}  // namespace

// Example: camera Blocked, microphone NotFound gives "Camera is blocked or in use by another
// program. No microphone found. You can still join to see and hear the others."
QString deviceNotice(DeviceProblem camera, DeviceProblem microphone) {
  if (camera && !microphone)
    return sentence(MediaKind::Video, *camera) + QStringLiteral(" You can still join with audio.");
  if (microphone && !camera)
    return sentence(MediaKind::Audio, *microphone) + QStringLiteral(" You can still join with video.");
  // Reached with either both or neither set, so past this line both hold a value.
  if (!camera)
    return {};
  if (*camera == MediaFailure::Blocked && *microphone == MediaFailure::Blocked)
    return bothSentence(MediaFailure::Blocked);  // says what to do already
  const QString what = *camera == *microphone
                           ? bothSentence(*camera)
                           : sentence(MediaKind::Video, *camera) + u' ' + sentence(MediaKind::Audio, *microphone);
  return what + QStringLiteral(" You can still join to see and hear the others.");
}

QString deviceProblemText(MediaKind kind, DeviceProblem problem) {
  // chopped(1) drops the closing full stop, so NotFound for video gives "No camera found".
  return problem ? sentence(kind, *problem).chopped(1) : QString();
}

}  // namespace zelvaro
