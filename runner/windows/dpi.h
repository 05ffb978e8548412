#pragma once

// A length in logical pixels (96 DPI is 100 %) at the given DPI, cut toward zero. An unknown DPI (0) counts as 96.
constexpr int scaleForDpi(int logical, unsigned dpi) {
  const double scale = (dpi == 0 ? 96u : dpi) / 96.0;
  return static_cast<int>(logical * scale);
}
