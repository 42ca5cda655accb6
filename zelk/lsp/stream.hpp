#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string_view>

#include "base/result.hpp"

namespace zelk::lsp {

// The error of a read or write on a connection that has ended; callers compare its kind.
inline constexpr base::ErrorKind kClosedPipe{"io: read/write on closed pipe"};
// End of the byte stream.
inline constexpr base::ErrorKind kEOF{"EOF"};

// What a connection talks over: a server's pipes in the program, a socket pair in tests.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Some bytes (at least one), or kEOF / an error.
  virtual base::Result<size_t> Read(char* buf, size_t len) = 0;
  // All of data, or an error.
  virtual base::Status Write(std::string_view data) = 0;
  // Wakes a blocked Read with kClosedPipe and makes later reads and writes fail.
  virtual base::Status Close() = 0;
};

// A stream over two descriptors (the same one twice for a socket). Close wakes a reader that is
// blocked in another thread; the descriptors are closed when the stream is destroyed.
class FdStream final : public ByteStream {
 public:
  FdStream(int read_fd, int write_fd);
  ~FdStream() override;
  FdStream(const FdStream&) = delete;
  FdStream& operator=(const FdStream&) = delete;

  base::Result<size_t> Read(char* buf, size_t len) override;
  base::Status Write(std::string_view data) override;
  base::Status Close() override;

 private:
  int read_fd_;
  int write_fd_;
  int wake_fd_;  // eventfd raised by Close
  std::atomic<bool> closed_{false};
  std::mutex write_mu_;  // guards write_fd_ against Close while a write runs
};

}  // namespace zelk::lsp
