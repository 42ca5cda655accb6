#include "internal/domain/global_config.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tavlen::domain {
namespace {

constexpr const char* kDefaultsYaml = R"(apiVersion: v1
kind: GlobalConfig
metadata:
  id: ""
  name: global-config
spec:
  general:
    httpVersion: http/1.1
    timeoutSec: 30
    responseSizeMb: 10
    sendNoCacheHeader: true
    useVerticalSplit: true
    sendTavlenAgentHeader: true
    followRedirects: true
    validateTLSCertificates: true
    theme: light
    uiFontSize: 14
    hideNavbar: false
    density: ""
    overlayScrollbars: false
    checkForUpdates: true
  editor:
    fontFamily: JetBrains Mono
    FontSize: 12
    indentation: spaces
    tabWidth: 4
    autoCloseBrackets: true
    autoCloseQuotes: true
    showLineNumbers: true
    wrapLines: true
    showMinimap: false
    highlightLimitKb: 0
  scripting:
    enabled: false
    language: python
    useDocker: true
    dockerImage: tavlen/python-executor:0.3.1
    executablePath: ""
    serverScriptPath: ""
    port: 2397
    token: ""
    allowUnsandboxed: false
  languageServers:
    servers: []
  data:
    workspacePath: /data/tavlen
  proxy:
    port: 9090
    allowLan: false
    maxFlows: 5000
    maxBodyMb: 10
    maxMemoryMb: 256
    ignoreHosts:
      - apple.com
      - icloud.com
      - mzstatic.com
      - push.apple.com
)";

TEST(GlobalConfigTest, DefaultsWriteTheFileKeysInOrder) {
  GlobalConfig c = NewDefaultGlobalConfig("/data/tavlen");
  EXPECT_EQ(MarshalGlobalConfig(c), kDefaultsYaml);

  GlobalConfig back = NewDefaultGlobalConfig("elsewhere");
  back.Spec.Proxy.IgnoreHosts.clear();
  ASSERT_TRUE(UnmarshalGlobalConfig(kDefaultsYaml, back));
  EXPECT_EQ(back, c);

  // The document size limit is written only when set.
  c.Spec.Data.MaxDocumentMb = 7;
  std::string text = MarshalGlobalConfig(c);
  EXPECT_NE(text.find("maxDocumentMb: 7"), std::string::npos) << text;
  ASSERT_TRUE(UnmarshalGlobalConfig(text, back));
  EXPECT_EQ(back.Spec.Data.MaxDocumentMb, 7);
}

TEST(GlobalConfigTest, DecodingOverDefaultsKeepsWhatTheFileLacks) {
  GlobalConfig c = NewDefaultGlobalConfig("/data");
  ASSERT_TRUE(UnmarshalGlobalConfig(
      "spec:\n"
      "  general: {timeoutSec: 5}\n"
      "  editor: {fontSize: 20}\n"  // the key is "FontSize": this one is unknown
      "  languageServers:\n"
      "    servers:\n"
      "      - {language: go, enabled: true, command: gopls, args: [serve]}\n"
      "  unknownGroup: {x: 1}\n",
      c));
  GlobalConfig want = NewDefaultGlobalConfig("/data");
  want.Spec.General.RequestTimeoutSec = 5;
  want.Spec.LanguageServers.Servers = {{"go", true, "gopls", {"serve"}}};
  EXPECT_EQ(c, want);

  // A list in the file replaces the default one; null empties it.
  ASSERT_TRUE(UnmarshalGlobalConfig("spec: {proxy: {ignoreHosts: [corp.example]}}", c));
  EXPECT_EQ(c.Spec.Proxy.IgnoreHosts, std::vector<std::string>{"corp.example"});
  ASSERT_TRUE(UnmarshalGlobalConfig("spec: {proxy: {ignoreHosts: null}}", c));
  EXPECT_TRUE(c.Spec.Proxy.IgnoreHosts.empty());

  // An empty file is all defaults.
  GlobalConfig empty = NewDefaultGlobalConfig("/data");
  ASSERT_TRUE(UnmarshalGlobalConfig("", empty));
  EXPECT_EQ(empty, NewDefaultGlobalConfig("/data"));
}

TEST(GlobalConfigTest, DecodingErrorsNameTheProblem) {
  struct Case {
    std::string yaml;
    std::string fragment;
  } cases[] = {
      {"spec:\n  general:\n    timeoutSec: thirty\n", "spec.general.timeoutSec"},
      {"spec:\n  general: [1, 2]\n", "spec.general"},
      {"spec: {proxy: {ignoreHosts: {a: 1}}}", "spec.proxy.ignoreHosts"},
      {"just text", "expected a mapping"},
      {"spec: {general: {timeoutSec: 1}\n", "yaml: line"},
  };
  for (const Case& c : cases) {
    GlobalConfig cfg = NewDefaultGlobalConfig("/data");
    auto status = UnmarshalGlobalConfig(c.yaml, cfg);
    ASSERT_FALSE(status) << c.yaml;
    EXPECT_NE(status.error().Message().find(c.fragment), std::string::npos)
        << c.yaml << " -> " << status.error().Message();
  }
}

TEST(GlobalConfigTest, DerivedLimitsTurnNonPositiveValuesIntoDefaults) {
  ProxyConfig p;
  struct PortCase {
    int64_t port, want;
  } ports[] = {{0, 9090}, {-1, 9090}, {65536, 9090}, {65535, 65535}, {1, 1}, {8080, 8080}};
  for (const PortCase& c : ports) {
    p.Port = c.port;
    EXPECT_EQ(p.ListenPort(), c.want) << c.port;
  }
  p.MaxFlows = 0;
  EXPECT_EQ(p.FlowLimit(), 5000);
  p.MaxFlows = 7;
  EXPECT_EQ(p.FlowLimit(), 7);
  p.MaxBodyMb = 0;
  EXPECT_EQ(p.BodyLimitBytes(), 10485760);
  p.MaxBodyMb = 1;
  EXPECT_EQ(p.BodyLimitBytes(), 1048576);
  p.MaxMemoryMb = -3;
  EXPECT_EQ(p.MemoryLimitBytes(), 256LL * 1048576);
  p.MaxMemoryMb = 2;
  EXPECT_EQ(p.MemoryLimitBytes(), 2097152);
  EditorConfig e;
  EXPECT_EQ(e.HighlightLimitBytes(), 2097152);
  e.HighlightLimitKB = 3;
  EXPECT_EQ(e.HighlightLimitBytes(), 3072);
  DataConfig d;
  EXPECT_EQ(d.MaxDocumentBytes(), 32LL * 1048576);
  d.MaxDocumentMb = 5;
  EXPECT_EQ(d.MaxDocumentBytes(), 5LL * 1048576);
  d.MaxDocumentMb = INT64_MAX;
  EXPECT_GT(d.MaxDocumentBytes(), 0);
}

TEST(GlobalConfigTest, UpgradeExecutorImage) {
  struct Case {
    std::string image;
    bool upgraded;
  } cases[] = {
      {"tavlen/python-executor", true},
      {"tavlen/python-executor:latest", true},
      {"tavlen/python-executor:0.2.9", true},
      {"tavlen/python-executor:v0.3.0", true},
      {"docker.io/tavlen/python-executor:0.1.0", true},
      {"tavlen/python-executor:+0.2.0", true},
      {"tavlen/python-executor:0.3.1", false},
      {"tavlen/python-executor:0.4.0", false},
      {"tavlen/python-executor:1.0.0", false},
      {"tavlen/python-executor:0.3.1-rc1", false},
      {"tavlen/python-executor:0.3", false},
      {"tavlen/python-executor:0.-1.0", false},
      {"tavlen/python-executor:vv0.1.0", false},
      {"ghcr.io/tavlen/python-executor:0.1.0", false},
      {"python:3.12", false},
      {"", false},
  };
  for (const Case& c : cases) {
    ScriptingConfig s;
    s.DockerImage = c.image;
    EXPECT_EQ(s.UpgradeExecutorImage(), c.upgraded) << c.image;
    EXPECT_EQ(s.DockerImage, c.upgraded ? "tavlen/python-executor:0.3.1" : c.image);
  }
}

TEST(GlobalConfigTest, ChangedComparesEveryFieldOfEachGroup) {
  const GlobalConfig base = NewDefaultGlobalConfig("/data");
  std::vector<std::pair<std::string, std::function<void(GlobalConfig&)>>> edits = {
      {"httpVersion", [](GlobalConfig& c) { c.Spec.General.HTTPVersion = "http/2"; }},
      {"timeoutSec", [](GlobalConfig& c) { c.Spec.General.RequestTimeoutSec = 0; }},
      {"responseSizeMb", [](GlobalConfig& c) { c.Spec.General.ResponseSizeMb = 11; }},
      {"sendNoCacheHeader", [](GlobalConfig& c) { c.Spec.General.SendNoCacheHeader = false; }},
      {"useVerticalSplit", [](GlobalConfig& c) { c.Spec.General.UseHorizontalSplit = false; }},
      {"agentHeader", [](GlobalConfig& c) { c.Spec.General.SendTavlenAgentHeader = false; }},
      {"followRedirects", [](GlobalConfig& c) { c.Spec.General.FollowRedirects = false; }},
      {"validateTLS", [](GlobalConfig& c) { c.Spec.General.VaidateTLSCertificates = false; }},
      {"theme", [](GlobalConfig& c) { c.Spec.General.Theme = "Light"; }},
      {"uiFontSize", [](GlobalConfig& c) { c.Spec.General.UIFontSize = 15; }},
      {"hideNavbar", [](GlobalConfig& c) { c.Spec.General.HideNavbar = true; }},
      {"density", [](GlobalConfig& c) { c.Spec.General.Density = "compact"; }},
      {"overlayScrollbars", [](GlobalConfig& c) { c.Spec.General.OverlayScrollbars = true; }},
      {"checkForUpdates", [](GlobalConfig& c) { c.Spec.General.CheckForUpdates = false; }},
      {"fontFamily", [](GlobalConfig& c) { c.Spec.Editor.FontFamily += " "; }},
      {"FontSize", [](GlobalConfig& c) { c.Spec.Editor.FontSize = 13; }},
      {"indentation", [](GlobalConfig& c) { c.Spec.Editor.Indentation = "tabs"; }},
      {"tabWidth", [](GlobalConfig& c) { c.Spec.Editor.TabWidth = 2; }},
      {"brackets", [](GlobalConfig& c) { c.Spec.Editor.AutoCloseBrackets = false; }},
      {"quotes", [](GlobalConfig& c) { c.Spec.Editor.AutoCloseQuotes = false; }},
      {"lineNumbers", [](GlobalConfig& c) { c.Spec.Editor.ShowLineNumbers = false; }},
      {"wrapLines", [](GlobalConfig& c) { c.Spec.Editor.WrapLines = false; }},
      {"showMinimap", [](GlobalConfig& c) { c.Spec.Editor.ShowMinimap = true; }},
      {"highlightLimitKb", [](GlobalConfig& c) { c.Spec.Editor.HighlightLimitKB = 1; }},
      {"enabled", [](GlobalConfig& c) { c.Spec.Scripting.Enabled = true; }},
      {"language", [](GlobalConfig& c) { c.Spec.Scripting.Language = "python3"; }},
      {"useDocker", [](GlobalConfig& c) { c.Spec.Scripting.UseDocker = false; }},
      {"dockerImage", [](GlobalConfig& c) { c.Spec.Scripting.DockerImage = "x"; }},
      {"executablePath", [](GlobalConfig& c) { c.Spec.Scripting.ExecutablePath = "/bin/py"; }},
      {"serverScriptPath", [](GlobalConfig& c) { c.Spec.Scripting.ServerScriptPath = "/s"; }},
      {"scripting port", [](GlobalConfig& c) { c.Spec.Scripting.Port = 1; }},
      {"token", [](GlobalConfig& c) { c.Spec.Scripting.Token = "t"; }},
      {"allowUnsandboxed", [](GlobalConfig& c) { c.Spec.Scripting.AllowUnsandboxed = true; }},
      {"servers", [](GlobalConfig& c) { c.Spec.LanguageServers.Servers.push_back({}); }},
      {"workspacePath", [](GlobalConfig& c) { c.Spec.Data.WorkspacePath = "/data/"; }},
      {"maxDocumentMb", [](GlobalConfig& c) { c.Spec.Data.MaxDocumentMb = 1; }},
      {"proxy port", [](GlobalConfig& c) { c.Spec.Proxy.Port = 1; }},
      {"allowLan", [](GlobalConfig& c) { c.Spec.Proxy.AllowLAN = true; }},
      {"maxFlows", [](GlobalConfig& c) { c.Spec.Proxy.MaxFlows = 1; }},
      {"maxBodyMb", [](GlobalConfig& c) { c.Spec.Proxy.MaxBodyMb = 1; }},
      {"maxMemoryMb", [](GlobalConfig& c) { c.Spec.Proxy.MaxMemoryMb = 1; }},
      {"ignoreHosts order",
       [](GlobalConfig& c) {
         std::swap(c.Spec.Proxy.IgnoreHosts[0], c.Spec.Proxy.IgnoreHosts[1]);
       }},
  };
  for (const auto& [name, edit] : edits) {
    GlobalConfig changed = base;
    edit(changed);
    EXPECT_TRUE(changed.Changed(base)) << name;
    EXPECT_TRUE(base.Changed(changed)) << name;
  }
  GlobalConfig same = base;
  same.ApiVersion = "v2";
  same.Kind = "Other";
  same.MetaData = {"id", "name"};
  EXPECT_FALSE(same.Changed(base));
}

TEST(GlobalConfigTest, LanguageServerEntriesCompareInOrder) {
  LanguageServerConfig go{"go", true, "gopls", {"-rpc.trace", "serve"}};
  LanguageServerConfig py{"python", true, "pylsp", {}};
  LanguageServersConfig a{{go, py}};
  LanguageServersConfig swapped{{py, go}};
  EXPECT_TRUE(a.Changed(swapped));
  EXPECT_FALSE(a.Changed(LanguageServersConfig{{go, py}}));

  LanguageServerConfig go_args = go;
  std::swap(go_args.Args[0], go_args.Args[1]);
  EXPECT_TRUE(go.Changed(go_args));
  EXPECT_TRUE((LanguageServersConfig{{go_args}}).Changed(LanguageServersConfig{{go}}));

  LanguageServerConfig go_second{"go", false, "other", {}};
  LanguageServersConfig dup{{go, go_second}};
  EXPECT_EQ(dup.Server("go"), go);
  EXPECT_EQ(dup.Server("Go"), std::nullopt);
}

TEST(GlobalConfigTest, ValuesMapUsesItsOwnNames) {
  GlobalConfig c = NewDefaultGlobalConfig("/data");
  ConfigValues v = c.ValuesMap();
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v["general"].size(), 14u);
  EXPECT_EQ(v["editor"].size(), 8u);
  EXPECT_EQ(v["scripting"].size(), 7u);
  EXPECT_EQ(v["data"].size(), 1u);
  EXPECT_EQ(std::get<bool>(v["general"]["useHorizontalSplit"]), true);
  EXPECT_EQ(std::get<bool>(v["general"]["validateTLSCertificate"]), true);
  EXPECT_EQ(std::get<int64_t>(v["editor"]["fontSize"]), 12);
  EXPECT_EQ(std::get<int64_t>(v["general"]["timeoutSec"]), 30);
  EXPECT_EQ(std::get<std::string>(v["scripting"]["dockerImage"]), "tavlen/python-executor:0.3.1");
  EXPECT_EQ(std::get<std::string>(v["data"]["workspacePath"]), "/data");
  EXPECT_FALSE(v["editor"].contains("showMinimap"));
  EXPECT_FALSE(v.contains("proxy"));
}

TEST(GlobalConfigTest, EachDefaultsCallGivesItsOwnLists) {
  GlobalConfig a = NewDefaultGlobalConfig("");
  a.Spec.Proxy.IgnoreHosts.push_back("mine.example");
  EXPECT_EQ(NewDefaultGlobalConfig("").Spec.Proxy.IgnoreHosts.size(), 4u);
  EXPECT_EQ(DefaultIgnoreHosts().size(), 4u);
}

}  // namespace
}  // namespace tavlen::domain
