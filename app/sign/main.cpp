// tavlen-sign: the release side of the update check.
//   tavlen-sign keygen KEYFILE            writes a new private key (never over a file) and prints
//                                         the public key line to build the program with
//   tavlen-sign sign KEYFILE FILE [NAME]  writes FILE.sig for the asset NAME (default: FILE's name)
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

int Keygen(const std::string& key_file) {
  auto pair = tavlen::update::GenerateKeyPair();
  if (!pair) return Fail(pair.error().Message());
  auto written = base::WriteFileExclusive(key_file, pair->PrivateKeyPEM, 0600);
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
