// Feeds random .proto files to the reader that importing a file and sending a gRPC request go
// through. Crashes, leaks, undefined behaviour and memory past -rss_limit_mb are the findings.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/file.hpp"
#include "internal/egress/grpc/service.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static base::TempDir dir = [] {
    auto made = base::TempDir::Make("proto_fuzz");
    if (!made) std::abort();
    return std::move(*made);
  }();
  const std::string file = base::JoinPath(dir.path(), "fuzz.proto");
  if (!base::WriteFileAtomic(file, std::string_view(reinterpret_cast<const char*>(data), size))) {
    std::abort();
  }
  (void)tavlen::egress::grpc::ResolveProtos({file}, {dir.path()});
  return 0;
}
