/*
 * Checks the app state's YAML form from three sides: the exact text of the defaults, a write and
 * read back, and short documents decoded over the defaults. Decoding starts from the defaults
 * rather than a blank state, so a field the document doesn't mention must still equal its default.
 */
#include "internal/domain/app_state.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tavlen::domain {
namespace {

TEST(AppStateTest, DefaultsAndTheirFile) {
  AppState s = NewDefaultAppState();
  EXPECT_EQ(MarshalAppState(s),
            "apiVersion: v1\n"
            "kind: AppState\n"
            "metadata:\n"
            "  id: \"\"\n"
            "  name: app-state\n"
            "spec:\n"
            "  activeWorkspace:\n"
            "    id: default\n"
            "    name: Default Workspace\n"
            "  selectedEnvironment:\n"
            "    id: \"\"\n"
            "    name: \"\"\n"
            "  darkMode: null\n");
}

TEST(AppStateTest, RoundTripWithProxyPins) {
  AppState s = NewDefaultAppState();
  // The default holds a blank environment, so the final comparison passes only if the written null
  // clears it on reading.
  s.Spec.SelectedEnvironment.reset();
  s.Spec.DarkMode = false;
  s.Spec.Proxy = ProxyState{{"api.example.com"}, {}};
  std::string yaml = MarshalAppState(s);
  EXPECT_NE(yaml.find("selectedEnvironment: null"), std::string::npos) << yaml;
  EXPECT_NE(yaml.find("darkMode: false"), std::string::npos) << yaml;
  EXPECT_NE(yaml.find("pinnedHosts:"), std::string::npos) << yaml;
  EXPECT_EQ(yaml.find("pinnedApps"), std::string::npos) << yaml;

  AppState back = NewDefaultAppState();
  ASSERT_TRUE(UnmarshalAppState(yaml, back));
  EXPECT_EQ(back, s);
}

TEST(AppStateTest, DecodingOverDefaults) {
  struct Case {
    std::string yaml;
    std::function<void(AppState&)> want;
  } cases[] = {
      {"", [](AppState&) {}},
      {"spec: {darkMode: true}", [](AppState& s) { s.Spec.DarkMode = true; }},
      {"spec: {activeWorkspace: null}", [](AppState& s) { s.Spec.ActiveWorkspace.reset(); }},
      // A partial record updates the one held.
      {"spec: {activeWorkspace: {id: w2}}", [](AppState& s) { s.Spec.ActiveWorkspace->ID = "w2"; }},
      {"spec: {proxy: {pinnedApps: [curl]}}",
       [](AppState& s) {
         s.Spec.Proxy = ProxyState{{}, {"curl"}};
       }},
  };
  for (const Case& c : cases) {
    AppState got = NewDefaultAppState();
    ASSERT_TRUE(UnmarshalAppState(c.yaml, got)) << c.yaml;
    // The expected state is the default with one edit; for the empty document nothing is edited,
    // so the defaults must survive whole.
    AppState want = NewDefaultAppState();
    c.want(want);
    EXPECT_EQ(got, want) << c.yaml;
  }
  AppState bad = NewDefaultAppState();
  // Both documents are well-formed YAML, so the failure comes from the value's shape: a list where
  // a mapping belongs, then a word that is no boolean.
  EXPECT_FALSE(UnmarshalAppState("spec: {activeWorkspace: [1]}", bad));
  EXPECT_FALSE(UnmarshalAppState("spec: {darkMode: sometimes}", bad));
}

}  // namespace
}  // namespace tavlen::domain
