/*
 * Chooses a badge icon and a colour for a request, and builds the badge pictures as SVG text.
 * RegisterBadges has to run first: it sets the shared WebSocket colour and registers the pictures
 * under the icon names that Badge and Env return. Badge and Color both branch on the request's
 * type and, for HTTP, on the text from methodOf, so they agree on what the method is.
 */
#include "ui/icons/badge.hpp"

#include <cstdio>

#include "zelk/render/svg.hpp"
#include "zelk/theme/theme.hpp"

namespace tavlen::ui::icons {

namespace {

// Holds the one colour that no theme supplies. RegisterBadges writes through the reference; Color
// and WebSocketColor read it.
zelk::render::Color& webSocketColor() {
  static zelk::render::Color c;
  return c;
}

// Without an HTTP part the request counts as GET. The view points into the request's own string,
// so it must not outlive the request or a change of its method.
std::string_view methodOf(const domain::Request& req) {
  return req.Spec.HTTP ? std::string_view(req.Spec.HTTP->Method) : std::string_view("GET");
}

}  // namespace

const std::vector<BadgeLabel>& BadgeLabels() {
  static const std::vector<BadgeLabel> labels = {
      {"req-get", "GET"}, {"req-post", "POST"}, {"req-put", "PUT"}, {"req-del", "DEL"},
      {"req-pat", "PAT"}, {"req-head", "HEAD"}, {"req-opt", "OPT"}, {"req-con", "CON"},
      {"req-trc", "TRC"}, {"req-grpc", "gRPC"}, {"req-gql", "GQL"}, {"req-ws", "WS"},
      {"req-unk", "?"},   {"env", "ENV"},
  };
  return labels;
}

std::string badgeSVG(std::string_view label) {
  double baseline = 17.0, size = 11.5;
  // Longer labels get smaller type to fit the 24-unit box, and the baseline moves up a little with
  // it: "GET" is set at 11.5 on 17.0, "gRPC" at 9.5 on 16.8.
  if (label.size() == 4) {
    baseline = 16.8;
    size = 9.5;
  } else if (label.size() == 5) {
    baseline = 16.6;
    size = 8.2;
  }
  // The labels are fixed ASCII words; nothing needs escaping.
  char buf[512];
  // A string_view need not end in a zero byte, so the length is passed along with the pointer.
  std::snprintf(buf, sizeof buf,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
                "<text x=\"12\" y=\"%.1f\" text-anchor=\"middle\" "
                "font-family=\"Arial,Helvetica,sans-serif\" font-weight=\"700\" "
                "font-size=\"%.1f\" fill=\"currentColor\">%.*s</text></svg>",
                baseline, size, static_cast<int>(label.size()), label.data());
  return buf;
}

void RegisterBadges() {
  webSocketColor() = zelk::render::RGBA8(14, 138, 199, 255);
  for (const BadgeLabel& b : BadgeLabels()) zelk::render::RegisterIcon(b.Name, badgeSVG(b.Label));
}

zelk::render::Color WebSocketColor() { return webSocketColor(); }

zelk::icons::Icon Badge(const domain::Request* req) {
  if (req == nullptr) return zelk::icons::Icon("req-unk");
  const std::string& type = req->MetaData.Type;
  if (type == domain::kRequestTypeGRPC) return zelk::icons::Icon("req-grpc");
  if (type == domain::kRequestTypeHTTP) {
    // The match is exact and case-sensitive: "DELETE" gives "req-del", while "delete" falls
    // through to "req-unk".
    static const std::pair<std::string_view, std::string_view> methods[] = {
        {"GET", "req-get"},    {"PUT", "req-put"},     {"HEAD", "req-head"},
        {"POST", "req-post"},  {"PATCH", "req-pat"},   {"TRACE", "req-trc"},
        {"DELETE", "req-del"}, {"CONNECT", "req-con"}, {"OPTIONS", "req-opt"},
    };
    const std::string_view method = methodOf(*req);
    for (const auto& [m, name] : methods) {
      if (m == method) return zelk::icons::Icon(std::string(name));
    }
    return zelk::icons::Icon("req-unk");
  }
  if (type == domain::kRequestTypeGraphQL) return zelk::icons::Icon("req-gql");
  if (type == domain::kRequestTypeWebSocket) return zelk::icons::Icon("req-ws");
  return zelk::icons::Icon("req-unk");
}

// The number indexes the theme's Categorical colours. A miss also returns 0, which is DELETE's
// index, so callers must test the bool first.
std::pair<int, bool> MethodHue(std::string_view method) {
  static const std::pair<std::string_view, int> hues[] = {
      {"DELETE", 0}, {"PUT", 1}, {"GET", 3}, {"OPTIONS", 4}, {"POST", 5}, {"PATCH", 6},
  };
  for (const auto& [m, hue] : hues) {
    if (m == method) return {hue, true};
  }
  return {0, false};
}

zelk::render::Color Color(const domain::Request* req, const zelk::theme::Theme* theme) {
  if (req == nullptr || theme == nullptr) return zelk::render::RGBA8(128, 128, 128, 255);
  const std::string& type = req->MetaData.Type;
  if (type == domain::kRequestTypeGRPC) return theme->Success;
  if (type == domain::kRequestTypeHTTP) {
    const auto [hue, found] = MethodHue(methodOf(*req));
    // HEAD, TRACE and CONNECT have badges but no hue, so they take the muted colour.
    return found ? theme->Categorical[static_cast<size_t>(hue)] : theme->ForegroundMuted;
  }
  if (type == domain::kRequestTypeGraphQL) return theme->Accent;
  if (type == domain::kRequestTypeWebSocket) return webSocketColor();
  return theme->ForegroundMuted;
}

std::pair<zelk::icons::Icon, zelk::render::Color> Env(const zelk::theme::Theme& theme) {
  return {zelk::icons::Icon("env"), theme.Dark ? zelk::render::RGBA8(197, 155, 245, 255)
                                               : zelk::render::RGBA8(122, 62, 179, 255)};
}

}  // namespace tavlen::ui::icons
