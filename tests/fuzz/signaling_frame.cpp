// The signaling frame reader: any text the media server sends over the channel.
#include "signaling_frame.h"

#include "fuzz_support.h"
#include "ordered_json.h"

using namespace zelvaro;

namespace {

// The frame written back the way the server writes it.
QString written(const SignalingFrame& frame) {
  if (frame.kind == SignalingFrame::Kind::Notification)
    return QString::fromUtf8(encodeOrderedObject({{QStringLiteral("notification"), true},
                                                  {QStringLiteral("method"), frame.method},
                                                  {QStringLiteral("data"), frame.data}}));
  OrderedMembers members{{QStringLiteral("id"), frame.id}, {QStringLiteral("ok"), frame.ok}};
  if (!frame.ok)
    members.emplace_back(QStringLiteral("error"), frame.error);
  members.emplace_back(QStringLiteral("data"), frame.data);
  return QString::fromUtf8(encodeOrderedObject(members));
}

bool same(const SignalingFrame& a, const SignalingFrame& b) {
  return a.kind == b.kind && a.method == b.method && a.id == b.id && a.ok == b.ok && a.error == b.error &&
         a.data == b.data;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::startQt();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<SignalingFrame> frame = readSignalingFrame(QString::fromUtf8(fuzz::bytes(data, size)));
  if (!frame)
    return 0;
  // What the reader keeps of a frame does not depend on how the server spelled it.
  const std::optional<SignalingFrame> again = readSignalingFrame(written(*frame));
  fuzz::check(again && same(*frame, *again), "a frame written back reads the same");
  return 0;
}
