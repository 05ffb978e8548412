/*
 * Turns the exception currently being handled into text a screen can show: a UserError's own
 * message, or a fixed sentence after logging anything else.
 */
#include "screen_errors.h"

#include <exception>

#include "logging.h"
#include "user_error.h"

namespace zelvaro {

QString messageOfCurrentException() {
  try {
    // Rethrows the active exception to sort it by type; called outside a handler, throw; would end
    // the program with std::terminate.
    throw;
  } catch (const UserError& e) {
    return e.message;
  } catch (const std::exception& e) {
    qCWarning(lcCore) << "unexpected failure:" << e.what();
  } catch (...) {
    qCWarning(lcCore) << "unexpected failure";
  }
  return QStringLiteral("Something unexpected went wrong. Try again.");
}

}  // namespace zelvaro
