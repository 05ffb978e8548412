#pragma once

#include <QString>
#include <optional>

#include "meeting.h"

namespace zelvaro::bench {

// Asks the service for a fresh pass before every connection, as the program does; the host key makes a host.
Meeting::PassFetcher passFor(QString server, QString code, QString name, std::optional<QString> hostKey = {});

}  // namespace zelvaro::bench
