/*
 * Copies a gzip-compressed tar to disk by pairing a libarchive reader with a libarchive disk
 * writer. Each header is vetted and its paths are rewritten below the destination before the
 * writer sees it; then its data blocks are passed across and the entry is finished. The first
 * failure returns at once and leaves what was already written, so removing a half-filled
 * destination is the caller's job.
 */
#include "internal/update/extract.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

#include "base/format.hpp"
#include "base/strings.hpp"

namespace tavlen::update {
namespace {

struct ReadFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
  void operator()(archive* a) const { archive_write_free(a); }
};

// An entry's name must stay below the extraction folder: relative, without "..".
bool SafeRelative(std::string_view path) {
  if (path.empty() || path[0] == '/') return false;
  // Only a whole part equal to ".." is refused: "a/../b" fails although it would stay inside,
  // while "a..b" passes.
  for (const std::string& part : base::Split(path, "/")) {
    if (part == "..") return false;
  }
  return true;
}

base::Error ArchiveError(archive* a) {
  const char* text = archive_error_string(a);
  return base::Error(text && *text ? text : "unreadable archive");
}

}  // namespace

base::Status ExtractArchive(const base::Context& ctx, const std::string& archive_path,
                            const std::string& dest) {
  // Both handles are owned here, so each early return below frees them.
  std::unique_ptr<archive, ReadFree> in(archive_read_new());
  std::unique_ptr<archive, WriteFree> out(archive_write_disk_new());
  if (!in || !out) return base::Fail("cannot start the archive reader");
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  // Entry names are checked and put below dest by hand (the disk writer resolves relative names
  // against the working folder); these flags still refuse ".." and writes through links.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  if (archive_read_open_filename(in.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK) {
    return base::Fail(ArchiveError(in.get()));
  }
  for (;;) {
    if (auto err = ctx.Err()) return base::Fail(*err);
    archive_entry* entry = nullptr;
    int rc = archive_read_next_header(in.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    // libarchive's error codes are negative and fall with severity, so this lets warnings pass and
    // stops at anything worse.
    if (rc < ARCHIVE_WARN) return base::Fail(ArchiveError(in.get()));

    std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
    mode_t type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
      return base::Fail(base::Sprintf("entry %q is not a file, folder or link", name));
    }
    if (!SafeRelative(name)) {
      return base::Fail(base::Sprintf("entry %q leads outside the archive's folder", name));
    }
    archive_entry_set_pathname(entry, (dest + "/" + name).c_str());
    // A hard link names its target by its path in the archive, so the target needs the same check
    // and the same prefix as the entry itself.
    if (const char* link = archive_entry_hardlink(entry)) {
      if (!SafeRelative(link)) {
        return base::Fail(base::Sprintf("entry %q links outside the archive's folder", name));
      }
      archive_entry_set_hardlink(entry, (dest + "/" + link).c_str());
    }
    // Mode 04755 becomes 0755.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);

    if (archive_write_header(out.get(), entry) < ARCHIVE_WARN) {
      return base::Fail(ArchiveError(out.get()));
    }
    // Folders and links carry no data, so their headers are enough.
    if (archive_entry_size(entry) > 0) {
      const void* buf = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        rc = archive_read_data_block(in.get(), &buf, &size, &offset);
        if (rc == ARCHIVE_EOF) break;
        if (rc < ARCHIVE_WARN) return base::Fail(ArchiveError(in.get()));
        if (archive_write_data_block(out.get(), buf, size, offset) < ARCHIVE_WARN) {
          return base::Fail(ArchiveError(out.get()));
        }
        // A large file spans many blocks, so a cancelled context is noticed inside an entry too.
        if (auto err = ctx.Err()) return base::Fail(*err);
      }
    }
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) {
      return base::Fail(ArchiveError(out.get()));
    }
  }
  // The disk writer puts off some folder permissions and times until it closes, so the result
  // counts here; the deleter would drop it.
  if (archive_write_close(out.get()) != ARCHIVE_OK) return base::Fail(ArchiveError(out.get()));
  return base::Ok();
}

}  // namespace tavlen::update
