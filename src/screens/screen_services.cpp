/*
 * Holds the single process-wide ScreenServices, made on first call.
 */
#include "screen_services.h"

namespace zelvaro {

ScreenServices& ScreenServices::current() {
  static ScreenServices services;
  return services;
}

}  // namespace zelvaro
