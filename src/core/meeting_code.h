#pragma once

#include <QString>
#include <optional>

namespace zelvaro {

// Turns a typed or pasted code, or an invite link ("<server>/m/<code>"), into the canonical code "abc-defg-hij";
// none unless exactly ten letters remain.
std::optional<QString> normalizeCode(const QString& text);

// The invite link of a meeting on the service at `server`.
QString inviteLink(const QString& server, const QString& meetingId);

}  // namespace zelvaro
