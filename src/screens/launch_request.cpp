#include "launch_request.h"

#include <utility>

#include "meeting_code.h"

namespace zelvaro {

namespace {
// Far beyond any invite link; whatever is longer was not meant as one (a pasted document, a forged URL).
constexpr qsizetype maxArgumentLength = 2048;

LaunchRequest& pending() {
  static LaunchRequest request;
  return request;
}
}  // namespace

LaunchRequest launchRequestFrom(const QStringList& arguments) {
  // The message never repeats the argument: a link clicked elsewhere may hold anything.
  if (arguments.size() > 1)
    return {std::nullopt, QStringLiteral("Zelvaro opens one meeting at a time. Start it with one code or link.")};
  const QString text = arguments.value(0).trimmed();
  if (text.isEmpty())
    return {};
  const std::optional<QString> code = text.size() <= maxArgumentLength ? normalizeCode(text) : std::nullopt;
  if (!code)
    return {std::nullopt, QStringLiteral("Zelvaro was opened with something that is not a meeting code or link.")};
  return {code, QString()};
}

void setLaunchRequest(LaunchRequest request) {
  pending() = std::move(request);
  Q_EMIT LaunchRequests::instance().kept();
}

LaunchRequests& LaunchRequests::instance() {
  static LaunchRequests requests;
  return requests;
}

LaunchRequest takeLaunchRequest() {
  return std::exchange(pending(), LaunchRequest{});
}

}  // namespace zelvaro
