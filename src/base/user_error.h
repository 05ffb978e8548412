#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace zelvaro {

// A failure whose `message` is meant for the user and shown unchanged.
class UserError : public std::exception {
 public:
  explicit UserError(QString message) : message(std::move(message)), utf8_(this->message.toUtf8()) {}
  const char* what() const noexcept override { return utf8_.constData(); }

  QString message;

 private:
  QByteArray utf8_;
};

}  // namespace zelvaro
