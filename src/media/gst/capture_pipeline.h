#pragma once

#include <gst/gst.h>

#include "media.h"

namespace zelvaro::media::gst {

// device ! mode (the device's mode chosen for the request, when it lists them) ! jpegdec (for MJPEG) ! convert !
// scale ! videorate (dropping only) ! constraints (I420 at the asked size and rate, the rate no higher than the mode's)
// ! gate (identity) ! tee "out".
GstElement* buildCameraPipeline(GstDevice* device, const CaptureConstraints& constraints);

// device ! convert ! 48 kHz mono ! webrtcdsp "dsp" (when any processing is asked) ! gate (volume) ! tee "out"; with
// echo cancellation also the far branch its canceller reads, appsrc "echo-far" ! webrtcechoprobe ! fakesink, which
// EchoPath feeds.
GstElement* buildMicrophonePipeline(GstDevice* device, const CaptureConstraints& constraints);

// The cap on shared screens and windows: text stays sharp while the encoder and the network stay cheap.
inline constexpr int kDisplayFrameRate = 15;

// display source ! convert ! I420 at kDisplayFrameRate ! gate (identity) ! tee "out"; takes the source element.
GstElement* buildDisplayPipeline(GstElement* source);

}  // namespace zelvaro::media::gst
