#pragma once

// Private to the WebSocket client: Beast appears here and in session.cpp only.

#include <boost/asio/compose.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cstddef>
#include <string_view>
#include <utility>

#include "internal/egress/websocket/close_frame.hpp"

namespace tavlen::egress::websocket {

// The layer under the WebSocket stream: passes everything through and shows the bytes it reads
// to a CloseFrameScanner, so the server's close frame is known even when Beast refuses it.
template <class NextLayer>
class CloseSniffer {
 public:
  using executor_type = typename NextLayer::executor_type;
  using next_layer_type = NextLayer;

  template <class... Args>
  explicit CloseSniffer(Args&&... args) : next_(std::forward<Args>(args)...) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  NextLayer& next_layer() noexcept { return next_; }
  const NextLayer& next_layer() const noexcept { return next_; }
  const CloseFrameScanner& Scanner() const { return scanner_; }

  template <class MutableBuffers, class ReadToken>
  auto async_read_some(const MutableBuffers& buffers, ReadToken&& token) {
    return boost::asio::async_compose<ReadToken, void(boost::beast::error_code, std::size_t)>(
        [this, buffers, started = false](auto& self, boost::beast::error_code ec = {},
                                         std::size_t n = 0) mutable {
          if (!started) {
            started = true;
            next_.async_read_some(buffers, std::move(self));
            return;
          }
          size_t left = n;
          for (auto it = boost::asio::buffer_sequence_begin(buffers);
               left > 0 && it != boost::asio::buffer_sequence_end(buffers); ++it) {
            boost::asio::const_buffer b = *it;
            const size_t k = std::min(left, b.size());
            scanner_.Feed(std::string_view(static_cast<const char*>(b.data()), k));
            left -= k;
          }
          self.complete(ec, n);
        },
        token, next_);
  }

  template <class ConstBuffers, class WriteToken>
  auto async_write_some(const ConstBuffers& buffers, WriteToken&& token) {
    return next_.async_write_some(buffers, std::forward<WriteToken>(token));
  }

 private:
  NextLayer next_;
  CloseFrameScanner scanner_;
};

// The end of the transport after a closing handshake is the next layer's. Its error is dropped:
// the handshake is over by then and the socket is closed next, and an error there (TLS data after
// the close notify, from a peer that answers the close again) would hide why the session ended.
template <class NextLayer>
void teardown(boost::beast::role_type role, CloseSniffer<NextLayer>& stream,
              boost::beast::error_code& ec) {
  using boost::beast::websocket::teardown;
  teardown(role, stream.next_layer(), ec);
  ec = {};
}

template <class NextLayer, class TeardownHandler>
void async_teardown(boost::beast::role_type role, CloseSniffer<NextLayer>& stream,
                    TeardownHandler&& handler) {
  boost::asio::async_compose<TeardownHandler, void(boost::beast::error_code)>(
      [role, &stream, started = false](auto& self, boost::beast::error_code = {}) mutable {
        if (!started) {
          started = true;
          using boost::beast::websocket::async_teardown;
          async_teardown(role, stream.next_layer(), std::move(self));
          return;
        }
        self.complete({});
      },
      handler, stream.next_layer());
}

}  // namespace tavlen::egress::websocket
