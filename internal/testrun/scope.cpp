/*
 * Keeps the variables of one run and carries them between the run and its sends. stepEnv lays run
 * and step variables over a copy of the working environment; a snapshot of that copy from before
 * the send lets merge find what the send changed. Differences go into vars and env, where later
 * steps see them, and into set and unset, which applyChanges replays onto another environment.
 * Text is filled in by expand, which rests on forEachPlaceholder.
 */
#include "internal/testrun/scope.hpp"

namespace tavlen::testrun {

void forEachPlaceholder(std::string_view text,
                        const std::function<void(size_t, size_t, std::string_view)>& fn) {
  size_t pos = 0;
  while (true) {
    size_t open = text.find("{{", pos);
    if (open == std::string_view::npos) return;
    size_t k = open + 2;
    while (k < text.size() && text[k] != '{' && text[k] != '}') ++k;
    if (k > open + 2 && k + 1 < text.size() && text[k] == '}' && text[k + 1] == '}') {
      fn(open, k + 2 - open, text.substr(open + 2, k - open - 2));
      pos = k + 2;
    } else {
      // Moves on by one character only, to catch a match that begins inside the failed one: in
      // "{{{a}}}" the try at 0 stops at the third brace, and the try at 1 finds "{{a}}".
      pos = open + 1;
    }
  }
}

domain::Environment copyEnv(const domain::Environment& env) {
  domain::Environment out;
  out.ApiVersion = env.ApiVersion;
  out.Kind = env.Kind;
  out.MetaData = env.MetaData;
  out.Spec.Values = env.Spec.Values;
  return out;
}

StringMap snapshot(const domain::Environment& env) {
  StringMap out;
  for (const domain::KeyValue& kv : env.Spec.Values) out[kv.Key] = kv.Value;
  return out;
}

void setVar(domain::Environment* env, std::string_view key, std::string_view value) {
  for (domain::KeyValue& kv : env->Spec.Values) {
    if (kv.Key == key) {
      kv.Value = std::string(value);
      kv.Enable = true;
      return;
    }
  }
  domain::KeyValue kv;
  kv.Key = std::string(key);
  kv.Value = std::string(value);
  kv.Enable = true;
  env->Spec.Values.push_back(std::move(kv));
}

scope newScope(const domain::Environment* env) {
  scope s;
  if (env) s.env = copyEnv(*env);
  return s;
}

std::optional<std::string> scope::lookup(std::string_view name) const {
  if (auto it = vars.find(name); it != vars.end()) return it->second;
  for (const domain::KeyValue& kv : env.Spec.Values) {
    // A locked or unset secret has no readable value to put in.
    if (kv.Key == name && kv.Usable()) return kv.Value;
  }
  return std::nullopt;
}

std::string scope::expand(std::string_view text, const StringMap* extra) const {
  std::string out;
  size_t last = 0;
  forEachPlaceholder(text, [&](size_t start, size_t len, std::string_view name) {
    out.append(text.substr(last, start - last));
    last = start + len;
    if (extra) {
      if (auto it = extra->find(name); it != extra->end()) {
        out += it->second;
        return;
      }
    }
    if (auto v = lookup(name)) {
      out += *v;
    } else {
      out.append(text.substr(start, len));
    }
  });
  out.append(text.substr(last));
  return out;
}

nlohmann::json scope::expandValue(const nlohmann::json& value, const StringMap* extra) const {
  if (value.is_string()) return expand(value.get_ref<const std::string&>(), extra);
  if (value.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& e : value) out.push_back(expandValue(e, extra));
    return out;
  }
  return value;
}

void scope::setTestVars(const std::vector<domain::TestVariable>& variables, const Getenv& getenv,
                        const StringMap& dynamic) {
  for (const domain::TestVariable& v : variables) {
    std::string raw = v.Value;
    if (v.From) raw = getenv ? getenv(v.From->OsEnv) : "";
    std::string once = expand(raw);
    // The second pass works on the result of the first, so a placeholder that came in with a
    // variable's value is resolved too. Built-in names win over other variables in this pass only.
    vars[v.Key] = expand(once, &dynamic);
  }
}

StringMap scope::stepVars(const std::map<std::string, std::string>& overrides) const {
  StringMap out;
  // Results go to out and not to vars, so one override never sees another.
  for (const auto& [k, v] : overrides) out[k] = expand(v);
  return out;
}

domain::Environment scope::stepEnv(const StringMap* step_vars) const {
  domain::Environment out = copyEnv(env);
  for (const auto& [k, v] : vars) setVar(&out, k, v);
  if (step_vars) {
    for (const auto& [k, v] : *step_vars) setVar(&out, k, v);
  }
  return out;
}

void scope::merge(const StringMap& before, const domain::Environment& after) {
  const StringMap now = snapshot(after);
  for (const auto& [k, v] : now) {
    auto it = before.find(k);
    // Variables that stepEnv added are in before as well, so they do not count as changes. Writing
    // the same value again goes unrecorded.
    if (it != before.end() && it->second == v) continue;
    vars[k] = v;
    setVar(&env, k, v);
    set[k] = v;
    // Together with the erase from set below, this keeps a key in just one of the two maps: its
    // latest change counts.
    unset.erase(k);
  }
  for (const auto& [k, v] : before) {
    if (now.contains(k)) continue;
    // Removed from both places, or lookup would still find the key in the other.
    vars.erase(k);
    env.UnsetKey(k);
    unset[k] = true;
    set.erase(k);
  }
}

void scope::applyChanges(domain::Environment* target) const {
  for (const auto& [k, v] : set) setVar(target, k, v);
  for (const auto& [k, removed] : unset) {
    if (removed) target->UnsetKey(k);
  }
}

}  // namespace tavlen::testrun
