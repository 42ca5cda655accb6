// The request and response cards of the selected flow.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/http_text.hpp"
#include "base/url.hpp"
#include "base/utf8.hpp"
#include "internal/mitm/service.hpp"
#include "internal/prefs/manager.hpp"
#include "ui/container/json_format.hpp"
#include "ui/container/response_view.hpp"
#include "ui/container/title_row.hpp"
#include "ui/pages/proxy.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/ui/core/spec.hpp"
#include "zelk/ui/core/token.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/paragraph.hpp"
#include "zelk/ui/widgets/tabs.hpp"
#include "zelk/ui/widgets/text.hpp"

namespace tavlen::pages {

namespace zui = zelk::ui;
namespace icons = zelk::icons;
using ui::container::FormatBytes;
using zelk::layout::Align;

namespace {

const zelk::theme::Theme& th() { return *zelk::theme::Current(); }

constexpr std::string_view kStreamed = "The body was larger than the capture limit and was not kept.";
constexpr size_t kTextProbe = 4096;

// Closes the old editor and makes a read-only one that holds the tab's text without a copy: a
// large body's text is then held once.
zui::EditorPtr replaceEditor(const zui::EditorPtr& old, tabText t) {
  if (old) old->Close();
  auto content = std::make_shared<const std::string>(std::move(t.text));
  return ui::container::NewResponseEditor(std::move(content), ui::container::BodyHighlighter(t.hl),
                                          {zui::WithSharedContent()});
}

std::vector<zui::TabModel> tabs(std::initializer_list<const char*> titles) {
  std::vector<zui::TabModel> out;
  for (const char* t : titles) {
    zui::TabModel m;
    m.Title = t;
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace

std::string responseSaveName(const mitm::Flow& f, int respTab) {
  static const std::vector<std::string> named = {"js", "css", "xml", "html", "json"};
  if (respTab == 1 && std::find(named.begin(), named.end(), f.Kind) != named.end()) {
    return "response." + f.Kind;
  }
  return "response.txt";
}

bool isText(std::string_view body, std::string_view kind) {
  if (kind == "font" || kind == "image" || kind == "media") return false;
  if (body.size() <= kTextProbe) return base::utf8::Valid(body);
  // The whole body only when the first bytes fail, which also admits a character that the
  // probe's end cuts in two.
  return base::utf8::Valid(body.substr(0, kTextProbe)) || base::utf8::Valid(body);
}

std::string printable(std::string_view body) {
  if (base::utf8::Valid(body)) return std::string(body);
  return "<" + FormatBytes(static_cast<int64_t>(body.size())) + " of binary data>";
}

std::string headerText(const mitm::SharedHeader& h) {
  if (!h || h->Empty()) return "No headers.";
  std::string out;
  // The map is ordered by name, which is byte order.
  for (const auto& [name, values] : h->Fields()) {
    for (const auto& v : values) out += name + ": " + v + "\n";
  }
  return out;
}

tabText bodyText(std::string_view body, std::string_view kind, std::string_view contentType,
                 std::string_view indent) {
  if (body.empty()) return {"No body.", ""};
  if (isText(body, kind)) {
    if (kind == "json") {
      return {ui::container::FormatJSONBody(body, indent).text, "json"};
    }
    if (kind == "xml" || kind == "html") return {std::string(body), "xml"};
    return {std::string(body), ""};
  }
  tabText t;
  t.text = "Binary body, " + FormatBytes(static_cast<int64_t>(body.size())) + " (" +
           (contentType.empty() ? std::string("no content type") : std::string(contentType)) +
           "). Right-click \u203a Save\u2026 to keep it.";
  t.binary = true;
  return t;
}

tabText requestTab(const mitm::Flow& f, int tab, std::string_view indent) {
  const std::string contentType = f.ReqHeader ? f.ReqHeader->Get("Content-Type") : "";
  switch (tab) {
    case 0:
      return {headerText(f.ReqHeader), ""};
    case 1: {
      auto u = base::ParseUrl(f.URL);
      if (!u || u->raw_query.empty()) return {"No query parameters.", ""};
      std::string out;
      for (const auto& [name, values] : base::ParseQuery(u->raw_query)) {
        for (const auto& v : values) out += name + " = " + v + "\n";
      }
      return {out, ""};
    }
    case 2:
      if (f.ReqStreamed) return {std::string(kStreamed), ""};
      return bodyText(f.ReqBody.view(), mitm::Classify(contentType, ""), contentType, indent);
    default: {
      std::string out = f.Method + " " + (f.Tunnel ? f.URL : f.Path) + " " + f.Proto + "\n" +
                        headerText(f.ReqHeader);
      if (!f.ReqBody.empty()) out += "\n" + printable(f.ReqBody.view());
      return {out, ""};
    }
  }
}

tabText responseTab(const mitm::Flow& f, int tab, std::string_view indent) {
  switch (tab) {
    case 0:
      return {headerText(f.RespHeader), ""};
    case 1: {
      if (f.RespStreamed) return {std::string(kStreamed), ""};
      const std::string contentType = f.RespHeader ? f.RespHeader->Get("Content-Type") : "";
      return bodyText(f.RespBody.view(), f.Kind, contentType, indent);
    }
    default: {
      std::string out = f.Proto + " " + std::to_string(f.Status) + " " +
                        std::string(base::StatusText(f.Status)) + "\n" +
                        headerText(f.RespHeader);
      if (!f.RespBody.empty()) out += "\n" + printable(f.RespBody.view());
      return {out, ""};
    }
  }
}

std::string Proxy::indentUnit() const {
  return prefs ? ui::container::EditorIndentOf(prefs->GetGlobalConfig().Spec.Editor)
               : ui::container::EditorIndent();
}

void Proxy::syncEditors(const mitm::FlowRef& f) {
  if (f == edFlow && edTabs[0] == reqTab && edTabs[1] == respTab && reqEd) return;
  edFlow = f;
  edTabs = {reqTab, respTab};
  edBinary = {false, false};
  if (!f) {
    reqEd = replaceEditor(reqEd, tabText{});
    respEd = replaceEditor(respEd, tabText{});
    return;
  }
  // The old editors go first, so that a large old text and its successor are never held at once.
  if (reqEd) reqEd->Close();
  if (respEd) respEd->Close();
  reqEd.reset();
  respEd.reset();
  const std::string unit = indentUnit();
  tabText req = requestTab(*f, reqTab, unit);
  edBinary[0] = req.binary;
  reqEd = replaceEditor(nullptr, std::move(req));
  tabText resp = responseTab(*f, respTab, unit);
  edBinary[1] = resp.binary;
  respEd = replaceEditor(nullptr, std::move(resp));
}

zui::ViewPtr Proxy::reqPane(zui::Ctx& ctx) {
  const auto& t = th();
  const mitm::FlowRef f = selected();
  syncEditors(f);
  if (!f) return paneCard(t, {ui::container::MutedParagraph("Select a request to see it here.")});
  std::weak_ptr<Proxy> weak = weak_from_this();
  std::vector<zui::ViewPtr> title;
  title.push_back(zui::Paragraph(f->Method + " " + f->URL)
                      ->Style(zui::Spec{}.TextColor(zui::TokenForeground))
                      ->Grow(1));
  if (!f->Tunnel) {
    zui::Ctx* c = &ctx;
    zui::MenuItem open;
    open.Label = "Open in Tavlen";
    open.OnSelect = [weak] {
      if (auto s = weak.lock()) s->OpenInTavlen();
    };
    zui::MenuItem copy;
    copy.Label = "Copy as cURL";
    copy.OnSelect = [weak, c] {
      if (auto s = weak.lock()) s->CopyCurl(*c);
    };
    title.push_back(zui::IconButton("proxy-req-menu", icons::Ellipsis)
                        ->Tooltip("Request actions")
                        ->Menu({open, copy}));
  }
  auto strip = zui::Tabs("proxy-req-tabs", tabs({"Headers", "Query", "Body", "Raw"}))
                   ->Selected(reqTab)
                   ->Closable(false)
                   ->TabBackground(t.Background)
                   ->OnSelectItem([weak](int64_t i, const std::string&) {
                     if (auto s = weak.lock()) s->reqTab = static_cast<int>(i);
                   });
  std::function<std::string()> bytes;
  if (reqTab == 2 && edBinary[0]) {
    bytes = [f] { return std::string(f->ReqBody.view()); };
  }
  const ui::container::Deps services = deps.Container ? deps.Container() : ui::container::Deps{};
  return paneCard(t, {zui::Row(std::move(title))->Gap(t.Spacing.S)->Align(Align::Start), strip,
                      ui::container::ResponseEditorMenu(reqEd, ctx, "request.txt", services,
                                                        std::move(bytes))});
}

zui::ViewPtr Proxy::respPane(zui::Ctx& ctx) {
  const auto& t = th();
  const mitm::FlowRef f = selected();
  if (!f) return paneCard(t, {ui::container::MutedParagraph("The response shows here.")});
  if (f->State == mitm::StateOpen) {
    return paneCard(t, {zui::Caption("Waiting for the response\u2026")});
  }
  if (f->State == mitm::StateError) {
    return paneCard(t, {zui::Paragraph(f->Error)->Style(zui::Spec{}.TextColor(zui::TokenError))});
  }
  if (f->Tunnel) {
    return paneCard(
        t, {ui::container::MutedParagraph(
               "Passed through without decrypting, so there is nothing to show. Remove the "
               "domain from the ignore list to see its requests.")});
  }
  const std::string line = std::to_string(f->Status) + " " +
                           std::string(base::StatusText(f->Status)) + " \u00b7 " +
                           FormatBytes(f->RespSize) + " \u00b7 " + timeCell(*f);
  const bool ok = f->Status >= 200 && f->Status <= 299;
  std::weak_ptr<Proxy> weak = weak_from_this();
  auto strip = zui::Tabs("proxy-resp-tabs", tabs({"Headers", "Body", "Raw"}))
                   ->Selected(respTab)
                   ->Closable(false)
                   ->TabBackground(t.Background)
                   ->OnSelectItem([weak](int64_t i, const std::string&) {
                     if (auto s = weak.lock()) s->respTab = static_cast<int>(i);
                   });
  std::function<std::string()> bytes;
  if (respTab == 1 && edBinary[1]) {
    bytes = [f] { return std::string(f->RespBody.view()); };
  }
  const ui::container::Deps services = deps.Container ? deps.Container() : ui::container::Deps{};
  return paneCard(
      t, {zui::Paragraph(line)->Style(
              zui::Spec{}.TextColor(ok ? zui::TokenSuccess : zui::TokenForegroundMuted)),
          strip,
          ui::container::ResponseEditorMenu(respEd, ctx, responseSaveName(*f, respTab), services,
                                            std::move(bytes))});
}

}  // namespace tavlen::pages
