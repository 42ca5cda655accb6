#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "zelk/ui/core/hosts.hpp"

namespace tavlen::secret {
class Manager;
}

// The chains of modal dialogs around the secret key on the window's dialog host. Every flow ends
// in one report of success or failure to its continuation (which may be empty). Neither the key
// nor a passphrase is logged or written anywhere here; the key appears only in the read-only field
// of the key dialog. UI thread only.
namespace tavlen::secretui {

// Filled by the caller; every member may be empty.
struct Deps {
  secret::Manager* Manager = nullptr;
  std::function<zelk::ui::DialogHost*()> Dialogs;
  std::function<void(const std::string&)> Clipboard;
  std::function<void(const std::string&)> Toast;
  std::function<void(const base::Error&)> Error;
  // After a key was set up, imported or unlocked.
  std::function<void()> Changed;

  // The dialog host, or null.
  zelk::ui::DialogHost* host() const;
  void changed() const;
  // Nothing for no error; else Error, else the "Secret key" error dialog.
  void fail(const std::optional<base::Error>& err) const;
};

using Continuation = std::function<void(bool ok)>;

// Makes sure the key is usable (unlocking or setting it up), then continues. Called again while
// its dialogs show, the later caller waits for the same answer.
void EnsureKey(const Deps& deps, Continuation then);
// Asks for what unlocks the configured key.
void Unlock(const Deps& deps, Continuation then);
// Shows the key once with the note; then runs however the dialog closes ("Done", "Copy" or
// Escape): the key is in effect already.
void ShowKeyOnce(const Deps& deps, std::string key, std::function<void()> then, std::string title,
                 std::string note);
// Asks for a saved key and adopts it.
void PasteKey(const Deps& deps, Continuation then);

// The texts the dialogs show, for callers and tests.
inline constexpr const char* kKeyOnceID = "secret-key-once";
inline constexpr const char* kPassphraseID = "secret-passphrase";
inline constexpr const char* kPassphraseRepeatID = "secret-passphrase-repeat";
// The name the key-file keychain gives itself.
inline constexpr const char* kKeyFileStore = "Key file";

}  // namespace tavlen::secretui
