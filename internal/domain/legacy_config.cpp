/*
 * Reads and writes two YAML settings documents and works out the folder for them. Text goes
 * through Unmarshal, which parses it and then runs the record's reader, so the two public
 * unmarshal functions differ only in the record and reader they pass. Writing builds a node tree
 * first, which Preferences can also emit as text. The folder lookup depends on the environment at
 * the moment of the call and may create the directory.
 */
#include "internal/domain/legacy_config.hpp"

#include <cstdlib>

#include "base/file.hpp"
#include "internal/util/make_dir.hpp"

namespace tavlen::domain {
namespace {

using base::yaml::MapBuilder;
using base::yaml::Node;
using base::yaml::Reader;

// Two kinds of failure come out as one status: text that does not parse, where out is not touched,
// and values that do not decode, where out may already be partly filled. Use out only after an ok
// status.
template <class T, class F>
base::Status Unmarshal(std::string_view text, T& out, F&& read) {
  auto doc = base::yaml::Parse(text);
  if (!doc) return base::Fail(doc.error());
  base::yaml::DecodeErrors errors;
  read(Reader(*doc, errors), out);
  // The readers return nothing and record problems in errors, so this check has to follow the
  // read.
  if (errors.first) return base::Fail(*errors.first);
  return base::Ok();
}

std::string Env(const char* name) {
  // getenv gives null for an unset variable, and a std::string must not be built from null. Unset
  // and empty thus look the same to the caller.
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

Node ConfigToYaml(const Config& c) {
  return MapBuilder()
      .Text("apiVersion", c.ApiVersion)
      .Text("kind", c.Kind)
      .Value("metadata", MetaDataToYaml(c.MetaData))
      .Value("spec", MapBuilder()
                         .Value("activeWorkspace", ActiveWorkspaceToYaml(c.Spec.ActiveWorkspace))
                         .Value("selectedEnvironment",
                                SelectedEnvironmentToYaml(c.Spec.SelectedEnvironment))
                         .Build())
      .Build();
}

void ReadConfig(const Reader& r, Config& c) {
  r["apiVersion"] >> c.ApiVersion;
  r["kind"] >> c.Kind;
  ReadMetaData(r["metadata"], c.MetaData);
  Reader spec = r["spec"];
  ReadActiveWorkspace(spec["activeWorkspace"], c.Spec.ActiveWorkspace);
  ReadSelectedEnvironment(spec["selectedEnvironment"], c.Spec.SelectedEnvironment);
}

base::Status UnmarshalConfig(std::string_view text, Config& c) {
  return Unmarshal(text, c, ReadConfig);
}

Node PreferencesToYaml(const Preferences& p) {
  return MapBuilder()
      .Text("apiVersion", p.ApiVersion)
      .Text("kind", p.Kind)
      .Value("metadata", MetaDataToYaml(p.MetaData))
      .Value("spec",
             MapBuilder()
                 .Bool("darkMode", p.Spec.DarkMode)
                 .Value("selectedEnvironment", MapBuilder()
                                                   .Text("id", p.Spec.SelectedEnvironment.ID)
                                                   .Text("name", p.Spec.SelectedEnvironment.Name)
                                                   .Build())
                 .Build())
      .Build();
}

void ReadPreferences(const Reader& r, Preferences& p) {
  r["apiVersion"] >> p.ApiVersion;
  r["kind"] >> p.Kind;
  ReadMetaData(r["metadata"], p.MetaData);
  Reader spec = r["spec"];
  spec["darkMode"] >> p.Spec.DarkMode;
  Reader env = spec["selectedEnvironment"];
  env["id"] >> p.Spec.SelectedEnvironment.ID;
  env["name"] >> p.Spec.SelectedEnvironment.Name;
}

base::Status UnmarshalPreferences(std::string_view text, Preferences& p) {
  return Unmarshal(text, p, ReadPreferences);
}

base::Result<std::string> Preferences::MarshalYaml() const {
  return base::yaml::Emit(PreferencesToYaml(*this));
}

std::pair<std::string, base::Status> LegacyConfigDir() {
  std::string base_dir = Env("XDG_CONFIG_HOME");
  if (base_dir.empty()) {
    std::string home = Env("HOME");
    if (home.empty()) {
      return {"", base::Fail("neither $XDG_CONFIG_HOME nor $HOME are defined")};
    }
    // HOME=/root gives "/root/.config" here and "/root/.config/tavlen" below.
    base_dir = home + "/.config";
  }
  std::string dir = base::JoinPath(base_dir, "tavlen");
  return {dir, util::MakeDir(dir)};
}

}  // namespace tavlen::domain
