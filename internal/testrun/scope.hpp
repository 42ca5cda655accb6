#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/domain/environment.hpp"
#include "internal/domain/test_case.hpp"

// The variables of one test run: its working environment, the run variables, and which
// environment keys the run's sends set or removed.
namespace tavlen::testrun {

using StringMap = std::map<std::string, std::string, std::less<>>;
// Reads a variable of the process environment; an unset name gives empty text.
using Getenv = std::function<std::string(std::string_view name)>;

// Calls fn(start, length, name) for each "{{name}}" (the name one or more characters, none of
// them a brace), left to right, without overlap.
void forEachPlaceholder(std::string_view text,
                        const std::function<void(size_t, size_t, std::string_view)>& fn);

// A copy whose values list is its own; ids and flags kept.
domain::Environment copyEnv(const domain::Environment& env);
// Key to value of every entry; a later entry of one key wins.
StringMap snapshot(const domain::Environment& env);
// The first entry of exactly that key gets the value and is enabled; else an enabled entry
// without id is appended.
void setVar(domain::Environment* env, std::string_view key, std::string_view value);

// Belongs to the run's thread.
struct scope {
  domain::Environment env;
  StringMap vars;
  StringMap set;
  std::map<std::string, bool, std::less<>> unset;

  // A run variable, else the first usable entry of the environment with that exact key.
  std::optional<std::string> lookup(std::string_view name) const;
  // One pass, left to right: the extra map first, then lookup; unknown placeholders stay.
  std::string expand(std::string_view text, const StringMap* extra = nullptr) const;
  // Texts expanded, lists element by element; numbers, flags, maps and null unchanged.
  nlohmann::json expandValue(const nlohmann::json& value, const StringMap* extra = nullptr) const;
  // The test case's variables in order, each seeing the ones before it, the environment and one
  // set of built-in variables shared by the whole run.
  void setTestVars(const std::vector<domain::TestVariable>& variables, const Getenv& getenv,
                   const StringMap& dynamic);
  // A step's override variables, each expanded on its own.
  StringMap stepVars(const std::map<std::string, std::string>& overrides) const;
  // The environment of one attempt: the working copy, the run variables, then the step's.
  domain::Environment stepEnv(const StringMap* step_vars) const;
  // Records what a send changed in the environment it was given.
  void merge(const StringMap& before, const domain::Environment& after);
  bool changed() const { return !set.empty() || !unset.empty(); }
  // Writes the recorded sets, then removals, into env.
  void applyChanges(domain::Environment* env) const;
};

// A scope over a copy of env (an empty environment when there is none).
scope newScope(const domain::Environment* env);

}  // namespace tavlen::testrun
