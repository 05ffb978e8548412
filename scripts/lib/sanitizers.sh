# Sourced by scripts/asan, scripts/tsan and scripts/fuzz (which set $root): the suites the sanitizer builds run and
# the shared build step.

# The unit suites of the core and of the media engine. The UI suites stay out (QML and the scene graph cost build
# time and hold little of our own code), and so do tst_display_capture and tst_video_view: they measure frame rates
# under Xvfb, which a sanitizer's slowdown breaks.
core_suites=(tst_settings tst_api tst_signaling tst_meeting_model tst_meeting_join tst_meeting_recovery
  tst_meeting_notifications tst_meeting_actions tst_meeting_screen tst_ordered_json tst_link_quality tst_meeting_links)
media_suites=(tst_capture tst_video_renderer tst_audio_playout tst_sfu_mapping tst_vp8_frame_gate tst_serial_queue
  tst_bandwidth_estimator tst_early_exit tst_pacer tst_encoder_timeline tst_camera_modes
  tst_audio_concealment tst_audio_sending tst_echo_delay tst_lip_sync)
# Real clients against the local meeting service (tst_e2e_network needs root).
e2e_suites=(tst_e2e_media tst_e2e_churn tst_e2e_network)

sanitizer_files="$root/tests/sanitizers"

# Builds targets of a build folder under the machine's build lock (unless the caller holds it already).
build_targets() {
  local build=$1
  shift
  if [ -n "${ZELVARO_BUILD_LOCK_HELD:-}" ]; then
    cmake --build "$build" -j2 --target "$@"
  else
    flock /tmp/zelvaro-build.lock cmake --build "$build" -j2 --target "$@"
  fi
}

# A ctest -R expression naming exactly the given tests.
exactly() {
  local IFS='|'
  echo "^($*)\$"
}
