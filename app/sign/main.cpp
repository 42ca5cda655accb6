// tavlen-sign: the release side of the update check.
//   tavlen-sign keygen KEYFILE            writes a new private key (never over a file) and prints
//                                         the public key line to build the program with
//   tavlen-sign sign KEYFILE FILE [NAME]  writes FILE.sig for the asset NAME (default: FILE's name)
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "base/file.hpp"
#include "internal/update/signing.hpp"

namespace {

int Usage() {
  std::fputs(
      "usage: tavlen-sign keygen KEYFILE\n"
      "       tavlen-sign sign KEYFILE FILE [NAME]\n",
      stderr);
  return 2;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "tavlen-sign: %s\n", message.c_str());
  return 1;
}

// Creates the file with mode 0600; an existing file is never replaced.
base::Status WriteNewPrivate(const std::string& path, const std::string& data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return base::Fail(base::PathError("create", path, errno));
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return base::Fail(base::PathError("write", path, err));
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0)
    return base::Fail(base::PathError("close", path, errno));
  return base::Ok();
}

int Keygen(const std::string& key_file) {
  auto pair = tavlen::update::GenerateKeyPair();
  if (!pair) return Fail(pair.error().Message());
  auto written = WriteNewPrivate(key_file, pair->PrivateKeyPEM);
  if (!written) return Fail(written.error().Message());
  std::printf("%s\n", pair->PublicKey.c_str());
  return 0;
}

int Sign(const std::string& key_file, const std::string& file, const std::string& name) {
  auto key = base::ReadFile(key_file);
  if (!key) return Fail(key.error().Message());
  if (auto pub = tavlen::update::PublicKeyOf(*key); !pub) {
    return Fail(key_file + ": " + pub.error().Message());
  }
  auto signature = tavlen::update::SignFile(*key, file, name);
  if (!signature) return Fail(signature.error().Message());
  auto written = base::WriteFileAtomic(file + ".sig", *signature);
  if (!written) return Fail(written.error().Message());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "keygen") return Keygen(args[1]);
  if ((args.size() == 3 || args.size() == 4) && args[0] == "sign") {
    return Sign(args[1], args[2], args.size() == 4 ? args[3] : base::BaseName(args[2]));
  }
  return Usage();
}
