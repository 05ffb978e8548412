/*
 * Checks scaleForDpi at common DPIs and at 0, which counts as 96. At 168 the scale is 1.75, so 10
 * gives 17.5, cut to 17, and -10 gives -17.
 */
#include "dpi.h"

#include <doctest.h>

TEST_CASE("logical pixels scale with the DPI and are cut toward zero") {
  struct Case {
    unsigned dpi;
    int x;
    int width;
    int height;
  };
  const Case cases[] = {
      {96, 10, 1280, 720}, {120, 12, 1600, 900}, {144, 15, 1920, 1080}, {168, 17, 2240, 1260}, {0, 10, 1280, 720},
  };
  for (const Case& c : cases) {
    CAPTURE(c.dpi);
    CHECK(scaleForDpi(10, c.dpi) == c.x);
    CHECK(scaleForDpi(1280, c.dpi) == c.width);
    CHECK(scaleForDpi(720, c.dpi) == c.height);
  }
  CHECK(scaleForDpi(-10, 168) == -17);
}
