/*
 * Turns a pair of descriptors into a byte stream whose blocked calls can be interrupted. Reads and
 * writes try the descriptor first and, when it is not ready, poll it together with an eventfd that
 * Close raises. A write holds a mutex to its end, which keeps messages whole and stops Close from
 * closing the descriptor under it.
 */
#include "zelk/lsp/stream.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/format.hpp"

namespace zelk::lsp {
namespace {

void SetNonBlocking(int fd) {
  // The current flags are read first so that setting the new one keeps the others.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

// Both descriptors are non-blocking and every wait polls the wake descriptor too, so Close never
// waits behind a read or a write that a silent server holds up.
FdStream::FdStream(int read_fd, int write_fd)
    : read_fd_(read_fd), write_fd_(write_fd), wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  SetNonBlocking(read_fd_);
  SetNonBlocking(write_fd_);
}

FdStream::~FdStream() {
  if (read_fd_ >= 0) ::close(read_fd_);
  // A socket uses one descriptor for both directions and must be closed only once.
  if (write_fd_ >= 0 && write_fd_ != read_fd_) ::close(write_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

base::Result<size_t> FdStream::Read(char* buf, size_t len) {
  for (;;) {
    if (closed_) return base::Fail(base::Error(kClosedPipe));
    ssize_t got = ::read(read_fd_, buf, len);
    if (got > 0) return static_cast<size_t>(got);
    if (got == 0) return base::Fail(base::Error(kEOF));
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return base::Fail(base::Sprintf("read: %s", std::strerror(errno)));
    }
    // The wake descriptor is never drained, so after Close each poll returns at once and the loop
    // meets closed_ at its top.
    pollfd fds[2] = {{read_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
      return base::Fail(base::Sprintf("read: %s", std::strerror(errno)));
    }
  }
}

base::Status FdStream::Write(std::string_view data) {
  std::lock_guard lock(write_mu_);
  size_t done = 0;
  while (done < data.size()) {
    if (closed_ || write_fd_ < 0) return base::Fail(base::Error(kClosedPipe));
    // A socket must not raise SIGPIPE; for pipes the process ignores the signal.
    ssize_t n = ::send(write_fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = ::write(write_fd_, data.data() + done, data.size() - done);
    if (n > 0) {
      // A partial send moves the start on: with 10 bytes and 4 sent, the next round offers the
      // remaining 6.
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) {
      return base::Fail(base::Error(kClosedPipe));
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      return base::Fail(base::Sprintf("write: %s", std::strerror(errno)));
    }
    pollfd fds[2] = {{write_fd_, POLLOUT, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
      return base::Fail(base::Sprintf("write: %s", std::strerror(errno)));
    }
  }
  return base::Ok();
}

base::Status FdStream::Close() {
  // The flag goes up before the wake so that a woken thread sees it. The exchange lets only the
  // first call do the work.
  if (closed_.exchange(true)) return base::Ok();
  uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
  // A writer that is polling wakes, fails and frees this mutex. The read descriptor stays open
  // until destruction, as a reader may still be using it.
  std::lock_guard lock(write_mu_);
  // The peer sees the end of its input at once.
  if (write_fd_ == read_fd_) {
    ::shutdown(write_fd_, SHUT_RDWR);
  } else if (write_fd_ >= 0) {
    ::close(write_fd_);
    // Marks it closed for the destructor, which would otherwise close a number that may by then
    // belong to something else.
    write_fd_ = -1;
  }
  return base::Ok();
}

}  // namespace zelk::lsp
