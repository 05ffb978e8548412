#pragma once

namespace zelvaro {

// Gives the screens the real media engine: GStreamer capture, the device lists, and meetings whose SFU client is the
// webrtcbin one; and the desktop's notifier. The engine starts when a screen first uses it (the pre-join screen's
// preview), not with the program: the home screen needs none of it. Starting it also starts making the process's DTLS
// certificate, so the join does not wait for it.
void installMediaServices();

}  // namespace zelvaro
