/*
 * Turns the files that a load skipped into one error and finds them again in an error that reached
 * a caller, so that a load made of smaller loads can merge their lists and report once.
 */
#include "internal/repository/skipped_files.hpp"

#include <memory>

namespace tavlen::repository {

base::Error SkippedFilesError::Make(std::vector<SkippedFile> files) {
  std::string message = "could not read ";
  std::vector<base::Error> causes;
  causes.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    if (i) message += "; ";
    message += files[i].Path;
    message += ": ";
    message += files[i].Err.Message();
    causes.push_back(files[i].Err);
  }
  // The causes are copies, so moving files into the detail here leaves them whole.
  return base::Error::Wrapping(std::move(message), std::move(causes))
      .WithDetail(std::make_shared<const SkippedFilesError>(std::move(files)));
}

std::vector<SkippedFile> SkippedFiles(const base::Error& err) {
  if (const auto* skipped = err.As<SkippedFilesError>()) return skipped->Files;
  return {};
}

std::vector<SkippedFile> SkippedFiles(const std::optional<base::Error>& err) {
  if (!err) return {};
  return SkippedFiles(*err);
}

bool skippedFiles::absorb(const base::Error& err) {
  const auto* skipped = err.As<SkippedFilesError>();
  if (!skipped) return false;
  files_.insert(files_.end(), skipped->Files.begin(), skipped->Files.end());
  return true;
}

std::optional<base::Error> skippedFiles::err() const {
  if (files_.empty()) return std::nullopt;
  // Hands over a copy, so the gatherer keeps its files and may be asked again.
  return SkippedFilesError::Make(files_);
}

}  // namespace tavlen::repository
