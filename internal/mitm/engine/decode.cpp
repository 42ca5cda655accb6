#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>

#include "base/strings.hpp"
#include "internal/mitm/engine/engine.hpp"

namespace tavlen::mitm::engine {

namespace {

constexpr size_t kStep = 64 * 1024;

// window_bits: 16+15 for gzip, 15 for zlib, -15 for raw deflate.
base::Result<Decoded> Inflate(std::string_view in, int window_bits, size_t max_out,
                              std::string_view name) {
  z_stream z{};
  if (inflateInit2(&z, window_bits) != Z_OK) return base::Fail("decode " + std::string(name));
  Decoded out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (out.Body.size() >= max_out) {
      out.Cut = true;
      break;
    }
    size_t room = std::min(kStep, max_out - out.Body.size());
    size_t at = out.Body.size();
    out.Body.resize(at + room);
    z.next_out = reinterpret_cast<Bytef*>(out.Body.data() + at);
    z.avail_out = static_cast<uInt>(room);
    rc = inflate(&z, Z_NO_FLUSH);
    out.Body.resize(at + room - z.avail_out);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_out == 0)) {
      inflateEnd(&z);
      return base::Fail("decode " + std::string(name) + ": corrupt data");
    }
    if (z.avail_in == 0 && z.avail_out != 0) {
      inflateEnd(&z);
      return base::Fail("decode " + std::string(name) + ": unexpected end of data");
    }
  }
  inflateEnd(&z);
  return out;
}

base::Result<Decoded> Brotli(std::string_view in, size_t max_out) {
  BrotliDecoderState* s = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!s) return base::Fail("decode br");
  Decoded out;
  const auto* next_in = reinterpret_cast<const uint8_t*>(in.data());
  size_t avail_in = in.size();
  BrotliDecoderResult rc = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (rc != BROTLI_DECODER_RESULT_SUCCESS) {
    if (out.Body.size() >= max_out) {
      out.Cut = true;
      break;
    }
    size_t room = std::min(kStep, max_out - out.Body.size());
    size_t at = out.Body.size();
    out.Body.resize(at + room);
    auto* next_out = reinterpret_cast<uint8_t*>(out.Body.data() + at);
    size_t avail_out = room;
    rc = BrotliDecoderDecompressStream(s, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.Body.resize(at + room - avail_out);
    if (rc == BROTLI_DECODER_RESULT_ERROR || rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
      BrotliDecoderDestroyInstance(s);
      return base::Fail(rc == BROTLI_DECODER_RESULT_ERROR ? "decode br: corrupt data"
                                                          : "decode br: unexpected end of data");
    }
  }
  BrotliDecoderDestroyInstance(s);
  return out;
}

base::Result<Decoded> Zstd(std::string_view in, size_t max_out) {
  ZSTD_DStream* s = ZSTD_createDStream();
  if (!s) return base::Fail("decode zstd");
  Decoded out;
  ZSTD_inBuffer input{in.data(), in.size(), 0};
  size_t rc = 1;
  while (true) {
    if (out.Body.size() >= max_out) {
      out.Cut = true;
      break;
    }
    size_t room = std::min(kStep, max_out - out.Body.size());
    size_t at = out.Body.size();
    out.Body.resize(at + room);
    ZSTD_outBuffer output{out.Body.data() + at, room, 0};
    rc = ZSTD_decompressStream(s, &output, &input);
    out.Body.resize(at + output.pos);
    if (ZSTD_isError(rc)) {
      ZSTD_freeDStream(s);
      return base::Fail("decode zstd: " + std::string(ZSTD_getErrorName(rc)));
    }
    if (rc == 0 && input.pos == input.size) break;  // frame done, nothing left
    if (input.pos == input.size && output.pos < room) {
      ZSTD_freeDStream(s);
      return base::Fail("decode zstd: unexpected end of data");
    }
  }
  ZSTD_freeDStream(s);
  return out;
}

base::Result<Decoded> DecodeOne(std::string_view raw, std::string_view coding, size_t max_out) {
  std::string c = base::ToLowerASCII(base::TrimSpace(coding));
  if (c.empty() || c == "identity") {
    Decoded d;
    d.Body = std::string(raw.substr(0, std::min(raw.size(), max_out)));
    d.Cut = raw.size() > max_out;
    return d;
  }
  if (c == "gzip" || c == "x-gzip") return Inflate(raw, 16 + MAX_WBITS, max_out, "gzip");
  if (c == "deflate") {
    // Servers send both the zlib wrapping that the standard asks for and bare deflate.
    auto z = Inflate(raw, MAX_WBITS, max_out, "deflate");
    if (z) return z;
    return Inflate(raw, -MAX_WBITS, max_out, "deflate");
  }
  if (c == "br") return Brotli(raw, max_out);
  if (c == "zstd") return Zstd(raw, max_out);
  return base::Fail("unsupported content encoding " + std::string(coding));
}

}  // namespace

base::Result<Decoded> DecodeBody(std::string_view raw, std::string_view content_encoding,
                                 size_t max_out) {
  std::vector<std::string> codings = base::Split(content_encoding, ",");
  Decoded cur;
  cur.Body = std::string(raw);
  bool any = false;
  // Applied in order, so undone from the last.
  for (auto it = codings.rbegin(); it != codings.rend(); ++it) {
    std::string_view c = base::TrimSpace(*it);
    if (c.empty() && codings.size() > 1) continue;
    auto next = DecodeOne(cur.Body, c, max_out);
    if (!next) return next;
    bool cut = cur.Cut || next->Cut;
    cur = std::move(*next);
    cur.Cut = cut;
    any = true;
    if (cur.Cut) break;
  }
  if (!any) return DecodeOne(raw, "", max_out);
  return cur;
}

}  // namespace tavlen::mitm::engine
