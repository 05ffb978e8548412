/*
 * Tests the audio playout: captured tracks routed to a speaker element, the generated notification
 * sounds, swapping the speaker element, and the device catalog following fake devices. A Speaker
 * is a fakesink whose buffer probe counts every buffer and each one holding a sample beyond ±1000,
 * which is how the tests tell sound from silence. Fake devices are installed once before any test
 * runs. elementsMadeBy walks a pipeline through its nested bins to show which elements were added
 * or taken down.
 */
#include <QtTest>
#include <atomic>

#include "audio_playout.h"
#include "fake_devices.h"
#include "fake_media.h"
#include "gst_capture_source.h"
#include "gst_device_catalog.h"
#include "media_test_tools.h"
#include "sound_shapes.h"
#include "test_support.h"

using zelvaro::media::CaptureConstraints;
using zelvaro::media::DeviceRole;
using zelvaro::media::MediaKind;
using zelvaro::media::Sound;
using zelvaro::media::StreamPtr;
using zelvaro::media::gst::AudioPlayout;
using zelvaro::media::gst::GstCaptureSource;
using zelvaro::media::gst::GstDeviceCatalog;
using namespace zelvaro::test;

namespace {

// An output that counts the buffers carrying sound rather than silence.
struct Speaker {
  // The probe sees each buffer reaching the fakesink's sink pad and gets `this` as user data, so
  // the Speaker has to stay in place for as long as buffers can flow.
  Speaker() {
    element = gst_element_factory_make("fakesink", "speaker");
    GstPad* pad = gst_element_get_static_pad(element, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &Speaker::onBuffer, this, nullptr);
    gst_object_unref(pad);
  }
  // Reads the buffer as signed 16-bit samples, dropping an odd trailing byte. The first sample
  // louder than 1000 marks the whole buffer loud and ends the scan. A buffer that cannot be mapped
  // is counted but never loud.
  static GstPadProbeReturn onBuffer(GstPad*, GstPadProbeInfo* info, gpointer self) {
    GstMapInfo map;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    ++static_cast<Speaker*>(self)->buffers;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      const auto* samples = reinterpret_cast<const qint16*>(map.data);
      for (gsize i = 0; i < map.size / 2; ++i)
        if (qAbs(samples[i]) > 1000) {
          ++static_cast<Speaker*>(self)->loud;
          break;
        }
      gst_buffer_unmap(buffer, &map);
    }
    return GST_PAD_PROBE_OK;
  }
  GstElement* element = nullptr;
  // Atomic because the probe runs on the streaming thread while the test reads the counts on its
  // own thread.
  std::atomic<int> loud = 0;
  std::atomic<int> buffers = 0;
};

// Matches on the factory's name, not the element's name, so it counts every element of a kind
// whatever it was called. Resetting the GValue drops the reference to each item before the next
// one is fetched.
int elementsMadeBy(GstElement* pipeline, const char* factoryName) {
  int count = 0;
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
    if (factory && g_strcmp0(GST_OBJECT_NAME(factory), factoryName) == 0)
      ++count;
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  return count;
}

// The tone as captured, without voice processing that could damp a steady tone.
CaptureConstraints plainMicrophone() {
  CaptureConstraints constraints;
  constraints.video = false;
  constraints.echoCancellation = constraints.noiseSuppression = constraints.autoGainControl = false;
  return constraints;
}

}  // namespace

class TestAudioPlayout : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The device lists and the capture sources below rely on the fake camera, microphone and
  // speakers being registered first.
  void initTestCase() { installFakeDevices(); }

  void playsATrackAtOnceAndStopsOnRemoval() {
    Speaker speaker;
    GstCaptureSource source(std::chrono::seconds(5), speaker.element);
    const StreamPtr stream = run(source.openUserMedia(plainMicrophone()));
    const auto track = stream->firstOf(MediaKind::Audio);
    source.playout().play(track);
    // Playing the same track a second time adds nothing: the playout still counts one track.
    source.playout().play(track);
    QCOMPARE(source.playout().playing(), 1);
    // Loud buffers, not just any buffers, show that the captured tone reached the speaker.
    QTRY_VERIFY_WITH_TIMEOUT(speaker.loud > 5, 5000);

    // Removal takes down both ends of the link between the capture pipeline and the playout
    // pipeline, the interaudiosink and the interaudiosrc, while the capture track itself keeps
    // running.
    source.playout().remove(track->id());
    QCOMPARE(source.playout().playing(), 0);
    QCOMPARE(elementsMadeBy(captureTrack(stream, MediaKind::Audio)->pipeline(), "interaudiosink"), 0);
    QCOMPARE(elementsMadeBy(source.playout().pipeline(), "interaudiosrc"), 0);
    QVERIFY(!track->stopped());
    stream->stopAll();
  }

  void aTrackStoppedFirstIsRemovedCleanly() {
    GstCaptureSource source(std::chrono::seconds(5), gst_element_factory_make("fakesink", nullptr));
    const StreamPtr stream = run(source.openUserMedia(plainMicrophone()));
    source.playout().play(stream->firstOf(MediaKind::Audio));
    // Stopping the stream before removing its track must still leave nothing playing.
    stream->stopAll();
    source.playout().remove(stream->firstOf(MediaKind::Audio)->id());
    QCOMPARE(source.playout().playing(), 0);
  }

  void ignoresWhatItCannotPlay() {
    AudioPlayout playout(gst_element_factory_make("fakesink", nullptr));
    playout.play(std::make_shared<FakeTrack>(QStringLiteral("foreign"), MediaKind::Audio));
    GstCaptureSource source;
    CaptureConstraints camera;
    camera.audio = false;
    const StreamPtr stream = run(source.openUserMedia(camera));
    // Neither a track of another implementation nor a video track is taken up, so the count stays
    // at zero.
    playout.play(stream->firstOf(MediaKind::Video));
    QCOMPARE(playout.playing(), 0);
    stream->stopAll();
  }

  // Each sound is heard, no longer than it lasts, and the playout goes quiet again.
  void eachSoundIsHeardAndEnds_data() {
    QTest::addColumn<Sound>("sound");
    QTest::addColumn<int>("lengthMs");
    QTest::newRow("test") << Sound::Test << 1200;
    QTest::newRow("joined") << Sound::Joined << 420;
    QTest::newRow("left") << Sound::Left << 420;
    QTest::newRow("message") << Sound::Message << 160;
  }
  void eachSoundIsHeardAndEnds() {
    QFETCH(Sound, sound);
    QFETCH(int, lengthMs);
    using zelvaro::media::gst::soundAt;
    QCOMPARE(zelvaro::media::gst::soundLength(sound), lengthMs);
    // Soft edges: silent before and after, quiet at the very start, never above a quarter of full scale.
    QCOMPARE(soundAt(sound, -1).level, 0.0);
    QCOMPARE(soundAt(sound, lengthMs).level, 0.0);
    QVERIFY(soundAt(sound, 0).level < 0.05);
    for (int ms = 0; ms < lengthMs; ms += 5)
      QVERIFY(soundAt(sound, ms).level <= 0.25);
    Speaker speaker;
    AudioPlayout playout(speaker.element);
    playout.playSound(sound);
    QTRY_VERIFY2(speaker.loud > 0, qPrintable(QStringLiteral("the speaker had %1 buffers; the playout's state %2")
                                                  .arg(speaker.buffers)
                                                  .arg(int(GST_STATE(playout.pipeline())))));
    // Taken out a little after its end; what the mixer plays then is silence.
    QTest::qWait(lengthMs + 400);
    // Once the sound is over, the loud count must not rise during the next 200 ms.
    const int heard = speaker.loud;
    QTest::qWait(200);
    QCOMPARE(speaker.loud, heard);
    // Each loud buffer is weighed as 10 ms. For the 160 ms message sound this allows at most 26
    // loud buffers, and for the 1200 ms test sound at most 130.
    QVERIFY(speaker.loud * 10 <= lengthMs + 100);
  }

  // A new speaker takes over what plays, the test sound among it; the old one hears nothing more.
  void anotherSpeakerTakesOverAndPlaysTheTestSound() {
    Speaker first;
    Speaker second;
    AudioPlayout playout(first.element);
    playout.playSound(Sound::Test);
    QTRY_VERIFY(first.loud > 0);
    playout.setOutput(second.element);
    // Read after the switch, so any loud buffer the old speaker got once the output changed fails
    // the comparison below.
    const int heardBefore = first.loud;
    playout.playSound(Sound::Test);
    QTRY_VERIFY2(second.loud > 0, qPrintable(QStringLiteral("the new speaker had %1 buffers; the playout's state %2")
                                                 .arg(second.buffers)
                                                 .arg(int(GST_STATE(playout.pipeline())))));
    QCOMPARE(first.loud, heardBefore);
    // Only one fakesink is left in the pipeline: the old speaker is taken out, not kept beside the
    // new one.
    QCOMPARE(elementsMadeBy(playout.pipeline(), "fakesink"), 1);
  }

  // Devices plugged in and out show in the lists and are announced; the speaker is chosen among them.
  void theCatalogFollowsDevicesComingAndGoing() {
    AudioPlayout playout(gst_element_factory_make("fakesink", nullptr));
    GstDeviceCatalog catalog(playout);
    const auto ids = [&catalog](DeviceRole role) {
      QStringList found;
      for (const zelvaro::media::DeviceEntry& entry : catalog.devices(role))
        found << entry.id;
      return found;
    };
    QCOMPARE(ids(DeviceRole::Camera), QStringList{"Fake Camera"});
    QCOMPARE(ids(DeviceRole::Microphone), QStringList{"Fake Microphone"});
    QCOMPARE(ids(DeviceRole::Speaker), QStringList{"Fake Speakers"});
    int changes = 0;
    const auto subscription = catalog.onChange([&changes] { ++changes; });
    // Installing the fake devices again with a headset adds one device that is both a microphone
    // and a speaker. The lists are polled because the change reaches the catalog only after a
    // while.
    installFakeDevices({.headset = true});
    QTRY_COMPARE(ids(DeviceRole::Microphone), (QStringList{"Fake Microphone", "Fake Headset"}));
    QCOMPARE(ids(DeviceRole::Speaker), (QStringList{"Fake Speakers", "Fake Headset"}));
    QVERIFY(changes > 0);
    // Choosing the headset as the speaker replaces the output element rather than adding a second
    // one.
    catalog.useSpeaker(QStringLiteral("Fake Headset"));
    QCOMPARE(elementsMadeBy(playout.pipeline(), "fakesink"), 1);
    // Installing without options takes the headset away again.
    installFakeDevices();
    QTRY_COMPARE(ids(DeviceRole::Microphone), QStringList{"Fake Microphone"});
    QCOMPARE(ids(DeviceRole::Speaker), QStringList{"Fake Speakers"});
  }
};

QTEST_MAIN(TestAudioPlayout)
#include "tst_audio_playout.moc"
