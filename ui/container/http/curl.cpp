// Filling the request from a curl command pasted into the URL field.
#include "base/strings.hpp"
#include "internal/importer/importer.hpp"
#include "ui/container/container.hpp"
#include "ui/container/http/http.hpp"
#include "ui/container/kv_table.hpp"
#include "zelk/input/clipboard.hpp"

namespace tavlen::ui::container::httpc {

// Returns the whole command from the clipboard and not the field's text, which may have lost
// lines. An empty result means an ordinary edit.
std::optional<std::string> pastedCurl(zelk::input::Clipboard* clipboard,
                                      const std::string& text) {
  // Ordinary typing never reads the clipboard.
  if (clipboard == nullptr || text.find("curl") == std::string::npos) return std::nullopt;
  std::string command(base::TrimSpace(clipboard->Get()));
  if (!importer::IsCurlCommand(command)) return std::nullopt;
  std::string_view first(command);
  if (auto nl = first.find('\n'); nl != std::string_view::npos) first = first.substr(0, nl);
  first = base::TrimSpace(first);
  if (!first.empty() && first.back() == '\\') first.remove_suffix(1);
  first = base::TrimSpace(first);
  // A single-line field may keep only the first line of a longer command.
  if (text.find(first) == std::string::npos) return std::nullopt;
  return command;
}

// Returns true only if the request was filled. A command that failed to parse is remembered, so
// further typing with it still on the clipboard does not report the same error again.
bool Container::applyCurl(const std::string& command) {
  if (command == rejectedCurl) return false;
  auto parsed = importer::ParseCurl(command);
  if (!parsed) {
    rejectedCurl = command;
    deps.ShowError(parsed.error());
    return false;
  }
  domain::HTTPRequestSpec* from = parsed->Spec.GetHTTP();
  if (from == nullptr) return false;
  domain::HTTPRequestSpec& to = *req.Spec.HTTP;
  to.Method = from->Method;
  to.URL = from->URL;
  const domain::HTTPRequest src = from->Request.value_or(domain::HTTPRequest{});
  domain::HTTPRequest& dst = *to.Request;
  dst.Headers = src.Headers;
  dst.QueryParams = src.QueryParams;
  dst.PathParams = src.PathParams;
  dst.Body = src.Body;
  dst.Auth = src.Auth;
  // These rebuild the tables, body editor and auth form from the request, so they must follow the
  // assignments above.
  loadTables();
  if (bodyEd) bodyEd->Close();
  makeBodyEditor();
  loadAuth();
  markDirty();
  deps.Toast("Request filled from curl command");
  return true;
}



}  // namespace tavlen::ui::container::httpc
