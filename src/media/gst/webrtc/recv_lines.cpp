/*
 * Keeps the ordered consumer m-lines of the receive offer. place() reuses the closed line of the
 * same mid, else the first closed line of the same kind, else appends. unplace() reverts one
 * placement, and close() marks lines rejected but keeps them.
 */
#include "recv_lines.h"

#include <algorithm>

#include "media_error.h"

namespace zelvaro::media::gst {

RecvLines::Placement RecvLines::place(ConsumerMedia media) {
  const auto sameMid = [&media](const RecvLine& line) { return line.media.mid == media.mid; };
  auto found = std::find_if(lines_.begin(), lines_.end(), sameMid);
  if (found != lines_.end() && !found->closed)
    throw MediaError(QStringLiteral("The media server sent unusable connection details."));
  if (found == lines_.end())
    found = std::find_if(lines_.begin(), lines_.end(),
                         [&media](const RecvLine& line) { return line.closed && line.media.kind == media.kind; });
  if (found == lines_.end()) {
    lines_.push_back(RecvLine{std::move(media), false});
    return Placement{lines_.size() - 1, std::nullopt};
  }
  // The closed line is copied before it is overwritten, so unplace() can put it back.
  Placement placement{std::size_t(found - lines_.begin()), *found};
  *found = RecvLine{std::move(media), false};
  return placement;
}

void RecvLines::unplace(const Placement& placement) {
  if (placement.index >= lines_.size())
    return;
  if (placement.replaced)
    lines_[placement.index] = *placement.replaced;
  else if (placement.index + 1 == lines_.size())
    lines_.pop_back();
}

void RecvLines::close(const QString& mid) {
  for (RecvLine& line : lines_)
    if (line.media.mid == mid)
      line.closed = true;
}

}  // namespace zelvaro::media::gst
