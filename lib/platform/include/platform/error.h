// Error values: a short lower-case message, optionally wrapping a cause.
// Printed outer first, "phrase: cause". Nothing in our own code throws.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace platform {

class [[nodiscard]] error {
 public:
  explicit error(std::string message) : message_(std::move(message)) {}

  // "phrase: <this error's text>", keeping this error as the cause.
  error wrap(std::string phrase) const& {
    error outer(std::move(phrase));
    outer.cause_ = std::make_shared<const error>(*this);
    return outer;
  }
  error wrap(std::string phrase) && {
    error outer(std::move(phrase));
    outer.cause_ = std::make_shared<const error>(std::move(*this));
    return outer;
  }

  std::string text() const { return cause_ ? message_ + ": " + cause_->text() : message_; }
  const std::string& message() const { return message_; }
  const error* cause() const { return cause_.get(); }

  // The operating-system code behind a failure (errno, or a Windows error
  // code); 0 when the failure did not come from the system.
  int64_t systemCode() const { return code_; }
  error withSystemCode(int64_t code) && {
    code_ = code;
    return std::move(*this);
  }

 private:
  std::string message_;
  std::shared_ptr<const error> cause_;
  int64_t code_ = 0;
};

// An error value that may be empty: std::nullopt means success.
using status = std::optional<error>;

// A value or an error. No implicit conversion to bool: ask ok().
template <typename T>
class [[nodiscard]] result {
 public:
  result(T value) : v_(std::move(value)) {}
  result(platform::error e) : v_(std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const platform::error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, platform::error> v_;
};

}  // namespace platform
