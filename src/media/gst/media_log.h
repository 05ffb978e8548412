#pragma once

#include <QLoggingCategory>

// Diagnostics of the GStreamer engine ("zelvaro.media").
Q_DECLARE_LOGGING_CATEGORY(lcMedia)
