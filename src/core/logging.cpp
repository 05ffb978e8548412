/*
 * Defines the four logging categories the core code writes to, all named under zelvaro.
 */
#include "logging.h"

namespace zelvaro {

Q_LOGGING_CATEGORY(lcCore, "zelvaro.core")
Q_LOGGING_CATEGORY(lcSettings, "zelvaro.settings")
Q_LOGGING_CATEGORY(lcApi, "zelvaro.api")
Q_LOGGING_CATEGORY(lcSignaling, "zelvaro.signaling")

}  // namespace zelvaro
