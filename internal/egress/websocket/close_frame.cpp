#include "internal/egress/websocket/close_frame.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace tavlen::egress::websocket {
namespace {

constexpr size_t kMaxControlPayload = 125;
constexpr uint8_t kOpcodeClose = 0x8;

}  // namespace

void CloseFrameScanner::Feed(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size() && state_ != State::Done) {
    switch (state_) {
      case State::Head: {
        // The 101 response has no body: frames begin right after its blank line.
        static constexpr std::string_view kEnd = "\r\n\r\n";
        const char c = bytes[i++];
        if (c == kEnd[head_matched_]) {
          if (++head_matched_ == static_cast<int>(kEnd.size())) state_ = State::FrameHeader;
        } else {
          head_matched_ = c == '\r' ? 1 : 0;
        }
        break;
      }
      case State::FrameHeader: {
        header_[header_len_++] = static_cast<uint8_t>(bytes[i++]);
        if (header_len_ < 2) break;
        const uint8_t len7 = header_[1] & 0x7f;
        const size_t extended = len7 == 126 ? 2 : len7 == 127 ? 8 : 0;
        const size_t need = 2 + extended + ((header_[1] & 0x80) ? 4 : 0);
        if (header_len_ == need) StartPayload();
        break;
      }
      case State::Payload: {
        const size_t take =
            static_cast<size_t>(std::min<uint64_t>(payload_left_, bytes.size() - i));
        if (is_close_) {
          for (size_t k = 0; k < take && payload_.size() < kMaxControlPayload; ++k) {
            uint8_t b = static_cast<uint8_t>(bytes[i + k]);
            if (masked_) b ^= mask_[payload_.size() % 4];
            payload_ += static_cast<char>(b);
          }
        }
        i += take;
        payload_left_ -= take;
        if (payload_left_ == 0) {
          if (is_close_) {
            close_ = std::move(payload_);
            state_ = State::Done;
          } else {
            header_len_ = 0;
            state_ = State::FrameHeader;
          }
        }
        break;
      }
      case State::Done:
        break;
    }
  }
}

void CloseFrameScanner::StartPayload() {
  const uint8_t len7 = header_[1] & 0x7f;
  size_t at = 2;
  uint64_t length = len7;
  if (len7 >= 126) {
    const size_t n = len7 == 126 ? 2 : 8;
    length = 0;
    for (size_t k = 0; k < n; ++k) length = (length << 8) | header_[at++];
  }
  masked_ = (header_[1] & 0x80) != 0;
  if (masked_) std::copy_n(header_.begin() + static_cast<std::ptrdiff_t>(at), 4, mask_.begin());
  is_close_ = (header_[0] & 0x0f) == kOpcodeClose;
  payload_.clear();
  payload_left_ = length;
  header_len_ = 0;
  if (length > 0) {
    state_ = State::Payload;
  } else if (is_close_) {
    close_ = std::string();
    state_ = State::Done;
  } else {
    state_ = State::FrameHeader;
  }
}

std::optional<CloseFrame> ParseClosePayload(std::string_view payload) {
  if (payload.size() < 2) return std::nullopt;
  CloseFrame frame;
  frame.code = (static_cast<uint8_t>(payload[0]) << 8) | static_cast<uint8_t>(payload[1]);
  std::string_view reason = payload.substr(2);
  while (!reason.empty()) {
    size_t width = 0;
    const char32_t r = base::utf8::Decode(reason, &width);
    if (r == base::utf8::kRuneError && width == 1) {
      base::utf8::Append(frame.reason, base::utf8::kRuneError);
    } else {
      frame.reason.append(reason.substr(0, width));
    }
    reason.remove_prefix(width);
  }
  return frame;
}

}  // namespace tavlen::egress::websocket
