#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The server's close frame as it came over the wire. The WebSocket library refuses close frames
// whose code it does not accept (1014, 1015, 1016-2999) or whose reason is not UTF-8, and keeps
// neither code nor reason then; the session still reports them as the server's close.
namespace tavlen::egress::websocket {

// Follows the bytes a client reads, from the first byte of the handshake's response on, and keeps
// the payload of the first close frame. Only frame headers are read; payloads are skipped, so the
// cost does not grow with message size. One thread at a time.
class CloseFrameScanner {
 public:
  void Feed(std::string_view bytes);
  // The first close frame's payload once it has arrived whole; it holds at most 125 bytes, the
  // most a control frame may carry.
  const std::optional<std::string>& ClosePayload() const { return close_; }

 private:
  enum class State { Head, FrameHeader, Payload, Done };
  void StartPayload();

  State state_ = State::Head;
  // How much of "\r\n\r\n", the end of the handshake's response, has been matched.
  int head_matched_ = 0;
  std::array<uint8_t, 14> header_{};
  size_t header_len_ = 0;
  uint64_t payload_left_ = 0;
  bool masked_ = false;
  bool is_close_ = false;
  std::array<uint8_t, 4> mask_{};
  std::string payload_;
  std::optional<std::string> close_;
};

struct CloseFrame {
  int code = 0;
  // Bytes that are not UTF-8 are each replaced by U+FFFD.
  std::string reason;
};

// The code and reason of a close payload; none for a payload without a code (fewer than 2 bytes).
std::optional<CloseFrame> ParseClosePayload(std::string_view payload);

}  // namespace tavlen::egress::websocket
