#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "base/yaml.hpp"
#include "internal/domain/metadata.hpp"

// The user's machine-wide settings ("global-config.yaml"). Plain values: copies are deep, and
// consumers change their copy and hand it back to the preferences store. Fields start at zero;
// the defaults come from GetDefaultGlobalConfig.
namespace tavlen::domain {

inline constexpr std::string_view kExecutorImageName = "tavlen/python-executor";
inline constexpr std::string_view kDefaultExecutorImage = "tavlen/python-executor:0.3.1";

struct GeneralConfig {
  std::string HTTPVersion;        // "httpVersion": "http/1.1" or "http/2"
  int64_t RequestTimeoutSec = 0;  // "timeoutSec"; 0 means none
  int64_t ResponseSizeMb = 0;     // "responseSizeMb"
  bool SendNoCacheHeader = false;
  // Stored under "useVerticalSplit"; true stacks the request above the response.
  bool UseHorizontalSplit = false;
  bool SendTavlenAgentHeader = false;
  bool FollowRedirects = false;
  bool VaidateTLSCertificates = false;  // "validateTLSCertificates"
  std::string Theme;
  int64_t UIFontSize = 0;
  bool HideNavbar = false;
  std::string Density;  // empty, "compact" or "comfortable"
  bool OverlayScrollbars = false;
  bool CheckForUpdates = false;

  bool Changed(const GeneralConfig& other) const;
  bool operator==(const GeneralConfig&) const = default;
};

struct EditorConfig {
  std::string FontFamily;
  int64_t FontSize = 0;     // stored under "FontSize", capital F
  std::string Indentation;  // "spaces" or "tabs"
  int64_t TabWidth = 0;
  bool AutoCloseBrackets = false;
  bool AutoCloseQuotes = false;
  bool ShowLineNumbers = false;
  bool WrapLines = false;
  bool ShowMinimap = false;
  int64_t HighlightLimitKB = 0;  // not positive means 2048

  // The largest document that gets syntax colours.
  int64_t HighlightLimitBytes() const;
  bool Changed(const EditorConfig& other) const;
  bool operator==(const EditorConfig&) const = default;
};

struct ScriptingConfig {
  bool Enabled = false;
  std::string Language;
  bool UseDocker = false;
  std::string DockerImage;
  std::string ExecutablePath;
  std::string ServerScriptPath;
  int64_t Port = 0;
  // The token of a script server started by hand (TAVLEN_EXECUTOR_TOKEN); Docker mode makes its own.
  std::string Token;
  // Run scripts without a sandbox where none can be made: only by the user's explicit choice.
  bool AllowUnsandboxed = false;

  bool Changed(const ScriptingConfig& other) const;
  // Moves an old, untagged or "latest" tag of the program's own executor image to the default
  // image; any other image is left alone. Returns whether the image was replaced.
  bool UpgradeExecutorImage();
  bool operator==(const ScriptingConfig&) const = default;
};

struct LanguageServerConfig {
  std::string Language;
  bool Enabled = false;
  std::string Command;
  std::vector<std::string> Args;

  bool Changed(const LanguageServerConfig& other) const;
  bool operator==(const LanguageServerConfig&) const = default;
};

struct LanguageServersConfig {
  // Each entry overrides the built-in settings of its language; order matters for Changed.
  std::vector<LanguageServerConfig> Servers;

  // The first entry for the language.
  std::optional<LanguageServerConfig> Server(std::string_view language) const;
  bool Changed(const LanguageServersConfig& other) const;
  bool operator==(const LanguageServersConfig&) const = default;
};

struct DataConfig {
  std::string WorkspacePath;  // the folder holding every workspace folder
  int64_t MaxDocumentMb = 0;  // "maxDocumentMb"; not positive means 32

  // The largest workspace file a load reads; larger ones are skipped.
  int64_t MaxDocumentBytes() const;

  bool Changed(const DataConfig& other) const;
  bool operator==(const DataConfig&) const = default;
};

struct ProxyConfig {
  int64_t Port = 0;
  bool AllowLAN = false;  // "allowLan"
  int64_t MaxFlows = 0;
  int64_t MaxBodyMb = 0;
  int64_t MaxMemoryMb = 0;
  std::vector<std::string> IgnoreHosts;  // a name covers its subdomains

  // The limits consumers read: values that are not positive (a port outside 1..65535) give the
  // defaults.
  int64_t ListenPort() const;
  int64_t FlowLimit() const;
  int64_t MemoryLimitBytes() const;
  int64_t BodyLimitBytes() const;
  bool Changed(const ProxyConfig& other) const;
  bool operator==(const ProxyConfig&) const = default;
};

struct GlobalConfigSpec {
  GeneralConfig General;
  EditorConfig Editor;
  ScriptingConfig Scripting;
  LanguageServersConfig LanguageServers;
  DataConfig Data;
  ProxyConfig Proxy;

  bool operator==(const GlobalConfigSpec&) const = default;
};

// A setting's value in ValuesMap.
using ConfigValue = std::variant<std::string, int64_t, bool>;
using ConfigValues = std::map<std::string, std::map<std::string, ConfigValue>>;

struct GlobalConfig {
  std::string ApiVersion;
  std::string Kind;
  domain::MetaData MetaData;
  GlobalConfigSpec Spec;

  // Whether any of the six groups differs; apiVersion, kind and metadata are not compared.
  bool Changed(const GlobalConfig& other) const;
  // The general, editor, scripting and data settings by their own names (three differ from the
  // file's keys: "useHorizontalSplit", "validateTLSCertificate", "fontSize").
  ConfigValues ValuesMap() const;
  bool operator==(const GlobalConfig&) const = default;
};

// The defaults with the given data folder as workspacePath.
GlobalConfig NewDefaultGlobalConfig(std::string workspace_path);
// The defaults; workspacePath is LegacyConfigDir's path (made as a side effect), empty when
// neither variable is set. Never fails.
GlobalConfig GetDefaultGlobalConfig();
// A new list every call, so that changing one configuration's list never changes the defaults.
std::vector<std::string> DefaultIgnoreHosts();

base::yaml::Node GlobalConfigToYaml(const GlobalConfig& c);
// Reads the fields the document holds into c; missing keys leave c's values, lists in the
// document replace c's lists. The first mistyped field is reported through the reader.
void ReadGlobalConfig(const base::yaml::Reader& r, GlobalConfig& c);

std::string MarshalGlobalConfig(const GlobalConfig& c);
// Decodes the YAML text over c (usually the defaults). On an error c may be partly changed.
base::Status UnmarshalGlobalConfig(std::string_view text, GlobalConfig& c);

}  // namespace tavlen::domain
