#pragma once

namespace zelvaro {

// Gives the screens the real media engine: GStreamer capture, and meetings whose SFU client is the webrtcbin one.
// Starts making the process's DTLS certificate at once, so the first join does not wait for it.
void installMediaServices();

}  // namespace zelvaro
