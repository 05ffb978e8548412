#pragma once

#include <QString>
#include <QTimer>
#include <chrono>
#include <map>
#include <memory>

#include "echo_reference.h"
#include "gst_ptr.h"
#include "media.h"
#include "media_bridge.h"

namespace zelvaro::media::gst {

// Plays audio tracks on one output through a mixer, telling the microphones' echo cancellers what the speakers play.
// Each track's pipeline hands its audio over with the times it is to be played at; the mixer lays every track on one
// timeline by those times, so a track that comes late loses that piece instead of delaying all that follows.
class AudioPlayout {
 public:
  // `output`: the sink element to play into (taken); null means the default output device.
  explicit AudioPlayout(GstElement* output = nullptr);
  ~AudioPlayout();
  AudioPlayout(const AudioPlayout&) = delete;
  AudioPlayout& operator=(const AudioPlayout&) = delete;

  // Starts playing at once; a track already playing, a stopped one, or one not made by this engine is left alone.
  void play(const TrackPtr& track);
  // Ends the track's playback; its own pipeline keeps running.
  void remove(const QString& trackId);
  // Plays on `output` from now on (taken; null for the default output device), without a track noticing.
  void setOutput(GstElement* output);
  // Plays the sound beside whatever plays; a sound still playing gives way to it.
  void playSound(Sound sound);
  int playing() const { return static_cast<int>(inputs_.size()); }
  GstElement* pipeline() const { return pipeline_.get(); }
  EchoReference& echoReference() { return *echo_; }
  // How long after its time a track's audio is heard.
  std::chrono::nanoseconds outputLatency() const;

 private:
  struct Input {
    std::unique_ptr<MediaBridge> bridge;  // from the track's pipeline into mixSide's source
    GstElement* mixSide = nullptr;        // appsrc ! convert, in the playout pipeline
    GstPtr<GstPad> mixerPad;
  };
  void release(Input& input);
  void linkInput(GstElement* input, GstPtr<GstPad>& mixerPad);
  void unlinkInput(GstElement* input, GstPtr<GstPad>& mixerPad);
  void endSound();

  GstPtr<GstElement> pipeline_;
  GstElement* mixer_ = nullptr;
  GstElement* lastBeforeOutput_ = nullptr;
  GstElement* output_ = nullptr;
  std::unique_ptr<EchoReference> echo_;
  GstElement* sound_ = nullptr;  // the sound playing, or null
  GstPtr<GstPad> soundPad_;
  std::unique_ptr<QTimer> soundEnd_ = std::make_unique<QTimer>();  // takes the sound out after it played
  std::map<QString, Input> inputs_;
};

}  // namespace zelvaro::media::gst
