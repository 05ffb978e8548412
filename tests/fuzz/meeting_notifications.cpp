// The media server's notifications, applied to a Meeting: each input is a run of signaling frames, one a line.
#include <QCoreApplication>
#include <QSet>

#include "chat_message.h"
#include "fuzz_support.h"
#include "meeting.h"
#include "meeting_fixture.h"
#include "signaling_frame.h"

using namespace zelvaro;

namespace {

// Small caps, so that inputs reach them; a banner that clears itself without a timer, so that each input frees all
// it allocated (libFuzzer looks for a leak after every input that does not).
Timings cappedTimings() {
  Timings timings;
  timings.chatKept = 4;
  timings.reactionsKept = 3;
  timings.flash = std::chrono::milliseconds(0);
  return timings;
}

QCoro::Task<JoinPass> noPass() {
  co_return JoinPass{};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::startQt();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Timings timings = cappedTimings();
  // Not connected: the notifications alone drive the model, and a consume they start fails at once.
  Meeting meeting(noPass, nullptr, false, false, nullptr, timings);
  MeetingInspector inspector{meeting};
  for (const QByteArray& line : fuzz::bytes(data, size).split('\n')) {
    const std::optional<SignalingFrame> frame = readSignalingFrame(QString::fromUtf8(line));
    if (!frame || frame->kind != SignalingFrame::Kind::Notification)
      continue;
    ChatMessage::fromJson(frame->data.toObject());
    inspector.notify(frame->method, frame->data);
  }
  QSet<QString> ids;
  for (const Person& person : meeting.people())
    ids.insert(person.id);
  fuzz::check(ids.size() == meeting.people().size(), "a participant is listed once");
  fuzz::check(meeting.messages().size() <= timings.chatKept, "no more chat messages than are kept");
  fuzz::check(meeting.unread() <= meeting.messages().size(), "no more unread messages than are kept");
  fuzz::check(meeting.reactions().size() <= timings.reactionsKept, "no more reactions than are kept");
  QCoreApplication::processEvents();
  return 0;
}
