/*
 * Declares the core's logging categories, defined in logging.cpp, for qCDebug and qCInfo.
 */
#pragma once

#include <QLoggingCategory>

namespace zelvaro {

Q_DECLARE_LOGGING_CATEGORY(lcCore)
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
Q_DECLARE_LOGGING_CATEGORY(lcApi)
Q_DECLARE_LOGGING_CATEGORY(lcSignaling)

}  // namespace zelvaro
