/*
 * Turns a list of in-memory entries into one gzip-compressed tar file, in list order. Names, modes
 * and link targets go to libarchive as given, and one flag carries the first failure through to
 * the result.
 */
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

#include <string>
#include <vector>

// Writes .tar.gz archives for the update tests, hostile ones included. Test binaries that include
// this link libarchive.
namespace tavlen::testsupport {

struct TarEntry {
  TarEntry(std::string name, std::string content = "", mode_t type = AE_IFREG, mode_t perm = 0644,
           std::string symlink = "")
      : name(std::move(name)),
        content(std::move(content)),
        type(type),
        perm(perm),
        symlink(std::move(symlink)) {}
  std::string name;
  std::string content;
  mode_t type;
  mode_t perm;
  std::string symlink;  // target, for AE_IFLNK
};

// False when libarchive refused an entry.
inline bool WriteTarGz(const std::string& path, const std::vector<TarEntry>& entries) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  bool ok = archive_write_open_filename(a, path.c_str()) == ARCHIVE_OK;
  for (const TarEntry& e : entries) {
    // The first failure ends the loop; what was written before it stays in the file at path.
    if (!ok) break;
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.perm);
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.symlink.c_str());
    if (e.type == AE_IFCHR) archive_entry_set_rdev(entry, makedev(1, 3));
    // The header stores the size, so it is set before the header is written. Content given to a
    // symlink or device entry is ignored: its size is 0.
    archive_entry_set_size(entry,
                           e.type == AE_IFREG ? static_cast<la_int64_t>(e.content.size()) : 0);
    ok = archive_write_header(a, entry) == ARCHIVE_OK;
    if (ok && e.type == AE_IFREG && !e.content.empty()) {
      ok = archive_write_data(a, e.content.data(), e.content.size()) ==
           static_cast<la_ssize_t>(e.content.size());
    }
    archive_entry_free(entry);
  }
  // The close stands first so that it runs even after a failed entry; it writes the archive's end
  // and can fail by itself.
  ok = archive_write_close(a) == ARCHIVE_OK && ok;
  archive_write_free(a);
  return ok;
}

}  // namespace tavlen::testsupport
