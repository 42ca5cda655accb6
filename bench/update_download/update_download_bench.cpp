// Downloads a 64 MiB signed release archive from the loopback test server: the update
// component's Download (digest and signature checked while it streams) next to
// `curl -s -o FILE` followed by `sha256sum FILE`, and the growth of peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <fstream>
#include <optional>
#include <string>

#include "base/file.hpp"
#include "base/process.hpp"
#include "bench/support/http_test_server.hpp"
#include "internal/update/release.hpp"
#include "internal/update/signing.hpp"
#include "internal/update/version.hpp"

namespace {

namespace up = tavlen::update;
// 67,108,864 bytes, a whole multiple of the 1 MiB piece, so the writing loop ends on exactly this
// size after 64 pieces.
constexpr size_t kAssetBytes = 64u << 20;

// On Linux ru_maxrss is in KiB and is a high-water mark that does not fall again, so a difference
// of two readings shows just what went beyond the earlier peak.
long PeakRSSKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// The Python test server serving one folder with the archive and its signature.
class Fixture {
 public:
  Fixture() : dir_(base::TempDir::Make("tavlen-bench-update").value()) {
    asset_ = up::AssetName("v9.9.9");
    const std::string files = dir_.path() + "/files";
    const std::string folder = files + "/rel";
    (void)base::MkdirAll(folder);
    // Written in pieces, so that this process's peak memory says nothing of the archive's size.
    {
      std::ofstream out(folder + "/" + asset_, std::ios::binary);
      std::string piece(1u << 20, '\0');
      for (size_t done = 0; done < kAssetBytes; done += piece.size()) {
        for (size_t i = 0; i < piece.size(); ++i) {
          // The byte depends on its offset in the whole file, not in the piece. One piece further
          // on its top bit is flipped, so neighbouring pieces differ.
          piece[i] = static_cast<char>(((done + i) * 2654435761u) >> 13);
        }
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      }
    }
    // Signing reads the archive from disk, so it must come after the stream above is closed by the
    // end of its block.
    keys_ = up::GenerateKeyPair().value();
    (void)base::WriteFileAtomic(
        folder + "/" + asset_ + ".sig",
        up::SignFile(keys_.PrivateKeyPEM, folder + "/" + asset_, asset_).value());

    // Started last, when the folder holds both files; the optional lets it wait until here.
    server_.emplace(files);
  }

  // URL() and Release() use the server without a check, so the benchmarks ask this first.
  bool ready() const { return server_ && server_->port(); }
  std::string URL(const std::string& name) const { return server_->URL("/files/rel/" + name); }
  up::Release Release() const {
    return {"v9.9.9",
            "",
            "",
            {{asset_, URL(asset_), 0, ""}, {asset_ + ".sig", URL(asset_ + ".sig"), 0, ""}}};
  }
  const std::string& asset() const { return asset_; }
  const std::string& public_key() const { return keys_.PublicKey; }
  const std::string& dir() const { return dir_.path(); }

 private:
  // Declared before the server and so destroyed after it: the folder is there for as long as it is
  // being served.
  base::TempDir dir_;
  std::string asset_;
  up::KeyPair keys_;
  std::optional<tavlen::bench::HTTPTestServer> server_;
};

// Made on the first call, before a timed loop, and shared, so the archive is written and signed
// once for both benchmarks.
Fixture& TheFixture() {
  static Fixture f;
  return f;
}

void BM_UpdateDownload(benchmark::State& state) {
  Fixture& f = TheFixture();
  if (!f.ready()) return state.SkipWithError("the test server did not start");
  up::Client client;
  // Read after the fixture is made, so that its memory is part of the baseline.
  const long rss_before = PeakRSSKiB();
  for (auto _ : state) {
    auto path = client.Download(base::Context::Background(), f.Release(), f.asset(), f.public_key(),
                                [](int64_t, int64_t) {});
    if (!path) return state.SkipWithError(path.error().Message().c_str());
    (void)base::Remove(*path);
  }
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(PeakRSSKiB() - rss_before) / 1024.0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kAssetBytes));
}
// Real time, because waiting for the server uses no CPU time of this process.
BENCHMARK(BM_UpdateDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_CurlThenSha256sum(benchmark::State& state) {
  Fixture& f = TheFixture();
  if (!f.ready()) return state.SkipWithError("the test server did not start");
  const std::string out = f.dir() + "/curl-copy";
  for (auto _ : state) {
    auto curl = base::RunCommand(base::Context::Background(),
                                 base::Command("curl", {"-s", "-o", out, f.URL(f.asset())}));
    // Runs after curl has ended and reads the file again from disk, whereas Download checks the
    // bytes as they arrive.
    auto sum = base::RunCommand(base::Context::Background(), base::Command("sha256sum", {out}));
    if (!curl || curl->code != 0 || !sum || sum->code != 0) {
      return state.SkipWithError("curl or sha256sum failed");
    }
    (void)base::Remove(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kAssetBytes));
}
// The work is done in child processes, which this process's CPU time would not show.
BENCHMARK(BM_CurlThenSha256sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
