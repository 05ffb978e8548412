// Starts making the DTLS certificate as the program does at start-up, and ends at once, as a user who closes the
// window right away would.
#include <QCoreApplication>

#include "webrtc_client.h"

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  zelvaro::media::gst::warmUpWebRtc();
  return 0;
}
