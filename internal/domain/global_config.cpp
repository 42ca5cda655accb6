#include "internal/domain/global_config.hpp"

#include <algorithm>
#include <array>

#include "base/strconv.hpp"
#include "base/strings.hpp"
#include "internal/domain/legacy_config.hpp"

namespace tavlen::domain {
namespace {

constexpr int64_t kMiB = 1024 * 1024;
// The public container registry, which pulls may name before the image.
constexpr std::string_view kPublicRegistry = "docker.io";

// Reads a list only when the key is there: a missing key keeps the list it was decoded over.
void ReadTexts(const base::yaml::Reader& r, std::vector<std::string>& out) {
  if (r.Exists()) r >> out;
}

// "1.2.3" or "v1.2.3" as three numbers not below zero.
std::optional<std::array<int64_t, 3>> ParseVersion(std::string_view tag) {
  if (tag.starts_with('v')) tag.remove_prefix(1);
  std::vector<std::string> parts = base::Split(tag, ".");
  if (parts.size() != 3) return std::nullopt;
  std::array<int64_t, 3> v{};
  for (size_t i = 0; i < 3; ++i) {
    auto n = base::ParseInt(parts[i], 10, 64);
    if (!n || *n < 0) return std::nullopt;
    v[i] = *n;
  }
  return v;
}

}  // namespace

bool GeneralConfig::Changed(const GeneralConfig& other) const { return !(*this == other); }
bool EditorConfig::Changed(const EditorConfig& other) const { return !(*this == other); }
bool ScriptingConfig::Changed(const ScriptingConfig& other) const { return !(*this == other); }
bool LanguageServerConfig::Changed(const LanguageServerConfig& other) const {
  return !(*this == other);
}
bool LanguageServersConfig::Changed(const LanguageServersConfig& other) const {
  return !(*this == other);
}
bool DataConfig::Changed(const DataConfig& other) const { return !(*this == other); }
bool ProxyConfig::Changed(const ProxyConfig& other) const { return !(*this == other); }

bool GlobalConfig::Changed(const GlobalConfig& other) const {
  const GlobalConfigSpec& a = Spec;
  const GlobalConfigSpec& b = other.Spec;
  return a.General.Changed(b.General) || a.Editor.Changed(b.Editor) ||
         a.Scripting.Changed(b.Scripting) || a.LanguageServers.Changed(b.LanguageServers) ||
         a.Data.Changed(b.Data) || a.Proxy.Changed(b.Proxy);
}

int64_t EditorConfig::HighlightLimitBytes() const {
  return (HighlightLimitKB > 0 ? HighlightLimitKB : 2048) * 1024;
}

int64_t DataConfig::MaxDocumentBytes() const {
  // Capped so that a hand-edited value cannot overflow.
  int64_t mb = MaxDocumentMb > 0 ? std::min<int64_t>(MaxDocumentMb, 1 << 20) : 32;
  return mb * 1024 * 1024;
}

int64_t ProxyConfig::ListenPort() const { return Port >= 1 && Port <= 65535 ? Port : 9090; }
int64_t ProxyConfig::FlowLimit() const { return MaxFlows > 0 ? MaxFlows : 5000; }
int64_t ProxyConfig::MemoryLimitBytes() const {
  return (MaxMemoryMb > 0 ? MaxMemoryMb : 256) * kMiB;
}
int64_t ProxyConfig::BodyLimitBytes() const { return (MaxBodyMb > 0 ? MaxBodyMb : 10) * kMiB; }

std::optional<LanguageServerConfig> LanguageServersConfig::Server(std::string_view language) const {
  for (const LanguageServerConfig& s : Servers) {
    if (s.Language == language) return s;
  }
  return std::nullopt;
}

bool ScriptingConfig::UpgradeExecutorImage() {
  std::string_view name, tag;
  if (!base::Cut(DockerImage, ":", &name, &tag)) {
    name = DockerImage;
    tag = {};
  }
  std::string prefixed = std::string(kPublicRegistry) + "/" + std::string(kExecutorImageName);
  if (name != kExecutorImageName && name != prefixed) return false;
  bool upgrade = tag.empty() || tag == "latest";
  if (!upgrade) {
    auto current = ParseVersion(tag);
    if (!current) return false;
    auto latest = ParseVersion(kDefaultExecutorImage.substr(kExecutorImageName.size() + 1));
    for (size_t i = 0; i < 3 && latest; ++i) {
      if ((*current)[i] != (*latest)[i]) {
        upgrade = (*current)[i] < (*latest)[i];
        break;
      }
    }
  }
  if (!upgrade) return false;
  DockerImage = std::string(kDefaultExecutorImage);
  return true;
}

ConfigValues GlobalConfig::ValuesMap() const {
  const GeneralConfig& g = Spec.General;
  const EditorConfig& e = Spec.Editor;
  const ScriptingConfig& s = Spec.Scripting;
  ConfigValues v;
  v["general"] = {
      {"httpVersion", g.HTTPVersion},
      {"timeoutSec", g.RequestTimeoutSec},
      {"responseSizeMb", g.ResponseSizeMb},
      {"sendNoCacheHeader", g.SendNoCacheHeader},
      {"sendTavlenAgentHeader", g.SendTavlenAgentHeader},
      {"useHorizontalSplit", g.UseHorizontalSplit},
      {"followRedirects", g.FollowRedirects},
      {"validateTLSCertificate", g.VaidateTLSCertificates},
      {"theme", g.Theme},
      {"uiFontSize", g.UIFontSize},
      {"hideNavbar", g.HideNavbar},
      {"density", g.Density},
      {"overlayScrollbars", g.OverlayScrollbars},
      {"checkForUpdates", g.CheckForUpdates},
  };
  v["editor"] = {
      {"fontFamily", e.FontFamily},
      {"fontSize", e.FontSize},
      {"indentation", e.Indentation},
      {"tabWidth", e.TabWidth},
      {"autoCloseBrackets", e.AutoCloseBrackets},
      {"autoCloseQuotes", e.AutoCloseQuotes},
      {"showLineNumbers", e.ShowLineNumbers},
      {"wrapLines", e.WrapLines},
  };
  v["scripting"] = {
      {"enabled", s.Enabled},
      {"language", s.Language},
      {"useDocker", s.UseDocker},
      {"dockerImage", s.DockerImage},
      {"executablePath", s.ExecutablePath},
      {"serverScriptPath", s.ServerScriptPath},
      {"port", s.Port},
  };
  v["data"] = {{"workspacePath", Spec.Data.WorkspacePath}};
  return v;
}

std::vector<std::string> DefaultIgnoreHosts() {
  // The operating system maker's own services, which pin their certificates and break when
  // intercepted: main domain, cloud service, store content and push notifications.
  return {"apple.com", "icloud.com", "mzstatic.com", "push.apple.com"};
}

GlobalConfig NewDefaultGlobalConfig(std::string workspace_path) {
  GlobalConfig c;
  c.ApiVersion = "v1";
  c.Kind = "GlobalConfig";
  c.MetaData.Name = "global-config";
  GeneralConfig& g = c.Spec.General;
  g.HTTPVersion = "http/1.1";
  g.RequestTimeoutSec = 30;
  g.ResponseSizeMb = 10;
  g.SendNoCacheHeader = true;
  g.UseHorizontalSplit = true;
  g.SendTavlenAgentHeader = true;
  g.FollowRedirects = true;
  g.VaidateTLSCertificates = true;
  g.Theme = "light";
  g.UIFontSize = 14;
  g.HideNavbar = false;
  g.OverlayScrollbars = false;
  g.CheckForUpdates = true;
  EditorConfig& e = c.Spec.Editor;
  e.FontFamily = "JetBrains Mono";
  e.FontSize = 12;
  e.Indentation = "spaces";
  e.TabWidth = 4;
  e.AutoCloseBrackets = true;
  e.AutoCloseQuotes = true;
  e.ShowLineNumbers = true;
  e.WrapLines = true;
  ScriptingConfig& s = c.Spec.Scripting;
  s.Language = "python";
  s.UseDocker = true;
  s.DockerImage = std::string(kDefaultExecutorImage);
  s.Port = 2397;
  c.Spec.Data.WorkspacePath = std::move(workspace_path);
  ProxyConfig& p = c.Spec.Proxy;
  p.Port = 9090;
  p.MaxFlows = 5000;
  p.MaxBodyMb = 10;
  p.MaxMemoryMb = 256;
  p.IgnoreHosts = DefaultIgnoreHosts();
  return c;
}

GlobalConfig GetDefaultGlobalConfig() {
  auto [dir, status] = LegacyConfigDir();
  (void)status;  // a folder that could not be made still names where workspaces belong
  return NewDefaultGlobalConfig(std::move(dir));
}

base::yaml::Node GlobalConfigToYaml(const GlobalConfig& c) {
  using base::yaml::MapBuilder;
  using base::yaml::Node;
  const GeneralConfig& g = c.Spec.General;
  const EditorConfig& e = c.Spec.Editor;
  const ScriptingConfig& s = c.Spec.Scripting;
  const ProxyConfig& p = c.Spec.Proxy;

  Node servers = Node::Sequence();
  for (const LanguageServerConfig& ls : c.Spec.LanguageServers.Servers) {
    servers.Append(MapBuilder()
                       .Text("language", ls.Language)
                       .Bool("enabled", ls.Enabled)
                       .Text("command", ls.Command)
                       .Texts("args", ls.Args)
                       .Build());
  }
  Node spec =
      MapBuilder()
          .Value("general", MapBuilder()
                                .Text("httpVersion", g.HTTPVersion)
                                .Int("timeoutSec", g.RequestTimeoutSec)
                                .Int("responseSizeMb", g.ResponseSizeMb)
                                .Bool("sendNoCacheHeader", g.SendNoCacheHeader)
                                .Bool("useVerticalSplit", g.UseHorizontalSplit)
                                .Bool("sendTavlenAgentHeader", g.SendTavlenAgentHeader)
                                .Bool("followRedirects", g.FollowRedirects)
                                .Bool("validateTLSCertificates", g.VaidateTLSCertificates)
                                .Text("theme", g.Theme)
                                .Int("uiFontSize", g.UIFontSize)
                                .Bool("hideNavbar", g.HideNavbar)
                                .Text("density", g.Density)
                                .Bool("overlayScrollbars", g.OverlayScrollbars)
                                .Bool("checkForUpdates", g.CheckForUpdates)
                                .Build())
          .Value("editor", MapBuilder()
                               .Text("fontFamily", e.FontFamily)
                               .Int("FontSize", e.FontSize)
                               .Text("indentation", e.Indentation)
                               .Int("tabWidth", e.TabWidth)
                               .Bool("autoCloseBrackets", e.AutoCloseBrackets)
                               .Bool("autoCloseQuotes", e.AutoCloseQuotes)
                               .Bool("showLineNumbers", e.ShowLineNumbers)
                               .Bool("wrapLines", e.WrapLines)
                               .Bool("showMinimap", e.ShowMinimap)
                               .Int("highlightLimitKb", e.HighlightLimitKB)
                               .Build())
          .Value("scripting", MapBuilder()
                                  .Bool("enabled", s.Enabled)
                                  .Text("language", s.Language)
                                  .Bool("useDocker", s.UseDocker)
                                  .Text("dockerImage", s.DockerImage)
                                  .Text("executablePath", s.ExecutablePath)
                                  .Text("serverScriptPath", s.ServerScriptPath)
                                  .Int("port", s.Port)
                                  .Text("token", s.Token)
                                  .Bool("allowUnsandboxed", s.AllowUnsandboxed)
                                  .Build())
          .Value("languageServers", MapBuilder().Value("servers", servers).Build())
          .Value("data", MapBuilder()
                             .Text("workspacePath", c.Spec.Data.WorkspacePath)
                             .IntIfNotZero("maxDocumentMb", c.Spec.Data.MaxDocumentMb)
                             .Build())
          .Value("proxy", MapBuilder()
                              .Int("port", p.Port)
                              .Bool("allowLan", p.AllowLAN)
                              .Int("maxFlows", p.MaxFlows)
                              .Int("maxBodyMb", p.MaxBodyMb)
                              .Int("maxMemoryMb", p.MaxMemoryMb)
                              .Texts("ignoreHosts", p.IgnoreHosts)
                              .Build())
          .Build();
  return MapBuilder()
      .Text("apiVersion", c.ApiVersion)
      .Text("kind", c.Kind)
      .Value("metadata", MetaDataToYaml(c.MetaData))
      .Value("spec", std::move(spec))
      .Build();
}

void ReadGlobalConfig(const base::yaml::Reader& r, GlobalConfig& c) {
  r["apiVersion"] >> c.ApiVersion;
  r["kind"] >> c.Kind;
  ReadMetaData(r["metadata"], c.MetaData);
  base::yaml::Reader spec = r["spec"];

  GeneralConfig& g = c.Spec.General;
  base::yaml::Reader gr = spec["general"];
  gr["httpVersion"] >> g.HTTPVersion;
  gr["timeoutSec"] >> g.RequestTimeoutSec;
  gr["responseSizeMb"] >> g.ResponseSizeMb;
  gr["sendNoCacheHeader"] >> g.SendNoCacheHeader;
  gr["useVerticalSplit"] >> g.UseHorizontalSplit;
  gr["sendTavlenAgentHeader"] >> g.SendTavlenAgentHeader;
  gr["followRedirects"] >> g.FollowRedirects;
  gr["validateTLSCertificates"] >> g.VaidateTLSCertificates;
  gr["theme"] >> g.Theme;
  gr["uiFontSize"] >> g.UIFontSize;
  gr["hideNavbar"] >> g.HideNavbar;
  gr["density"] >> g.Density;
  gr["overlayScrollbars"] >> g.OverlayScrollbars;
  gr["checkForUpdates"] >> g.CheckForUpdates;

  EditorConfig& e = c.Spec.Editor;
  base::yaml::Reader er = spec["editor"];
  er["fontFamily"] >> e.FontFamily;
  er["FontSize"] >> e.FontSize;
  er["indentation"] >> e.Indentation;
  er["tabWidth"] >> e.TabWidth;
  er["autoCloseBrackets"] >> e.AutoCloseBrackets;
  er["autoCloseQuotes"] >> e.AutoCloseQuotes;
  er["showLineNumbers"] >> e.ShowLineNumbers;
  er["wrapLines"] >> e.WrapLines;
  er["showMinimap"] >> e.ShowMinimap;
  er["highlightLimitKb"] >> e.HighlightLimitKB;

  ScriptingConfig& s = c.Spec.Scripting;
  base::yaml::Reader sr = spec["scripting"];
  sr["enabled"] >> s.Enabled;
  sr["language"] >> s.Language;
  sr["useDocker"] >> s.UseDocker;
  sr["dockerImage"] >> s.DockerImage;
  sr["executablePath"] >> s.ExecutablePath;
  sr["serverScriptPath"] >> s.ServerScriptPath;
  sr["port"] >> s.Port;
  sr["token"] >> s.Token;
  sr["allowUnsandboxed"] >> s.AllowUnsandboxed;

  base::yaml::Reader language_servers = spec["languageServers"];
  base::yaml::Reader servers = language_servers["servers"];
  if (servers.Exists()) {
    servers.ReadList(c.Spec.LanguageServers.Servers,
                     [](const base::yaml::Reader& lr, LanguageServerConfig& ls) {
                       lr["language"] >> ls.Language;
                       lr["enabled"] >> ls.Enabled;
                       lr["command"] >> ls.Command;
                       ReadTexts(lr["args"], ls.Args);
                     });
  }

  spec["data"]["workspacePath"] >> c.Spec.Data.WorkspacePath;
  spec["data"]["maxDocumentMb"] >> c.Spec.Data.MaxDocumentMb;

  ProxyConfig& p = c.Spec.Proxy;
  base::yaml::Reader pr = spec["proxy"];
  pr["port"] >> p.Port;
  pr["allowLan"] >> p.AllowLAN;
  pr["maxFlows"] >> p.MaxFlows;
  pr["maxBodyMb"] >> p.MaxBodyMb;
  pr["maxMemoryMb"] >> p.MaxMemoryMb;
  ReadTexts(pr["ignoreHosts"], p.IgnoreHosts);
}

std::string MarshalGlobalConfig(const GlobalConfig& c) {
  return base::yaml::Emit(GlobalConfigToYaml(c));
}

base::Status UnmarshalGlobalConfig(std::string_view text, GlobalConfig& c) {
  auto doc = base::yaml::Parse(text);
  if (!doc) return base::Fail(doc.error());
  base::yaml::DecodeErrors errors;
  ReadGlobalConfig(base::yaml::Reader(*doc, errors), c);
  if (errors.first) return base::Fail(*errors.first);
  return base::Ok();
}

}  // namespace tavlen::domain
