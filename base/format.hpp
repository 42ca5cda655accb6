#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.hpp"

namespace base {

// One argument of Sprintf, converted at the call. Anything with a String() member formats as that
// text; std::chrono durations format as Go durations ("1m30s").
class FormatArg {
 public:
  enum class Type { Text, Int, Uint, Float, Bool, Err, List };

  FormatArg(std::string_view v) : type_(Type::Text), text_(v) {}
  FormatArg(const std::string& v) : type_(Type::Text), text_(v) {}
  FormatArg(const char* v) : type_(Type::Text), text_(v ? v : "") {}
  FormatArg(char v) : type_(Type::Int), int_(static_cast<unsigned char>(v)), is_char_(true) {}
  FormatArg(bool v) : type_(Type::Bool), int_(v ? 1 : 0) {}
  template <std::signed_integral T>
    requires(!std::same_as<T, char> && !std::same_as<T, bool>)
  FormatArg(T v) : type_(Type::Int), int_(static_cast<int64_t>(v)) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
  FormatArg(T v) : type_(Type::Uint), uint_(static_cast<uint64_t>(v)) {}
  template <std::floating_point T>
  FormatArg(T v) : type_(Type::Float), float_(static_cast<double>(v)), float32_(sizeof(T) == 4) {}
  FormatArg(const Error& e) : type_(Type::Err), text_(e.Message()), error_(&e) {}
  template <class Rep, class Period>
  FormatArg(std::chrono::duration<Rep, Period> d)
      : type_(Type::Text),
        text_(DurationText(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count())) {}
  template <class T>
    requires requires(const T& t) {
      { t.String() } -> std::convertible_to<std::string>;
    }
  FormatArg(const T& v) : type_(Type::Text), text_(v.String()) {}
  FormatArg(const std::vector<std::string>& v);
  template <class T>
    requires(std::is_arithmetic_v<T>)
  FormatArg(const std::vector<T>& v) : type_(Type::List) {
    for (const T& x : v) list_.emplace_back(FormatArg(x).Plain());
  }

  Type type() const { return type_; }
  const Error* error() const { return error_; }
  int64_t int_value() const { return int_; }
  uint64_t uint_value() const { return uint_; }
  double float_value() const { return float_; }
  bool is_float32() const { return float32_; }
  const std::vector<std::string>& list() const { return list_; }
  // The %v form.
  std::string Plain() const;

 private:
  friend std::string SprintfArgs(std::string_view, std::initializer_list<FormatArg>);
  static std::string DurationText(int64_t nanoseconds);
  Type type_;
  std::string text_;
  int64_t int_ = 0;
  uint64_t uint_ = 0;
  double float_ = 0;
  bool float32_ = false;
  bool is_char_ = false;
  const Error* error_ = nullptr;
  std::vector<std::string> list_;
};

std::string SprintfArgs(std::string_view format, std::initializer_list<FormatArg> args);

// Formats like Go's fmt.Sprintf: %s %v %d %q %x %X %o %b %c %t %f %e %g %w %%, with the flags
// "+- #0", width and precision. Messages are written with the same verbs throughout the program.
template <class... A>
std::string Sprintf(std::string_view format, const A&... args) {
  return SprintfArgs(format, {FormatArg(args)...});
}

// Like Sprintf; every %w argument (an Error) becomes a cause of the result, reachable by Is/As.
Error ErrorfArgs(std::string_view format, std::initializer_list<FormatArg> args);
template <class... A>
Error Errorf(std::string_view format, const A&... args) {
  return ErrorfArgs(format, {FormatArg(args)...});
}

}  // namespace base
