/*
 * Keeps secret environment values out of the environment's own document. On a save,
 * sealEnvironment encrypts them into a per-environment file under the workspace's ".state" folder
 * and returns a copy without them; on a load, openEnvironment looks them up by value id and
 * decrypts them. The free functions below read, write and remove that file. Secret, Locked and
 * Unset on each value carry its state between a load and the next save.
 */
#include <sys/stat.h>

#include "base/encoding.hpp"
#include "base/file.hpp"
#include "base/format.hpp"
#include "base/yaml.hpp"
#include "internal/cookies/store.hpp"
#include "internal/repository/filesystem.hpp"
#include "internal/repository/local_secrets.hpp"

namespace tavlen::repository {
namespace {

constexpr std::string_view kSealedPrefix = "enc:v1:";

bool IsSealed(std::string_view value) {
  return value.size() >= kSealedPrefix.size() &&
         value.substr(0, kSealedPrefix.size()) == kSealedPrefix;
}

// Binds a sealed text to one environment and one key.
std::string AdditionalData(std::string_view environment_id, std::string_view key) {
  // The zero byte marks where the id ends: without it "ab" with "c" and "a" with "bc" would give
  // the same bytes. Encrypt and Decrypt are both given this text.
  std::string out(environment_id);
  out += '\0';
  out += key;
  return out;
}

base::Error NoKeyConfigured() { return base::Error("no secret key configured"); }

}  // namespace

// The caller writes the returned copy, after the secrets file is already stored. The environment
// needs an id by now, as the read of old values refuses an empty one even when no value is secret.
base::Result<domain::Environment> FilesystemV2::sealEnvironment(domain::Environment& env) const {
  domain::Environment copy = env;
  auto ws = workspaceDir();
  if (!ws) return base::Fail(ws.error());
  auto old = repository::readLocalSecrets(*ws, env.ID());
  // Going on with an unreadable file would replace it below and lose the texts that Unset values
  // still need from it.
  if (!old) return base::Fail(old.error());

  // Built anew on each save, so the text of a value that was deleted or is no longer secret drops
  // out of the file.
  std::map<std::string, std::string> sealed;
  for (size_t i = 0; i < copy.Spec.Values.size(); ++i) {
    domain::KeyValue& out = copy.Spec.Values[i];
    if (!out.Secret && !out.Locked && !IsSealed(out.Value)) continue;
    // The new id goes into the caller's environment as well, else the next save would make another
    // one and the stored text would no longer be found.
    if (out.ID.empty()) {
      out.ID = base::NewUUID();
      env.Spec.Values[i].ID = out.ID;
    }
    const std::string value = std::move(out.Value);
    out.Secret = true;
    // A moved-from string may still hold text, so it is emptied explicitly.
    out.Value.clear();
    if (out.Unset) {
      // An Unset value has no text in memory; whatever the file holds under its id is carried
      // over.
      if (auto it = old->find(out.ID); it != old->end()) sealed[out.ID] = it->second;
    } else if (out.Locked || IsSealed(value)) {
      // Already sealed text is stored as it is. This needs no key, so an environment can be saved
      // while its values are locked.
      sealed[out.ID] = value;
    } else if (!secrets_) {
      return base::Fail(base::Errorf("cannot save secret %q: %w", out.Key, NoKeyConfigured()));
    } else {
      auto text = secrets_->Encrypt(AdditionalData(env.ID(), out.Key), value);
      if (!text)
        return base::Fail(base::Errorf("cannot save secret %q: %w", out.Key, text.error()));
      sealed[out.ID] = std::move(*text);
    }
    // The copy is what gets written: no run-time flag and no plain text in it.
    out.Locked = false;
    out.Unset = false;
  }
  if (auto st = writeLocalSecrets(*ws, env.ID(), sealed); !st) {
    return base::Fail(base::Errorf("cannot save secret values: %w", st.error()));
  }
  return copy;
}

// A failed read gives an empty map, so a load goes on and shows the values as Unset. A later save
// reads the file again and reports the error.
std::map<std::string, std::string> FilesystemV2::readLocalSecrets(
    std::string_view environment_id) const {
  auto ws = workspaceDir();
  if (!ws) return {};
  auto read = repository::readLocalSecrets(*ws, environment_id);
  return read ? std::move(*read) : std::map<std::string, std::string>{};
}

void FilesystemV2::openEnvironment(domain::Environment& env) const {
  std::optional<std::map<std::string, std::string>> file;  // read once, when first needed
  for (domain::KeyValue& kv : env.Spec.Values) {
    kv.Locked = false;
    kv.Unset = false;
    std::string sealed;
    if (IsSealed(kv.Value)) {
      // Plain values stay untouched, and so does a secret whose plain text is still in the
      // document: the next save seals it.
      sealed = kv.Value;
    } else if (!kv.Secret || !kv.Value.empty()) {
      continue;
    } else {
      if (!file) file = readLocalSecrets(env.ID());
      auto it = file->find(kv.ID);
      if (kv.ID.empty() || it == file->end()) {
        kv.Unset = true;
        continue;
      }
      sealed = it->second;
    }
    kv.Secret = true;
    // The sealed text stays in Value while it can't be decrypted, which lets a save write it back
    // unchanged.
    kv.Value = sealed;
    if (!secrets_ || !secrets_->Unlocked()) {
      kv.Locked = true;
      continue;
    }
    auto plain = secrets_->Decrypt(AdditionalData(env.ID(), kv.Key), sealed);
    if (!plain) {
      kv.Locked = true;
      continue;
    }
    kv.Value = std::move(*plain);
  }
}

base::Result<std::string> localSecretsFile(std::string_view workspace,
                                           std::string_view environment_id) {
  // Secrets files are named after environment ids exactly as cookie jars are.
  TAVLEN_TRY(cookies::CheckEnvironmentID(environment_id));
  // An empty id would otherwise give the path "secrets/.yaml", shared by environments that have
  // none.
  if (environment_id.empty()) return base::Fail("an environment without an id has no secrets file");
  std::string dir = base::JoinPath(base::JoinPath(workspace, ".state"), "secrets");
  std::string path = base::JoinPath(dir, std::string(environment_id) + ".yaml");
  TAVLEN_TRY(base::CheckInside(std::string(workspace), path));
  return path;
}

base::Result<std::map<std::string, std::string>> readLocalSecrets(std::string_view workspace,
                                                                  std::string_view environment_id) {
  auto file = localSecretsFile(workspace, environment_id);
  if (!file) return base::Fail(file.error());
  auto text = base::ReadFile(*file);
  if (!text) {
    // A file that was never written means no secrets; other read errors are passed on.
    if (text.error().Is(base::kNotExist)) return std::map<std::string, std::string>{};
    return base::Fail(text.error());
  }
  auto bad = [&](base::Error cause) {
    return base::Fail(
        base::Errorf("cannot read secret values of environment %s: %w", environment_id, cause));
  };
  auto root = base::yaml::Parse(*text);
  if (!root) return bad(root.error());
  std::map<std::string, std::string> out;
  if (root->IsNull()) return out;
  if (!root->IsMapping()) return bad(base::Error("expected a mapping of value ids to texts"));
  for (const auto& [id, value] : root->members()) {
    if (!value.IsScalar()) return bad(base::Error(base::Sprintf("value %q is not a text", id)));
    out[id] = value.scalar();
  }
  return out;
}

base::Status writeLocalSecrets(std::string_view workspace, std::string_view environment_id,
                               const std::map<std::string, std::string>& secrets) {
  // No secrets means no file, so an earlier one can't leave old texts behind.
  if (secrets.empty()) return removeLocalSecrets(workspace, environment_id);
  auto file = localSecretsFile(workspace, environment_id);
  if (!file) return base::Fail(file.error());
  base::yaml::Node root = base::yaml::Node::Mapping();
  for (const auto& [id, text] : secrets) root.Set(id, base::yaml::Node::Text(text));
  const std::string doc = base::yaml::Emit(root);
  TAVLEN_TRY(cookies::EnsureStateDir(workspace));
  const std::string dir = base::DirName(*file);
  TAVLEN_TRY(base::MkdirAll(dir, 0700));
  // Sets the mode on a folder that already existed, too.
  if (chmod(dir.c_str(), 0700) != 0) return base::Fail(base::PathError("chmod", dir, errno));
  return base::WriteFileAtomic(*file, doc, 0600);
}

base::Status removeLocalSecrets(std::string_view workspace, std::string_view environment_id) {
  auto file = localSecretsFile(workspace, environment_id);
  if (!file) return base::Fail(file.error());
  // An absent file counts as removed, since an environment without secrets has none.
  if (auto removed = base::Remove(*file); !removed && !removed.error().Is(base::kNotExist)) {
    return removed;
  }
  return base::Ok();
}

}  // namespace tavlen::repository
