#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// A sentinel that errors can carry and callers can test for through any number of wraps.
// Kinds compare by identity: declare each one once as an inline constant.
struct ErrorKind {
  std::string_view text;
};

// Extra data an error carries for callers that need more than its text (the files a partial
// load skipped, say). Found again through Error::As.
class ErrorDetail {
 public:
  virtual ~ErrorDetail() = default;
};

// An error value: a message, an optional kind, an optional detail and the errors it wraps.
// Copies share one immutable state, so passing errors around is cheap.
class Error {
 public:
  explicit Error(std::string message);
  explicit Error(const ErrorKind& kind);
  Error(std::string message, const ErrorKind& kind);

  // The whole text, causes included, as the user sees it.
  const std::string& Message() const { return impl_->message; }
  const ErrorKind* Kind() const { return impl_->kind; }
  const std::vector<Error>& Causes() const { return impl_->causes; }

  // True when this error or any error it wraps has the kind.
  bool Is(const ErrorKind& kind) const;

  // The first detail of type T in this error or the errors it wraps.
  template <class T>
  const T* As() const {
    if (auto* d = dynamic_cast<const T*>(impl_->detail.get())) return d;
    for (const Error& c : impl_->causes) {
      if (auto* d = c.template As<T>()) return d;
    }
    return nullptr;
  }

  Error WithKind(const ErrorKind& kind) const;
  Error WithDetail(std::shared_ptr<const ErrorDetail> detail) const;
  // A new error with the given text that wraps these causes (what %w does).
  static Error Wrapping(std::string message, std::vector<Error> causes);

 private:
  struct Impl {
    std::string message;
    const ErrorKind* kind = nullptr;
    std::shared_ptr<const ErrorDetail> detail;
    std::vector<Error> causes;
  };
  explicit Error(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

// "context: cause", keeping the cause reachable.
Error Wrap(const Error& cause, std::string_view context);

// One error holding several: the text is one message per line. Joining one error gives it back.
Error Join(std::vector<Error> errors);

}  // namespace base
