// The ways captured traffic leaves the Proxy page: a HAR file of the list, a curl command of the
// selected flow, and a new request of the workspace made from it.
#include <utility>

#include "base/file.hpp"
#include "base/utf8.hpp"
#include "internal/importer/importer.hpp"
#include "internal/mitm/har.hpp"
#include "internal/version/version.hpp"
#include "ui/pages/proxy.hpp"
#include "ui/pages/proxysetup.hpp"
#include "zelk/input/clipboard.hpp"
#include "zelk/ui/core/hosts.hpp"

namespace tavlen::pages {

namespace zui = zelk::ui;

namespace {

// The flow the actions work on: the selected one, unless it is gone or a tunnel.
mitm::FlowRef actionable(const Proxy& p) {
  auto f = p.selected();
  if (!f || f->Tunnel) return nullptr;
  return f;
}

}  // namespace

void Proxy::ExportHAR() {
  auto doc = mitm::HAR(shown, version::kVersion);
  if (!doc) {
    if (deps.Error) deps.Error(doc.error());
    return;
  }
  if (!deps.Container) return;
  const ui::container::Deps services = deps.Container();
  zui::FileDialog* files = services.Files ? services.Files() : nullptr;
  if (!files) return;
  zui::FileDialogOpts o;
  o.Title = "Export HAR";
  o.Mode = zui::FileDialogSave;
  o.Multiple = false;
  o.Filters = {zui::FileFilter{"HAR files", {".har"}}, zui::FileFilter{"All files", {}}};
  o.ShowSaveFilter = true;
  o.AllowCreateFolder = false;
  o.ShowHidden = false;
  std::weak_ptr<Proxy> weak = weak_from_this();
  o.OnConfirm = [weak, doc = std::move(*doc)](const std::vector<std::string>& paths) {
    auto s = weak.lock();
    if (!s || paths.empty()) return;
    std::string path = paths.front();
    const size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string name = base;
    if (base.find('.') == std::string::npos) {
      path += ".har";
      name += ".har";
    }
    // The file holds other programs' credentials and cookies: private to the user, and
    // replaced whole so that a failed write keeps the old file.
    auto st = base::WriteFileAtomic(path, doc, base::kSecretFileMode);
    if (!st) {
      if (s->deps.Error) s->deps.Error(st.error());
      return;
    }
    if (s->deps.Toast) s->deps.Toast("Exported " + name);
  };
  files->Show(std::move(o));
}

void Proxy::CopyCurl(zui::Ctx& ctx) {
  auto f = actionable(*this);
  if (!f) {
    if (deps.Toast) deps.Toast("Select a request first");
    return;
  }
  auto* clip = ctx.Clipboard();
  if (!clip) return;
  if (f->ReqCut) {
    // A body cut at the capture limit would be replayed cut.
    mitm::Flow copy = *f;
    copy.ReqBody = mitm::SharedBytes();
    clip->Set(mitm::Curl(copy));
    if (deps.Toast) deps.Toast("Copied as cURL without its body: it was cut at the capture limit");
    return;
  }
  clip->Set(mitm::Curl(*f));
  if (deps.Toast) deps.Toast("Copied as cURL");
}

void Proxy::OpenInTavlen() {
  auto f = actionable(*this);
  if (!f) {
    if (deps.Toast) deps.Toast("Select a request first");
    return;
  }
  mitm::Flow copy = *f;
  std::string dropped;
  if (!copy.ReqBody.empty() && copy.ReqCut) {
    copy.ReqBody = mitm::SharedBytes();
    dropped = "Opened without its body: it was cut at the capture limit";
  } else if (!copy.ReqBody.empty() && !base::utf8::Valid(copy.ReqBody.view())) {
    copy.ReqBody = mitm::SharedBytes();
    dropped = "Opened without its binary body";
  }
  auto req = importer::ParseCurl(mitm::Curl(copy));
  if (!req) {
    if (deps.Error) {
      deps.Error(base::Wrap(req.error(), "couldn't turn the request into a Tavlen request"));
    }
    return;
  }
  if (!deps.OpenRequest) return;
  auto st = deps.OpenRequest(std::move(*req));
  if (!st) {
    if (deps.Error) deps.Error(st.error());
    return;
  }
  if (!dropped.empty() && deps.Toast) deps.Toast(dropped);
}

}  // namespace tavlen::pages
