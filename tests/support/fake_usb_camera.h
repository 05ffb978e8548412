#pragma once

#include <gst/gst.h>

#include <optional>

namespace zelvaro::test {

// The modes of a common USB 2 webcam: MJPEG at 1280 x 720 and 640 x 480 at 30 or 15 fps; raw YUY2 at 1280 x 720
// only at 10 or 5 fps (all the bus carries uncompressed), at 640 x 480 and 320 x 240 at 30 fps.
inline constexpr const char* kFakeUsbCameraCaps =
    "image/jpeg, width=(int)1280, height=(int)720, framerate=(fraction){ 30/1, 15/1 }; "
    "image/jpeg, width=(int)640, height=(int)480, framerate=(fraction){ 30/1, 15/1 }; "
    "video/x-raw, format=(string)YUY2, width=(int)1280, height=(int)720, framerate=(fraction){ 10/1, 5/1 }; "
    "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, framerate=(fraction)30/1; "
    "video/x-raw, format=(string)YUY2, width=(int)320, height=(int)240, framerate=(fraction)30/1";

// How many pictures the fake USB camera tells apart: its marks count modulo this.
inline constexpr int kFakeUsbCameraMarks = 32;

// Registers (once) the live source behind "Fake USB Camera" and returns its launch description. It sends the mode it
// negotiated at that mode's rate on the pipeline clock, JPEG pictures really JPEG-encoded (jpegenc), each marked with
// its number: a moving square and the number in cells along the top.
const char* fakeUsbCameraLaunch();

// The number the fake USB camera marked a raw picture (I420, YUY2, ...) with; none when it carries no mark. The
// picture must still have the camera's size.
std::optional<int> fakeUsbCameraMark(GstBuffer* buffer, const GstCaps* caps);

}  // namespace zelvaro::test
