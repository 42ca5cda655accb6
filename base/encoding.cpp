/*
 * Converts bytes to and from base64 and hex text, and makes and recognises UUIDs. The decoders
 * return an error at the first thing they reject and give no partial output. UUID creation draws
 * from the kernel's random source and ends the process if that fails, so its callers have no error
 * to handle.
 */
#include "base/encoding.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>

#include "base/format.hpp"

namespace base {
namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The values are positions in kAlphabet, so the two must change together. '=' gives -1 like any
// foreign character; the decoder deals with padding before calling this.
int Value64(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string Base64Encode(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    // The casts stop bytes from 0x80 up being sign-extended where char is signed, which would set
    // bits across the whole word. "foo" becomes 0x666f6f, which splits into 25, 38, 61 and 47:
    // "Zm9v".
    uint32_t v = static_cast<unsigned char>(data[i]) << 16 |
                 static_cast<unsigned char>(data[i + 1]) << 8 | static_cast<unsigned char>(data[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  size_t rest = data.size() - i;
  // One left-over byte fills two characters and two fill three, with zero bits below them. "f"
  // gives 25 and 32, then two pads: "Zg==".
  if (rest) {
    uint32_t v = static_cast<unsigned char>(data[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(data[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::string> Base64Decode(std::string_view text) {
  auto corrupt = [](size_t at) {
    return Fail(Error(Sprintf("illegal base64 data at input byte %d", at)));
  };
  // The reported offset is the start of the incomplete group: 4 for a text of 5 characters.
  if (text.size() % 4 != 0) return corrupt(text.size() - text.size() % 4);
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      // Anywhere but the last two places of the final group, '=' falls through to Value64 and is
      // rejected as an ordinary bad character.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        // Padding only at the end, and a '=' must be followed only by '='.
        for (int j = k; j < 4; ++j) {
          if (text[i + j] != '=') return corrupt(i + j);
        }
        pad = 4 - k;
        for (int j = k; j < 4; ++j) v[j] = 0;
        break;
      }
      v[k] = Value64(c);
      if (v[k] < 0) return corrupt(i + k);
    }
    uint32_t n = v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3];
    out += static_cast<char>(n >> 16);
    // Each pad drops one output byte. "Zh==" gives n = 0x661000: the byte 0x66 is appended, but
    // the 0x1000 left below it makes the check that follows fail.
    if (pad < 2) out += static_cast<char>((n >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(n & 0xFF);
    // Strict: bits below the last full byte must be zero.
    if ((pad == 1 && (n & 0xFF)) || (pad == 2 && (n & 0xFFFF))) return corrupt(i + 4 - pad - 1);
  }
  return out;
}

std::string HexEncode(std::string_view data) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (char c : data) {
    out += kHex[static_cast<unsigned char>(c) >> 4];
    out += kHex[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

// Pairs are checked before the length, so a bad digit in a full pair is reported first; a lone
// final character is reported as odd length whatever it is.
Result<std::string> HexDecode(std::string_view text) {
  auto val = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    int hi = val(text[i]), lo = val(text[i + 1]);
    if (hi < 0) return Fail(Error(Sprintf("encoding/hex: invalid byte: %q", std::string(1, text[i]))));
    if (lo < 0) return Fail(Error(Sprintf("encoding/hex: invalid byte: %q", std::string(1, text[i + 1]))));
    out += static_cast<char>(hi << 4 | lo);
  }
  if (text.size() % 2) return Fail(Error("encoding/hex: odd length hex string"));
  return out;
}

// getrandom may be interrupted or return fewer bytes than asked, so the loop advances until the
// whole buffer is filled.
void RandomBytes(void* out, size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Without randomness no id or key can be made safely; this never happens on Linux >= 3.17.
      std::fprintf(stderr, "getrandom: %s\n", std::strerror(errno));
      std::abort();
    }
    p += got;
    n -= static_cast<size_t>(got);
  }
}

std::string NewUUID() {
  unsigned char b[16];
  RandomBytes(b, sizeof b);
  // These two lines fix the version digit to 4 and the top two bits of byte 8 to binary 10,
  // leaving the other 122 bits random.
  b[6] = (b[6] & 0x0F) | 0x40;
  b[8] = (b[8] & 0x3F) | 0x80;
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 land at text positions 8, 13, 18 and 23, the ones IsUUID
    // checks.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 15];
  }
  return out;
}

bool IsUUID(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < 36; ++i) {
    char c = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

}  // namespace base
