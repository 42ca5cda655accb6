#include <google/protobuf/compiler/importer.h>
#include <google/protobuf/compiler/parser.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>

#include "base/file.hpp"
#include "base/format.hpp"
#include "base/strings.hpp"
#include "internal/egress/grpc/proto_registry.hpp"

namespace tavlen::egress::grpc {
namespace {

namespace compiler = google::protobuf::compiler;
namespace fs = std::filesystem;

// Bounds on a .proto file before the parser sees it: the parser keeps a record per element that
// grows with how deep the element lies, so a few hundred KB of nesting takes gigabytes, and even a
// flat file costs about 130 times its size while it is parsed and linked. Real files are smaller
// and shallower (messages nest at most 32 deep; option values a little more).
constexpr size_t kMaxProtoBytes = size_t{2} << 20;
constexpr int kMaxProtoNesting = 100;

// Whether brackets of any kind, outside comments and strings, nest deeper than limit. Each kind is
// closed only by its own closer, so a stray one cannot hide the others. Comments and strings end
// where the tokenizer ends them: a string at its line's end, and any of them at a NUL byte.
bool NestedDeeper(std::string_view text, int limit) {
  static constexpr std::string_view kOpen = "{[(<", kClose = "}])>";
  int open[4] = {0, 0, 0, 0};
  size_t i = 0;
  auto skipTo = [&](std::string_view end, bool eol) {
    for (; i < text.size(); ++i) {
      if (text[i] == '\0' || (eol && text[i] == '\n')) return;
      if (text.substr(i, end.size()) == end) {
        i += end.size() - 1;
        return;
      }
    }
  };
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '/' && i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '*')) {
      bool line = text[i + 1] == '/';
      i += 2;
      skipTo(line ? "\n" : "*/", line);
    } else if (c == '"' || c == '\'') {
      for (++i; i < text.size(); ++i) {
        char d = text[i];
        if (d == c || d == '\n' || d == '\0') break;
        // An escape takes the next byte, unless that ends the line (the tokenizer stops there).
        if (d == '\\' && i + 1 < text.size() && text[i + 1] != '\n' && text[i + 1] != '\0') ++i;
      }
    } else if (size_t k = kOpen.find(c); k != std::string_view::npos) {
      if (++open[k] + open[(k + 1) % 4] + open[(k + 2) % 4] + open[(k + 3) % 4] > limit) {
        return true;
      }
    } else if (size_t k = kClose.find(c); k != std::string_view::npos && open[k] > 0) {
      --open[k];
    }
  }
  return false;
}

// A .proto file's text, refused past the size and nesting the parser is given.
base::Result<std::string> ReadProto(const std::string& path) {
  auto text = base::ReadRegularFile(path, kMaxProtoBytes);
  if (!text) return base::Fail(text.error());
  if (NestedDeeper(*text, kMaxProtoNesting)) {
    return base::Fail(base::Sprintf("%s: nested deeper than %d levels", path, kMaxProtoNesting));
  }
  return text;
}

bool BuiltIn(const std::string& name) {
  return pb::DescriptorPool::generated_pool()->FindFileByName(name) != nullptr;
}

// The disk tree under the import paths; every miss is reported before the parser goes on to the
// well-known files the program carries.
class LookupTree : public compiler::SourceTree {
 public:
  LookupTree(const std::vector<std::string>& paths, std::function<void(const std::string&)> miss)
      : miss_(std::move(miss)) {
    for (const std::string& p : paths) disk_.MapPath("", p);
  }
  pb::io::ZeroCopyInputStream* Open(const std::string& filename) override {
    std::string disk;
    if (!disk_.VirtualFileToDiskFile(filename, &disk)) {
      last_error_ = disk_.GetLastErrorMessage();
      miss_(filename);
      return nullptr;
    }
    // Read and checked here, so that the parser never sees a file past the bounds.
    auto text = ReadProto(disk);
    if (!text) {
      last_error_ = text.error().Message();
      return nullptr;
    }
    const std::string& kept = texts_.emplace_back(std::move(*text));
    return new pb::io::ArrayInputStream(kept.data(), static_cast<int>(kept.size()));
  }
  std::string GetLastErrorMessage() override { return last_error_; }

 private:
  compiler::DiskSourceTree disk_;
  std::function<void(const std::string&)> miss_;
  std::string last_error_;
  std::deque<std::string> texts_;  // what the parser's streams read
};

// Parse and link errors, kept so that parsing goes on and every missing import is met.
class ParseErrors : public compiler::MultiFileErrorCollector {
 public:
  void AddError(const std::string& filename, int line, int column,
                const std::string& message) override {
    // A miss is reported through the missing list, or served from the built-in files.
    if (message == "File not found.") return;
    std::lock_guard lock(mu_);
    if (line < 0) {
      errors_.push_back(base::Sprintf("%s: %s", filename, message));
    } else {
      errors_.push_back(base::Sprintf("%s:%d:%d: %s", filename, line + 1, column + 1, message));
    }
  }
  std::string Text() {
    std::lock_guard lock(mu_);
    return base::Join(errors_, "\n");
  }

 private:
  std::mutex mu_;
  std::vector<std::string> errors_;  // guarded by mu_
};

class SingleFileErrors : public pb::io::ErrorCollector {
 public:
  explicit SingleFileErrors(std::string file) : file_(std::move(file)) {}
  void AddError(int line, int column, const std::string& message) override {
    if (first_.empty())
      first_ = base::Sprintf("%s:%d:%d: %s", file_, line + 1, column + 1, message);
  }
  const std::string& First() const { return first_; }

 private:
  std::string file_;
  std::string first_;
};

// Validation errors of the pool that links the parsed files.
class LinkErrors : public pb::DescriptorPool::ErrorCollector {
 public:
  explicit LinkErrors(ParseErrors* to) : to_(to) {}
  void AddError(const std::string& filename, const std::string& element_name, const pb::Message*,
                ErrorLocation, const std::string& message) override {
    to_->AddError(filename, -1, 0, element_name.empty() ? message : element_name + ": " + message);
  }

 private:
  ParseErrors* to_;
};

std::optional<std::string> findInImportPaths(const std::vector<std::string>& paths,
                                             const std::string& name) {
  for (const std::string& p : paths) {
    std::string joined = base::JoinPath(p, name);
    if (base::Exists(joined)) return joined;
  }
  return std::nullopt;
}

// The file's imports, read without linking and without import paths.
base::Result<std::vector<std::string>> ImportsOf(const std::string& path) {
  auto text = ReadProto(path);
  if (!text) return base::Fail(text.error());
  pb::io::ArrayInputStream in(text->data(), static_cast<int>(text->size()));
  SingleFileErrors errs(path);
  pb::io::Tokenizer tokenizer(&in, &errs);
  compiler::Parser parser;
  parser.RecordErrorsTo(&errs);
  pb::FileDescriptorProto proto;
  if (!parser.Parse(&tokenizer, &proto)) {
    return base::Fail(errs.First().empty() ? base::Sprintf("%s: could not parse", path)
                                           : errs.First());
  }
  return std::vector<std::string>(proto.dependency().begin(), proto.dependency().end());
}

// Every import, direct or indirect, that exists nowhere under the import paths.
base::Result<std::vector<MissingImport>> missingImports(const std::vector<std::string>& files,
                                                        const std::vector<std::string>& paths) {
  std::set<std::string> seen(files.begin(), files.end());
  std::deque<std::string> queue;
  for (const std::string& f : files) {
    if (auto at = findInImportPaths(paths, f)) queue.push_back(*at);
  }
  std::vector<MissingImport> missing;
  while (!queue.empty()) {
    auto imports = ImportsOf(queue.front());
    if (!imports) return base::Fail(imports.error());
    for (const std::string& name : *imports) {
      if (!seen.insert(name).second) continue;
      if (auto at = findInImportPaths(paths, name)) {
        queue.push_back(*at);
      } else if (!BuiltIn(name)) {
        missing.push_back(MissingImport{name});
      }
    }
    queue.pop_front();
  }
  return missing;
}

bool Within(const fs::path& rel) {
  return !rel.empty() && *rel.begin() != ".." && rel.is_relative();
}

// The name the parser expects for a file the user listed.
base::Result<std::string> ResolveName(const std::string& name,
                                      const std::vector<std::string>& paths) {
  const bool absolute = !name.empty() && name.front() == '/';
  if (paths.empty()) {
    if (absolute) {
      return base::Fail(
          "must specify at least one import path if any absolute file paths are given");
    }
    return name;
  }
  std::error_code ec;
  if (base::Exists(name)) {
    const fs::path file = fs::absolute(name, ec).lexically_normal();
    for (const std::string& p : paths) {
      fs::path rel = file.lexically_relative(fs::absolute(p, ec).lexically_normal());
      if (Within(rel)) return rel.string();
    }
    return base::Fail(base::Sprintf("%s does not reside in any import path", name));
  }
  if (!absolute && findInImportPaths(paths, name)) return name;
  return base::Fail(base::Sprintf("file not found: %s", name));
}

}  // namespace

std::string MissingImportsError::Error() const {
  std::vector<std::string> names;
  for (const MissingImport& m : Missing) names.push_back(m.Name);
  if (names.size() == 1) return "app: missing proto dependency: " + names[0];
  return "app: missing proto dependencies: " + base::Join(names, ", ");
}

base::Error MissingImportsError::AsError() const {
  return base::Error(Error()).WithDetail(std::make_shared<MissingImportsError>(*this));
}

std::vector<std::string> ServerImportPaths(const std::vector<std::string>& files,
                                           const std::vector<std::string>& import_paths) {
  std::vector<std::string> out;
  auto add = [&](std::string p) {
    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(std::move(p));
  };
  for (const std::string& p : import_paths) {
    if (!p.empty()) add(base::CleanPath(p));
  }
  for (const std::string& f : files) add(base::CleanPath(base::DirName(f)));
  return out;
}

std::string ImportRootFor(std::string_view folder, std::string_view import_name) {
  std::string clean = base::CleanPath(folder);
  size_t slash = import_name.rfind('/');
  std::string dir =
      slash == std::string_view::npos ? "." : std::string(import_name.substr(0, slash));
  if (dir.empty()) dir = "/";
  if (dir == "." || dir == "/") return clean;
  std::string suffix = "/" + dir;
  if (clean.size() > suffix.size() && clean.ends_with(suffix)) {
    return clean.substr(0, clean.size() - suffix.size());
  }
  return clean;
}

base::Result<ProtoResolution> ResolveProtos(const std::vector<std::string>& files,
                                            const std::vector<std::string>& import_paths) {
  if (files.empty()) return base::Fail("app: no *.proto files found");
  std::vector<std::string> names;
  for (const std::string& f : files) {
    auto n = ResolveName(f, import_paths);
    if (!n) return base::Fail(n.error());
    names.push_back(*n);
  }

  std::mutex mu;
  std::vector<MissingImport> missing;  // guarded by mu
  std::set<std::string> seenMissing;   // guarded by mu
  auto onMiss = [&](const std::string& name) {
    if (BuiltIn(name)) return;
    std::lock_guard lock(mu);
    if (seenMissing.insert(name).second) missing.push_back(MissingImport{name});
  };
  // Without import paths the names are read from the working folder.
  const std::vector<std::string> roots =
      import_paths.empty() ? std::vector<std::string>{"."} : import_paths;
  LookupTree tree(roots, onMiss);
  ParseErrors errs;
  compiler::SourceTreeDescriptorDatabase source(&tree);
  source.RecordErrorsTo(&errs);
  pb::DescriptorPoolDatabase builtIn(*pb::DescriptorPool::generated_pool());
  pb::MergedDescriptorDatabase merged(&source, &builtIn);
  LinkErrors linkErrs(&errs);
  pb::DescriptorPool pool(&merged, &linkErrs);

  std::vector<const pb::FileDescriptor*> parsed;
  bool failed = false;
  for (const std::string& name : names) {
    const pb::FileDescriptor* fd = pool.FindFileByName(name);
    if (fd) {
      parsed.push_back(fd);
    } else {
      failed = true;
    }
  }

  std::vector<MissingImport> missingCopy;
  {
    std::lock_guard lock(mu);
    missingCopy = missing;
  }
  if (!missingCopy.empty()) {
    auto walked = missingImports(names, roots);
    if (walked && !walked->empty()) return ProtoResolution{nullptr, std::move(*walked)};
    return ProtoResolution{nullptr, std::move(missingCopy)};
  }
  if (failed) {
    std::string text = errs.Text();
    return base::Fail(text.empty() ? "could not parse the .proto files" : text);
  }
  std::set<std::string> seen;
  std::vector<pb::FileDescriptorProto> protos;
  for (const pb::FileDescriptor* fd : parsed) walkFileDescriptors(seen, fd, protos);
  auto registry = Registry::Build(protos);
  if (!registry) return base::Fail(registry.error());
  return ProtoResolution{std::move(*registry), {}};
}

base::Result<RegistryPtr> ResolveServerProtos(const domain::ServerInfo& info) {
  auto resolved =
      ResolveProtos(info.ProtoFiles, ServerImportPaths(info.ProtoFiles, info.ImportPaths));
  if (!resolved) return base::Fail(resolved.error());
  if (!resolved->Missing.empty()) {
    return base::Fail(MissingImportsError(std::move(resolved->Missing)).AsError());
  }
  return std::move(resolved->Registry);
}

}  // namespace tavlen::egress::grpc
