#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/format.hpp"

namespace tavlen::repository {

// A fingerprint of a file's bytes, fed piece by piece: tells whether a document's file still holds
// what was read or written, without keeping the bytes. Not for anything an attacker may forge.
class ContentDigest {
 public:
  void Add(std::string_view bytes) {
    for (unsigned char c : bytes) {
      hash_ ^= c;
      hash_ *= 0x100000001b3ULL;
    }
    size_ += bytes.size();
  }
  // Equal texts for equal bytes; the length is part of it.
  std::string Text() const {
    return base::Sprintf("%d:%016x", static_cast<unsigned long long>(size_),
                         static_cast<unsigned long long>(hash_));
  }
  static std::string Of(std::string_view bytes) {
    ContentDigest d;
    d.Add(bytes);
    return d.Text();
  }

 private:
  uint64_t hash_ = 0xcbf29ce484222325ULL;
  size_t size_ = 0;
};

}  // namespace tavlen::repository
