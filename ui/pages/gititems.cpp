#include "ui/pages/gititems.hpp"

#include "base/printable.hpp"
#include "base/yaml.hpp"
#include "zelk/icons/builtin.hpp"

namespace tavlen::pages {

namespace icons = zelk::icons;

std::string label(const gitItem& item) {
  if (!item.Where.empty()) return item.Where + " / " + item.Name;
  return item.Name;
}

icons::Icon icon(const gitItem& item) {
  const std::string& t = item.Type;
  if (t == "Request") return icons::Send;
  if (t == "Test case") return icons::FlaskConical;
  if (t == "Workspace") return icons::Boxes;
  if (t == "Collection") return icons::Folder;
  if (t == "Proto file") return icons::FileCode;
  if (t == "Environment") return icons::FolderPlus;
  return icons::File;
}

namespace {

constexpr std::string_view kYAML = ".yaml";

std::string withoutYAML(std::string_view name) {
  if (name.ends_with(kYAML)) name.remove_suffix(kYAML.size());
  return std::string(name);
}

std::vector<std::string_view> splitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      parts.push_back(path.substr(start));
      break;
    }
    parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// Reads kind, metadata.id and metadata.name; any other key is ignored. Nothing changes unless
// the whole header decodes.
void readHeader(std::string_view content, gitItem& item) {
  if (content.empty()) return;
  auto doc = base::yaml::Parse(content);
  if (!doc || !doc->IsMapping()) return;
  base::yaml::DecodeErrors errs;
  base::yaml::Reader r(*doc, errs);
  std::string kind, id, name;
  r["kind"] >> kind;
  base::yaml::Reader meta = r["metadata"];
  meta["id"] >> id;
  meta["name"] >> name;
  if (errs.first) return;
  item.Kind = kind;
  item.ID = id;
  if (!name.empty()) item.Name = name;
}

}  // namespace

gitItem itemFor(std::string_view path, std::string_view content) {
  gitItem item;
  std::string_view trimmed = path;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  std::string_view last = trimmed;
  if (size_t slash = trimmed.rfind('/'); slash != std::string_view::npos) {
    last = trimmed.substr(slash + 1);
  }
  item.Name = trimmed.empty() ? "." : withoutYAML(last);
  item.Type = "File";

  std::vector<std::string_view> parts = splitPath(path);
  bool yaml = path.ends_with(kYAML);
  auto twoUnder = [&](std::string_view folder) {
    return parts.size() == 2 && parts[0] == folder && yaml;
  };
  if (path == "_workspace.yaml") {
    item.Type = "Workspace";
    item.Name = "_workspace";
  } else if (parts.size() == 3 && parts[0] == "collections" && parts[2] == "_collection.yaml") {
    item.Type = "Collection";
    item.Name = std::string(parts[1]);
  } else if (parts.size() == 3 && parts[0] == "collections" && yaml) {
    item.Type = "Request";
    item.Where = std::string(parts[1]);
    item.Name = withoutYAML(parts[2]);
  } else if (twoUnder("requests")) {
    item.Type = "Request";
    item.Name = withoutYAML(parts[1]);
  } else if (twoUnder("envs")) {
    item.Type = "Environment";
    item.Name = withoutYAML(parts[1]);
  } else if (twoUnder("testcases")) {
    item.Type = "Test case";
    item.Name = withoutYAML(parts[1]);
  } else if (twoUnder("protofiles")) {
    item.Type = "Proto file";
    item.Name = withoutYAML(parts[1]);
  } else {
    // A plain file: named by its whole path, never opened.
    item.Name = std::string(path);
    return item;
  }
  readHeader(content, item);
  return item;
}

namespace {

// Calls line(line, start, end, header) for each line of a unified diff, a line being what ends
// before a line feed or at the end; header tells whether it belongs to a file's header, which a
// "diff " line starts and an "@@" line ends.
template <class F>
void eachDiffLine(std::string_view text, F&& line) {
  bool header = false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view l = text.substr(start, end - start);
    if (l.starts_with("diff ")) {
      header = true;
    } else if (l.starts_with("@@")) {
      header = false;
    }
    line(l, start, end, header);
    if (end == text.size()) break;
    start = end + 1;
  }
}

}  // namespace

std::string diffShown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  eachDiffLine(text, [&](std::string_view line, size_t, size_t end, bool header) {
    if (header) {
      out += base::Printable(line);
    } else {
      out.append(line);
    }
    if (end < text.size()) out += '\n';
  });
  return out;
}

std::vector<zelk::highlight::Token> diffTokens(std::string_view text) {
  std::vector<zelk::highlight::Token> out;
  eachDiffLine(text, [&](std::string_view line, size_t start, size_t end, bool header) {
    int cls = -1;
    if (line.starts_with("@@")) {
      cls = 5;
    } else if (line.empty()) {
      cls = -1;
    } else if (header) {
      cls = 9;
    } else if (line[0] == '+') {
      cls = 8;
    } else if (line[0] == '-') {
      cls = 6;
    } else if (line[0] == '\\') {
      cls = 9;
    }
    if (cls >= 0) {
      out.push_back(zelk::highlight::Token{static_cast<int64_t>(start), static_cast<int64_t>(end),
                                           static_cast<zelk::highlight::ColorClass>(cls)});
    }
  });
  return out;
}

std::optional<zelk::highlight::Tokens> staticHighlighter::Poll() {
  if (sent) return std::nullopt;
  sent = true;
  return tokens;
}

}  // namespace tavlen::pages
