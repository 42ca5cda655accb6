#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/duration.hpp"
#include "base/header.hpp"
#include "base/time.hpp"

namespace tavlen::mitm {

// Body bytes shared between a record and its copies. Never changed once made, so a reader that
// holds a record keeps the bytes it saw whatever later updates do.
class SharedBytes {
 public:
  SharedBytes() = default;
  explicit SharedBytes(std::string bytes)
      : bytes_(bytes.empty() ? nullptr : std::make_shared<const std::string>(std::move(bytes))) {}

  std::string_view view() const { return bytes_ ? std::string_view(*bytes_) : std::string_view(); }
  size_t size() const { return bytes_ ? bytes_->size() : 0; }
  bool empty() const { return size() == 0; }

 private:
  std::shared_ptr<const std::string> bytes_;
};

// A header map shared the same way; null when the message had none.
using SharedHeader = std::shared_ptr<const base::Header>;

enum State : int { StateOpen = 0, StateDone = 1, StateError = 2 };

// The content kind of a flow: one of the literals below, or empty while an ordinary flow is open.
using Kind = std::string;
inline constexpr std::string_view KindTunnel = "tunnel";
inline constexpr std::string_view KindWebSocket = "ws";

// One exchange captured by the proxy. Records in the store are replaced, never edited, so a
// record handed out stays as it was.
struct Flow {
  uint64_t ID = 0;
  base::Time Start{};
  base::Time End{};  // the zero time while open
  mitm::State State = StateOpen;
  std::string Error;
  std::string Method;
  std::string URL;
  std::string Scheme;
  std::string Host;
  std::string Port;
  std::string Path;
  std::string Proto;
  SharedHeader ReqHeader;
  SharedBytes ReqBody;
  bool ReqStreamed = false;
  int Status = 0;
  SharedHeader RespHeader;
  SharedBytes RespBody;
  int64_t RespSize = 0;
  bool RespStreamed = false;
  mitm::Kind Kind;
  bool Tunnel = false;
  std::string ClientAddr;
  std::string App;
  // ReqBody is the decoded form of a body that came with a Content-Encoding.
  bool ReqDecoded = false;
  // ReqBody was cut to the body limit.
  bool ReqCut = false;

  // End minus Start once finished; while open, the time elapsed so far.
  base::Duration Duration() const;
  bool HTTPS() const;
};

using FlowRef = std::shared_ptr<const Flow>;

// The content kind from a Content-Type value (may be empty) and a path without query and
// fragment: the media type first, then the extension.
Kind Classify(std::string_view content_type, std::string_view path);

}  // namespace tavlen::mitm
