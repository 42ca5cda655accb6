/*
 * Turns the app state into YAML text and back by way of a node tree. Writing builds nested
 * mappings and emits them; reading parses the text, then lays the document's values over a state
 * the caller has already filled, so keys absent from the text leave that state's values alone.
 * Decode problems collect in one error object shared by the readers and are checked only once the
 * whole document has been walked.
 */
#include "internal/domain/app_state.hpp"

namespace tavlen::domain {
namespace {

using base::yaml::MapBuilder;
using base::yaml::Node;
using base::yaml::Reader;

// Decodes a record that may be null: null clears it, a missing key leaves it, and a mapping
// updates the fields it names (into a new record when there was none).
template <class T, class F>
void ReadNullable(const Reader& r, std::optional<T>& out, F&& fill) {
  if (!r.Exists()) return;
  if (!r.Present()) {
    out.reset();
    return;
  }
  // A list or a scalar here is an error and leaves the held record as it was.
  if (!r.node()->IsMapping()) {
    r.Fail("expected a mapping");
    return;
  }
  // A held record is kept so that a partial mapping merges: {id: w2} over default / Default
  // Workspace gives w2 / Default Workspace.
  if (!out) out.emplace();
  fill(r, *out);
}

Node IDName(const std::string& id, const std::string& name) {
  return MapBuilder().Text("id", id).Text("name", name).Build();
}

}  // namespace

AppState NewDefaultAppState() {
  AppState s;
  s.ApiVersion = "v1";
  s.Kind = "AppState";
  s.MetaData.Name = "app-state";
  s.Spec.ActiveWorkspace = ActiveWorkspace{"default", "Default Workspace"};
  // A present but blank record, so it is written as a mapping with two empty strings, not as null.
  s.Spec.SelectedEnvironment = SelectedEnvironment{};
  return s;
}

Node ActiveWorkspaceToYaml(const std::optional<ActiveWorkspace>& w) {
  return w ? IDName(w->ID, w->Name) : Node::Null();
}

Node SelectedEnvironmentToYaml(const std::optional<SelectedEnvironment>& e) {
  return e ? IDName(e->ID, e->Name) : Node::Null();
}

void ReadActiveWorkspace(const Reader& r, std::optional<ActiveWorkspace>& w) {
  ReadNullable(r, w, [](const Reader& fr, ActiveWorkspace& v) {
    fr["id"] >> v.ID;
    fr["name"] >> v.Name;
  });
}

void ReadSelectedEnvironment(const Reader& r, std::optional<SelectedEnvironment>& e) {
  ReadNullable(r, e, [](const Reader& fr, SelectedEnvironment& v) {
    fr["id"] >> v.ID;
    fr["name"] >> v.Name;
  });
}

Node AppStateToYaml(const AppState& s) {
  MapBuilder spec;
  spec.Value("activeWorkspace", ActiveWorkspaceToYaml(s.Spec.ActiveWorkspace))
      .Value("selectedEnvironment", SelectedEnvironmentToYaml(s.Spec.SelectedEnvironment))
      .Value("darkMode", s.Spec.DarkMode ? Node::Bool(*s.Spec.DarkMode) : Node::Null());
  if (s.Spec.Proxy) {
    spec.Value("proxy", MapBuilder()
                            .TextsIfNotEmpty("pinnedHosts", s.Spec.Proxy->PinnedHosts)
                            .TextsIfNotEmpty("pinnedApps", s.Spec.Proxy->PinnedApps)
                            .Build());
  }
  spec.TextsIfNotEmpty("notedSpaceCopies", s.Spec.NotedSpaceCopies);
  return MapBuilder()
      .Text("apiVersion", s.ApiVersion)
      .Text("kind", s.Kind)
      .Value("metadata", MetaDataToYaml(s.MetaData))
      .Value("spec", spec.Build())
      .Build();
}

void ReadAppState(const Reader& r, AppState& s) {
  r["apiVersion"] >> s.ApiVersion;
  r["kind"] >> s.Kind;
  ReadMetaData(r["metadata"], s.MetaData);
  Reader spec = r["spec"];
  ReadActiveWorkspace(spec["activeWorkspace"], s.Spec.ActiveWorkspace);
  ReadSelectedEnvironment(spec["selectedEnvironment"], s.Spec.SelectedEnvironment);
  Reader dark = spec["darkMode"];
  // A missing key keeps the held choice, null clears it and a value replaces it, so false stays
  // distinct from unset.
  if (dark.Exists()) {
    if (dark.Present()) {
      bool v = false;
      dark >> v;
      s.Spec.DarkMode = v;
    } else {
      s.Spec.DarkMode.reset();
    }
  }
  ReadNullable(spec["proxy"], s.Spec.Proxy, [](const Reader& pr, ProxyState& p) {
    Reader hosts = pr["pinnedHosts"];
    // The guard keeps the held pins when the key is missing, which is also how an empty list is
    // written.
    if (hosts.Exists()) hosts >> p.PinnedHosts;
    Reader apps = pr["pinnedApps"];
    if (apps.Exists()) apps >> p.PinnedApps;
  });
  Reader copies = spec["notedSpaceCopies"];
  if (copies.Exists()) copies >> s.Spec.NotedSpaceCopies;
}

std::string MarshalAppState(const AppState& s) { return base::yaml::Emit(AppStateToYaml(s)); }

base::Status UnmarshalAppState(std::string_view text, AppState& s) {
  auto doc = base::yaml::Parse(text);
  if (!doc) return base::Fail(doc.error());
  base::yaml::DecodeErrors errors;
  // Fields are written straight into s, so a failure reported below can leave it partly updated; a
  // parse failure above returns before s is touched.
  ReadAppState(Reader(*doc, errors), s);
  if (errors.first) return base::Fail(*errors.first);
  return base::Ok();
}

}  // namespace tavlen::domain
