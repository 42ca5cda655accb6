#pragma once

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace tavlen::repository {

// The kind of a listed file whose workspace folder holds the same workspace id as another
// workspace folder: a copy made beside the original.
inline constexpr base::ErrorKind kCopiedWorkspace{"workspace folder copied"};
// The kind of a listed document file that holds the same id as another file, which keeps it: a
// file copied by hand, or written under another name by another tool or an earlier save.
inline constexpr base::ErrorKind kSharedDocumentID{"document id shared"};

// A document file that a load could not read.
struct SkippedFile {
  std::string Path;  // full path of the file
  base::Error Err;   // what kept it from being read
  // Read and listed all the same; Err says what is wrong with it.
  bool Listed = false;
};

// The detail of a load's error when files were skipped: the documents that did load come back
// beside it. The error's text is "could not read <path>: <cause>; <path>: <cause>...", and each
// cause stays reachable through the error.
class SkippedFilesError : public base::ErrorDetail {
 public:
  explicit SkippedFilesError(std::vector<SkippedFile> files) : Files(std::move(files)) {}

  std::vector<SkippedFile> Files;  // in the order the files were met

  // The error value that carries this detail.
  static base::Error Make(std::vector<SkippedFile> files);
};

// The files of a SkippedFilesError found anywhere in the error's chain of causes; empty for any
// other error or none.
std::vector<SkippedFile> SkippedFiles(const base::Error& err);
std::vector<SkippedFile> SkippedFiles(const std::optional<base::Error>& err);

// Gathers the files one load skips, also from the loads it is made of.
class skippedFiles {
 public:
  void add(std::string path, base::Error err, bool listed = false) {
    files_.push_back({std::move(path), std::move(err), listed});
  }
  // Forgets the listed files, keeping those that could not be read.
  void dropListed() {
    std::erase_if(files_, [](const SkippedFile& f) { return f.Listed; });
  }
  // Takes over the other's files, after these.
  void take(skippedFiles&& other) {
    files_.insert(files_.end(), std::make_move_iterator(other.files_.begin()),
                  std::make_move_iterator(other.files_.end()));
    other.files_.clear();
  }
  // Takes over the files of a SkippedFilesError; false (and nothing taken) for any other error.
  bool absorb(const base::Error& err);
  // None when nothing was skipped, else a SkippedFilesError.
  std::optional<base::Error> err() const;

 private:
  std::vector<SkippedFile> files_;
};

}  // namespace tavlen::repository
