#pragma once

#include <QString>
#include <optional>

namespace zelvaro {

// Turns a typed or pasted code, an invite link ("<server>/m/<code>") or a link of the program's own scheme
// ("zelvaro:<code>") into the canonical code "abc-defg-hij"; none unless exactly ten letters remain. A link's server
// is not read: the code is looked up on the user's own server.
std::optional<QString> normalizeCode(const QString& text);

// The invite link of a meeting on the service at `server`.
QString inviteLink(const QString& server, const QString& meetingId);

}  // namespace zelvaro
