#include "link_handler.h"

namespace zelvaro {

// The desktop entry (runner/linux/zelvaro.desktop.in) is the handler's declaration.
void registerLinkHandler() {}

}  // namespace zelvaro
