/*
 * Downloads one release asset into a temporary file and hands back its path only after its
 * signature has been checked. The small signature file is fetched into memory first, then the
 * asset streams from the HTTP getter through a FetchSink and a ProgressWriter into a
 * FileHashWriter, which stores and hashes it in one pass. The size limit is tested against the
 * release's listed size, the announced length and the bytes that really arrive. Once the temporary
 * file exists, each later failure removes it.
 */
#include "internal/update/download.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/encoding.hpp"
#include "base/file.hpp"
#include "base/format.hpp"
#include "base/strings.hpp"
#include "internal/update/crypto.hpp"

namespace tavlen::update {
namespace {

// At most this much of a signature file is read.
constexpr size_t kMaxSignatureBytes = 65536;

// Takes the body of one GET: refuses a status other than 200, then either keeps the first
// kMaxSignatureBytes (no progress callback) or streams at most `limit` bytes through a
// ProgressWriter.
class FetchSink final : public ResponseSink {
 public:
  FetchSink(Writer* writer, const Progress* progress, int64_t limit)
      : writer_(writer), progress_(progress), limit_(limit) {}

  bool OnHead(const ResponseHead& head) override {
    head_ = head;
    if (head.StatusCode != 200) return false;
    if (progress_) {
      // An announced length over the limit ends the transfer before any byte is written.
      if (head.ContentLength > limit_) {
        too_large_ = true;
        return false;
      }
      // A negative length means none was announced; the callback then sees a total of 0.
      progress_writer_.emplace(*writer_, head.ContentLength < 0 ? 0 : head.ContentLength,
                               *progress_);
    }
    return true;
  }

  base::Result<bool> OnBody(std::string_view chunk) override {
    if (!progress_writer_) {
      // Reaching the cap ends the read without an error: with 65530 bytes kept, a chunk of 10 adds
      // 6 and the false return asks for no more.
      size_t room = kMaxSignatureBytes - bytes_.size();
      bytes_.append(chunk.substr(0, room));
      return bytes_.size() < kMaxSignatureBytes;
    }
    // Counted as it arrives, since the announced length may be missing or wrong. A chunk that
    // would cross the limit is dropped whole: with a limit of 100 and 90 done, 10 bytes pass and
    // 11 do not.
    if (static_cast<int64_t>(chunk.size()) > limit_ - progress_writer_->Done()) {
      too_large_ = true;
      return false;
    }
    Writer::Written w = progress_writer_->Write(chunk);
    if (w.Error) return base::Fail(*w.Error);
    return true;
  }

  const ResponseHead& head() const { return head_; }
  std::string& bytes() { return bytes_; }
  bool tooLarge() const { return too_large_; }

 private:
  Writer* writer_;
  const Progress* progress_;
  int64_t limit_;
  ResponseHead head_;
  std::optional<ProgressWriter> progress_writer_;
  std::string bytes_;
  bool too_large_ = false;
};

// Writes every chunk to the file and into the SHA-256 at once, so the file is never read back.
class FileHashWriter final : public Writer {
 public:
  explicit FileHashWriter(int fd) : fd_(fd) {}
  Written Write(std::string_view data) override {
    Written w;
    // write may take only part of the data, so the loop goes on from Count until all of it is
    // stored, and starts again when a signal interrupts it.
    while (w.Count < data.size()) {
      ssize_t n = ::write(fd_, data.data() + w.Count, data.size() - w.Count);
      if (n < 0) {
        if (errno == EINTR) continue;
        w.Error = base::Error(base::Sprintf("write %s: %s", "update file", std::strerror(errno)));
        break;
      }
      // Only the bytes the file accepted are hashed, which keeps the digest equal to the file's
      // contents even after a short write.
      hash_.Update(data.substr(w.Count, static_cast<size_t>(n)));
      w.Count += static_cast<size_t>(n);
    }
    return w;
  }
  // Ends the hash, so call it once, after the last write.
  std::string HexDigest() { return hash_.FinalHex(); }

 private:
  int fd_;
  Sha256 hash_;
};

// Whole mebibytes are shortened, anything else stays exact: 2097152 gives "2 MiB", 2097153 gives
// "2097153 bytes", and 0 gives "0 bytes".
std::string SizeText(int64_t bytes) {
  if (bytes > 0 && bytes % (int64_t{1} << 20) == 0) {
    return base::Sprintf("%d MiB", bytes >> 20);
  }
  return base::Sprintf("%d bytes", bytes);
}

base::Error TooLarge(std::string_view asset_name, int64_t limit) {
  return base::Error(
      base::Sprintf("%s is larger than %s, the most an update may be; it was not downloaded",
                    asset_name, SizeText(limit)));
}

// An empty TMPDIR counts as unset.
std::string TempFolder() {
  const char* dir = ::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

}  // namespace

ProgressWriter::Written ProgressWriter::Write(std::string_view data) {
  Written w = to_.Write(data);
  // Counts what the target took rather than what was offered, so after a failed write the total
  // still matches the stored bytes.
  done_ += static_cast<int64_t>(w.Count);
  if (report_) report_(done_, total_);
  return w;
}

base::Result<std::string> ParsePublicKey(std::string_view text) {
  auto key = base::Base64Decode(base::TrimSpace(text));
  if (!key || key->size() != 32) return base::Fail("invalid update public key");
  return *key;
}

// Having the name in the message ties a signature to one asset, so it does not fit the same bytes
// under another name. Lowering the digest's case makes "AB12" and "ab12" give the same message.
std::string SignedMessage(std::string_view asset_name, std::string_view hex_digest) {
  std::string m(kSigningContext);
  m += '\n';
  m += asset_name;
  m += '\n';
  m += base::ToLowerASCII(hex_digest);
  m += '\n';
  return m;
}

base::Status Verify(const std::string& public_key, std::string_view asset_name,
                    std::string_view hex_digest, std::string_view signature_file) {
  auto signature = base::Base64Decode(base::TrimSpace(signature_file));
  if (!signature) return base::Fail(base::Sprintf("%s: malformed signature", asset_name));
  // An Ed25519 signature is always 64 bytes; text that decodes to another length gets the same
  // error as a signature that does not match.
  if (signature->size() != 64 ||
      !VerifyEd25519(public_key, SignedMessage(asset_name, hex_digest), *signature)) {
    return base::Fail(base::Sprintf("%s: signature does not match", asset_name));
  }
  return base::Ok();
}

base::Status CheckAssetName(std::string_view name) {
  // Without a slash the name cannot lead into another folder, and a NUL would cut the path short
  // in the C calls that take it. Dots inside a name are fine: "a..b" passes, "../b" does not.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return base::Fail(base::Sprintf("update asset name %q is not a plain file name", name));
  }
  return base::Ok();
}

namespace {

// One GET: with progress at most `limit` bytes of the body go to the writer (more is an error
// naming `name`); without, its first 64 KiB come back.
base::Result<std::string> fetch(const Client& client, const base::Context& context,
                                const std::string& url, Writer* writer, const Progress* progress,
                                std::string_view name = "", int64_t limit = 0) {
  std::vector<std::pair<std::string, std::string>> headers;
  if (!client.UserAgent.empty()) headers.emplace_back("User-Agent", client.UserAgent);
  std::shared_ptr<Getter> http =
      client.HTTP ? client.HTTP : std::shared_ptr<Getter>(NewDefaultGetter());
  FetchSink sink(writer, progress, limit);
  auto sent = http->Get(context, url, headers, sink);
  if (!sent) return base::Fail(sent.error());
  // The sink stops an oversized body itself, and it does so only after a 200 status, so the status
  // test below would not notice it.
  if (sink.tooLarge()) return base::Fail(TooLarge(name, limit));
  if (sink.head().StatusCode != 200) {
    return base::Fail(base::Sprintf("downloading %s: %s", url, sink.head().Status));
  }
  return std::move(sink.bytes());
}

}  // namespace

base::Result<std::string> Client::Download(const base::Context& context, const Release& release,
                                           const std::string& asset_name,
                                           std::string_view public_key,
                                           const Progress& progress) const {
  auto key = ParsePublicKey(public_key);
  if (!key) return base::Fail(key.error());
  // The name comes from the feed and becomes part of a file name.
  TAVLEN_TRY(CheckAssetName(asset_name));
  auto asset = release.FindAsset(asset_name);
  if (!asset) return base::Fail(base::Sprintf("%s has no %s", release.Version, asset_name));
  auto sig_asset = release.FindAsset(asset_name + ".sig");
  if (!sig_asset) return base::Fail(base::Sprintf("%s is not signed", asset_name));
  if (asset->Size > MaxDownloadBytes) return base::Fail(TooLarge(asset_name, MaxDownloadBytes));

  // Fetched before the asset, so a signature that cannot be had costs no large download and leaves
  // no file behind.
  auto signature = fetch(*this, context, sig_asset->URL, nullptr, nullptr);
  if (!signature) return base::Fail(signature.error());

  std::string path = base::JoinPath(TempFolder(), "tavlen-update-XXXXXX-" + asset_name);
  // mkstemps replaces the X's in place, so path then holds the real name. The suffix length covers
  // the dash and the asset name, 8 for "app.zip"; the X's must stand right before it.
  int fd = ::mkstemps(path.data(), static_cast<int>(asset_name.size() + 1));
  if (fd < 0) return base::Fail(base::PathError("create", path, errno));
  auto fail = [&](const base::Error& e) {
    ::unlink(path.c_str());
    return base::Fail(e);
  };

  FileHashWriter file(fd);
  // A download always streams: without the caller's callback fetch would stop at 64 KiB.
  Progress report = progress ? progress : Progress([](int64_t, int64_t) {});
  auto fetched = fetch(*this, context, asset->URL, &file, &report, asset_name, MaxDownloadBytes);
  // Closed whether or not the fetch worked, and before fail can be called, since fail only
  // unlinks. errno is saved at once because later calls may change it.
  int closed = ::close(fd);
  int close_errno = errno;
  if (!fetched) return fail(fetched.error());
  if (closed != 0) return fail(base::PathError("close", path, close_errno));

  std::string digest = file.HexDigest();
  std::string_view published = asset->Digest;
  // A published digest is compared only if it carries the "sha256:" prefix, 7 characters long;
  // with none or another kind, the signature check below decides alone.
  if (published.rfind("sha256:", 0) == 0 && !base::EqualFoldASCII(published.substr(7), digest)) {
    return fail(base::Error(base::Sprintf("%s: download is corrupt", asset_name)));
  }
  // Checks the digest computed from the received bytes, not the published one. On success the file
  // stays on disk, and removing it is up to the caller.
  auto verified = Verify(*key, asset_name, digest, *signature);
  if (!verified) return fail(verified.error());
  return path;
}

}  // namespace tavlen::update
