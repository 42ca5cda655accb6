// The Security and Proxy categories.

#include <utility>

#include "base/format.hpp"
#include "base/strings.hpp"
#include "internal/secret/manager.hpp"
#include "ui/settings/panel.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/form.hpp"
#include "zelk/ui/widgets/text.hpp"

namespace tavlen::settings {

namespace zui = zelk::ui;
namespace icons = zelk::icons;

namespace {

// Picks the sentence by store and mode together. A key-file store in passphrase mode still gets
// the second sentence, because in that mode no store holds the key. Change the texts only along
// with this condition, or the panel makes a false claim about where the key lives.
std::string keyNote(const secret::Manager& m) {
  // The key-file store keeps the key on disk: the keyring sentence would be false there.
  if (m.StoreName() == secretui::kKeyFileStore && m.Mode() != secret::kModePassphrase) {
    return "Environment values marked secret are encrypted with this key. Tavlen keeps the key "
           "in a file only you can read.";
  }
  return "Environment values marked secret are encrypted with this key. Tavlen never writes the "
         "key itself to disk.";
}

}  // namespace

// Draws one of three states, tested in this order: no manager, a manager without a key, a
// configured manager. The null test must come first because the later branches dereference m.
// Removing the key does not lead back to the set-up branch: the manager stays configured, so the
// last branch is drawn again with the key shown as locked.
zui::ViewPtr Panel::securityForm(const zelk::theme::Theme& th) {
  std::vector<zui::ViewPtr> parts{zui::Strong("Secret key")};
  secret::Manager* m = secrets.Manager;
  if (!m) {
    parts.push_back(wrapped(th, "Secrets are not available in this session."));
  } else if (!m->Configured()) {
    // The note appears before a key exists too, so the user learns where it will be kept before
    // setting one up.
    parts.push_back(wrapped(th, keyNote(*m)));
    parts.push_back(zui::Text("No key is set up yet."));
    parts.push_back(zui::Row(zui::Button("secret-setup", "Set up a key")
                                 ->Primary()
                                 ->IconStart(icons::Key)
                                 ->OnClick([this] { secretui::EnsureKey(secrets, nullptr); })));
  } else {
    const bool passphrase = m->Mode() == secret::kModePassphrase;
    parts.push_back(wrapped(th, keyNote(*m)));
    // Mode decides the place and Unlocked() the state. With an unlocked key in a store named
    // "Memory" the line reads "Key <id>, kept in Memory (unlocked)."; in passphrase mode the store
    // name is not used at all.
    parts.push_back(wrapped(
        th, base::Sprintf("Key %s, kept in %s (%s).", m->KeyID(),
                          passphrase ? std::string("a passphrase, entered once per session")
                                     : m->StoreName(),
                          m->Unlocked() ? "unlocked" : "locked")));
    parts.push_back(wrapped(th, base::Sprintf("Created %s.", shortDate(m->CreatedAt()))));
    // Show needs a key in memory, so it is disabled while locked. Replace and Remove stay enabled:
    // pasting is the way back after a removal, which leaves the key locked.
    parts.push_back(
        zui::Row(zui::Button("secret-reveal", "Show key")
                     ->IconStart(icons::Eye)
                     ->Disabled(!m->Unlocked())
                     ->OnClick([this] { revealKey(); }),
                 // Restores the key after a removal; the manager accepts only the configured key.
                 zui::Button("secret-import", "Replace with pasted key")
                     ->IconStart(icons::Key)
                     ->OnClick([this] { secretui::PasteKey(secrets, nullptr); }),
                 zui::Button("secret-forget", "Remove from this machine")
                     ->IconStart(icons::Trash2)
                     ->OnClick([this] { forgetKey(); }))
            ->Gap(th.Spacing.S)
            // Onto a second line where a large text size leaves the three no room side by side.
            ->Wrap());
  }
  return zui::Column(std::move(parts))->Gap(th.Spacing.S)->Padding(th.Spacing.M);
}

// Opens a confirmation first and reads the key only in its callback, so cancelling never calls
// Reveal(). Without a dialog host there is nowhere to ask, and the click does nothing.
void Panel::revealKey() {
  zui::DialogHost* host = secrets.host();
  if (!host) return;
  host->ShowAction("Show secret key",
                   "The key will be displayed in this window. Make sure nobody is looking over "
                   "your shoulder or recording your screen.",
                   [this] {
                     // The callback runs after revealKey has returned, so the manager is tested
                     // again here instead of relying on the state when the dialog opened.
                     if (!secrets.Manager) return;
                     auto key = secrets.Manager->Reveal();
                     if (!key) {
                       if (secrets.Error) secrets.Error(key.error());
                       return;
                     }
                     // The key is moved out of the result, so it must not be read from there
                     // afterwards.
                     secretui::ShowKeyOnce(
                         secrets, std::move(*key), nullptr, "Your secret key",
                         "Keep this somewhere safe. Anyone holding it can read your secret "
                         "values.");
                   },
                   nullptr);
}

// Asks before removing, with a text chosen from the mode at the time the dialog opens. It needs
// the manager already for that text, unlike revealKey, which first uses it once the user has
// confirmed.
void Panel::forgetKey() {
  zui::DialogHost* host = secrets.host();
  if (!host || !secrets.Manager) return;
  // In passphrase mode no store holds the key: say what removal really does there.
  const std::string message =
      secrets.Manager->Mode() == secret::kModePassphrase
          ? std::string("The key is removed from memory. Secret values stay encrypted until you "
                        "enter your passphrase again.")
          : base::Sprintf("The key is deleted from your %s. Secret values stay encrypted and "
                          "unreadable until you paste the key back, so make sure you have a copy.",
                          secrets.Manager->StoreName());
  host->ShowAction("Remove the secret key", message,
                   [this] {
                     if (!secrets.Manager) return;
                     auto st = secrets.Manager->Forget();
                     // The error handler is optional, so a failure without one goes unreported.
                     // changed() runs after success and failure alike.
                     if (!st && secrets.Error) secrets.Error(st.error());
                     secrets.changed();
                   },
                   nullptr);
}

// Builds the rows over the draft's proxy settings; each edit goes into the draft.
zui::ViewPtr Panel::proxyForm(const zelk::theme::Theme& th) {
  // This has to stay a reference. The row callbacks capture it and run after this function
  // returns, so with a local copy they would write to a dead object and the draft would miss the
  // edit.
  domain::ProxyConfig& p = draft.Spec.Proxy;
  // Passes the row both the current value and the field's address. The cast to double loses
  // nothing for values within these limits, the largest being 100000, since a double holds whole
  // numbers exactly up to 2^53.
  auto num = [this](std::string id, std::string label, std::string desc, int64_t* field, double lo,
                    double hi) {
    return numberRow(std::move(id), std::move(label), std::move(desc), static_cast<double>(*field),
                     field, lo, hi, lo, nullptr);
  };
  std::string hosts;
  // The separator goes in front of each host but the first: "a.com" and "b.com" give "a.com,
  // b.com", which the callback below splits back into the same two.
  for (const std::string& h : p.IgnoreHosts) hosts += (hosts.empty() ? "" : ", ") + h;
  std::vector<zui::FormItem> rows;
  rows.push_back(num("proxyPort", "Port", "Port the proxy listens on", &p.Port, 1, 65535));
  rows.push_back(zui::FormSwitch("proxyLAN", "Allow devices on local network",
                                 "Let phones and other computers use the proxy. Anyone on the "
                                 "network can then send traffic through it.",
                                 p.AllowLAN, [this, &p](bool v) {
                                   p.AllowLAN = v;
                                   mark();
                                 }));
  rows.push_back(num("proxyMaxFlows", "Requests kept", "Oldest requests are dropped past this",
                     &p.MaxFlows, 100, 100000));
  rows.push_back(num("proxyMaxMemory", "Memory limit (MB)",
                     "Most memory captured bodies may use; past it the oldest requests are dropped",
                     &p.MaxMemoryMb, 16, 16384));
  rows.push_back(num("proxyMaxBody", "Body capture limit (MB)",
                     "Larger bodies pass through without being kept", &p.MaxBodyMb, 1, 512));
  // Stored split at commas; the draft keeps a typed comma or blank on screen meanwhile.
  rows.push_back(zui::FormTextDraft(
      "proxyIgnore", "Don't decrypt",
      "Comma-separated domains passed through untouched, such as apps that pin their "
      "certificates. A domain covers its subdomains.",
      hosts, [this, &p](const std::string& v) {
        std::vector<std::string> out;
        size_t start = 0;
        // The bound includes v.size() so that the piece after a trailing comma is visited; substr
        // accepts that position and gives an empty piece, which is dropped. "a.com, ,b.com" stores
        // "a.com" and "b.com", and an empty text stores an empty list.
        while (start <= v.size()) {
          size_t comma = v.find(',', start);
          if (comma == std::string::npos) comma = v.size();
          std::string_view piece = base::TrimSpace(std::string_view(v).substr(start, comma - start));
          // The piece only views the typed text, so emplace_back makes the string that the draft
          // keeps.
          if (!piece.empty()) out.emplace_back(piece);
          start = comma + 1;
        }
        p.IgnoreHosts = std::move(out);
        mark();
      }));
  return zui::Form("settings-proxy", std::move(rows))->Padding(th.Spacing.M);
}

}  // namespace tavlen::settings
