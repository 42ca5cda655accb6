/*
 * Shows the dialogs through which a user creates, pastes or unlocks the secret key, and tells the
 * caller through a bool continuation how that ended. EnsureKey is the gate: an unlocked manager
 * answers true at once, a configured one goes on to Unlock, an unconfigured one to setup, whose
 * buttons lead to generate, importKey or newPassphrase. Each step shows a dialog and returns; the
 * button closures carry copies of Deps and the continuation to the next step. A step that succeeds
 * calls changed() before it reports true, and one the manager refuses calls fail() before it
 * reports false. Overlapping EnsureKey calls share one flow through the weak pointer in
 * currentFlow.
 */
#include "ui/secretui/secretui.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/format.hpp"
#include "internal/secret/manager.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/widgets/paragraph.hpp"
#include "zelk/ui/widgets/text_field.hpp"

namespace tavlen::secretui {

namespace zui = zelk::ui;

namespace {

// Lets a caller that doesn't care about the result pass an empty continuation.
void report(const Continuation& then, bool ok) {
  if (then) then(ok);
}

// "os" while the key store answers: an imported key then lives there like a generated one.
std::string_view modeFor(secret::Manager& m) {
  return m.StoreAvailable() ? secret::kModeOS : secret::kModePassphrase;
}

// The body is padded by L on both sides, so both are taken off: with an L of 20, a 520 wide dialog
// would leave 480 for the children.
float bodyWidth(const zelk::theme::Theme& th, float dialogWidth) {
  return dialogWidth - 2 * th.Spacing.L;
}

zui::NodePtr mutedParagraph(std::string text) {
  return zui::Paragraph(std::move(text))->Style(zui::Spec{}.TextColor(zui::TokenForegroundMuted));
}

// A dialog body: the children S apart, inset by L, as wide as the dialog allows.
zui::ViewPtr body(zui::Ctx& ctx, float dialogWidth, std::vector<zui::ViewPtr> children) {
  const zelk::theme::Theme& th = *ctx.Theme();
  return zui::Column(zui::Column(std::move(children))
                         ->Gap(th.Spacing.S)
                         ->Width(bodyWidth(th, dialogWidth)))
      ->Padding(th.Spacing.L);
}

base::Error unavailable() { return base::Error("secrets are not available in this session"); }

// A key flow EnsureKey started. Its dialogs hold it, so it lives while one of them shows: a
// second EnsureKey meanwhile (Ctrl+S while the set-up the lock opened shows) waits for its end
// instead of replacing its dialog, and every caller hears how it ended.
struct keyFlow {
  // Compared with the manager of a later EnsureKey call and never dereferenced through the flow.
  secret::Manager* manager = nullptr;
  // In order of arrival; the first entry is the caller that started the flow.
  std::vector<Continuation> waiting;
  // Set before the waiting callers run, so a flow that is reporting can no longer be joined.
  bool ended = false;
};

// Weak on purpose: the closures of the open dialog own the flow, and a strong pointer here would
// keep it and its callers' continuations alive after the last dialog is gone. Nothing locks it, so
// EnsureKey has to be called from one thread.
std::weak_ptr<keyFlow>& currentFlow() {
  static std::weak_ptr<keyFlow> flow;
  return flow;
}

void importKey(const Deps& d, Continuation then);
void newPassphrase(const Deps& d, Continuation then);

// The key is already in the manager when the dialog appears, so changed() comes first, while then
// waits until ShowKeyOnce has been closed. It reports true on that path, since nothing the user
// does in that dialog undoes the key.
void generate(const Deps& d, Continuation then) {
  auto key = d.Manager->Generate(secret::kModeOS);
  if (!key) {
    d.fail(key.error());
    report(then, false);
    return;
  }
  d.changed();
  ShowKeyOnce(
      d, std::move(*key), [then] { report(then, true); }, "Your secret key",
      "Store this somewhere safe. Tavlen cannot show it again, and you need it to read your "
      "secret values if the keyring entry is lost or the workspace folder is copied to another "
      "machine.");
}

// Chooses text and buttons from what the store can do. A reachable keyring offers Cancel, Paste
// and Generate; the key file offers Set passphrase as well; with no store, Set passphrase takes
// the place of Generate as the main button.
void setup(const Deps& d, Continuation then) {
  zui::DialogHost* h = d.host();
  if (!h) return report(then, false);
  const bool reachable = d.Manager->StoreAvailable();
  const std::string store = d.Manager->StoreName();
  // The key file sits on disk, so the keyring sentence would promise what it does not keep.
  const bool keyFile = reachable && store == kKeyFileStore;
  std::string note;
  if (keyFile) {
    note =
        "No keyring answers here, so Tavlen keeps the key in a file in its configuration folder "
        "that only you can read. Set a passphrase instead to keep it off the disk.";
  } else if (reachable) {
    note = base::Sprintf(
        "Tavlen will keep the key in your %s and never write it to disk in plain text.", store);
  } else {
    note =
        "No system keyring is reachable here, so the key is derived from a passphrase you enter "
        "once per session.";
  }
  constexpr float kW = 520;
  zui::DialogOpts o;
  o.Title = "Set up a secret key";
  o.Width = kW;
  o.Height = 240;
  // The body runs after setup has returned, so note is captured by value. kW needs no capture
  // because it is constexpr.
  o.Body = [note](zui::Ctx& ctx) {
    return body(ctx, kW,
                {zui::Paragraph("Secret values are encrypted with one key for this installation."),
                 mutedParagraph(note),
                 mutedParagraph("Secret values stay on this machine: environment files name them "
                                "but leave the values out, so the files are safe to share.")});
  };
  o.Actions.push_back({"Cancel", false, false, false, [then] { report(then, false); }});
  o.Actions.push_back({"Paste existing key", false, false, false, [d, then] { importKey(d, then); }});
  if (keyFile) {
    o.Actions.push_back({"Set passphrase", false, false, false, [d, then] {
                           newPassphrase(d, then);
                         }});
  }
  if (reachable) {
    o.Actions.push_back({"Generate key", true, false, false, [d, then] { generate(d, then); }});
  } else {
    o.Actions.push_back({"Set passphrase", true, false, false, [d, then] {
                           newPassphrase(d, then);
                         }});
  }
  // Closing the dialog without a button counts as Cancel. Without this the callers waiting on the
  // flow would hear nothing.
  o.OnDismiss = [then] { report(then, false); };
  h->Show(std::move(o));
}

// Shared by setup, Unlock and PasteKey. A key the manager rejects ends the flow with false after
// the error is shown; the input is not offered again.
void importKey(const Deps& d, Continuation then) {
  zui::DialogHost* h = d.host();
  if (!h) return report(then, false);
  zui::InputOpts in;
  in.Title = "Paste your secret key";
  in.Placeholder = "base64 key";
  in.OnOK = [d, then](const std::string& text) {
    // The mode is worked out when the user confirms, not when the dialog opens, so it follows the
    // store's state at that moment.
    auto st = d.Manager->Import(text, modeFor(*d.Manager));
    if (!st) {
      d.fail(st.error());
      report(then, false);
      return;
    }
    d.changed();
    report(then, true);
  };
  in.OnCancel = [then] { report(then, false); };
  h->ShowInputOpts(std::move(in));
}

zui::NodePtr passphraseField(const std::string& id, const std::string& value,
                             std::string placeholder, std::function<void(const std::string&)> set) {
  return zui::TextField(id, value)
      ->Password(true)
      ->Placeholder(std::move(placeholder))
      ->IconStart(zelk::icons::Key)
      ->OnChange(std::move(set));
}

// Runs a dialog's primary action from a field's Enter, as its button would: closed first.
std::function<void(const std::string&)> submitWith(const Deps& d, std::function<void()> act) {
  // The host is asked for at submit time. Closing has to come before act, because act may show the
  // next dialog, as a passphrase mismatch does, and a later Close would hit that one instead.
  return [d, act = std::move(act)](const std::string&) {
    if (zui::DialogHost* h = d.host()) h->Close();
    act();
  };
}

// Hands the typed text to confirm, or calls cancel when there is no host, on the Cancel button and
// on dismissal. It knows nothing of the manager; Unlock supplies both callbacks.
void askPassphrase(const Deps& d, std::string title,
                   std::function<void(const std::string&)> confirm, std::string placeholder,
                   std::function<void()> cancel) {
  zui::DialogHost* h = d.host();
  if (!h) {
    if (cancel) cancel();
    return;
  }
  // Shared by the field's change handler, the body and the unlock action, so text typed in the
  // field is what the button or Enter reads.
  auto entered = std::make_shared<std::string>();
  // An empty field closes the dialog and reports nothing.
  auto unlock = [entered, confirm] {
    if (entered->empty()) return;
    std::string p = std::move(*entered);
    // A moved-from string has an unspecified value, so the clear is what guarantees it is empty. A
    // second run of unlock then stops at the empty check instead of confirming twice.
    entered->clear();
    confirm(p);
  };
  constexpr float kW = 460;
  zui::DialogOpts o;
  o.Title = std::move(title);
  o.Width = kW;
  o.Height = 180;
  o.Body = [d, entered, placeholder, unlock](zui::Ctx& ctx) {
    return body(ctx, kW,
                {passphraseField(kPassphraseID, *entered, placeholder,
                                 [entered](const std::string& v) { *entered = v; })
                     ->DefaultFocus()
                     ->OnSubmit(submitWith(d, unlock))});
  };
  o.Actions.push_back({"Cancel", false, false, false, cancel});
  o.Actions.push_back({"Unlock", true, false, false, unlock});
  o.OnDismiss = cancel;
  h->Show(std::move(o));
}

// What the choose-a-passphrase dialog keeps across its reopening after a mismatch.
struct newPassphraseState {
  std::string first;
  std::string repeat;
  bool mismatch = false;
};

// Calls itself through set when the two entries differ, passing the same state on. Typing "abc"
// and then "abd" sets mismatch and reopens the dialog with both fields filled and the error row on
// top.
void showNewPassphrase(const Deps& d, Continuation then, std::shared_ptr<newPassphraseState> s) {
  zui::DialogHost* h = d.host();
  if (!h) return report(then, false);
  auto set = [d, then, s] {
    if (s->first.empty()) return;
    if (s->first != s->repeat) {
      // A typo here would lock every secret away in the next session.
      s->mismatch = true;
      showNewPassphrase(d, then, s);
      return;
    }
    // Both entries are emptied before the manager is called, so the state the dialog closures
    // share no longer holds the passphrase.
    std::string p = std::move(s->first);
    s->first.clear();
    s->repeat.clear();
    auto st = d.Manager->SetPassphrase(p);
    if (!st) {
      d.fail(st.error());
      report(then, false);
      return;
    }
    d.changed();
    report(then, true);
  };
  constexpr float kW = 460;
  zui::DialogOpts o;
  o.Title = "Choose a passphrase";
  o.Width = kW;
  o.Height = 240;
  o.Body = [d, s, set](zui::Ctx& ctx) {
    std::vector<zui::ViewPtr> rows;
    if (s->mismatch) {
      rows.push_back(zui::Paragraph("The passphrases don't match.")
                         ->Style(zui::Spec{}.TextColor(zui::TokenError)));
    }
    rows.push_back(passphraseField(kPassphraseID, s->first, "Used to derive your secret key",
                                   [s](const std::string& v) { s->first = v; })
                       ->DefaultFocus());
    // Enter submits from this field only; the first one has no submit handler, as the repeat is
    // still to be typed.
    rows.push_back(passphraseField(kPassphraseRepeatID, s->repeat, "Type it again",
                                   [s](const std::string& v) { s->repeat = v; })
                       ->OnSubmit(submitWith(d, set)));
    return body(ctx, kW, std::move(rows));
  };
  o.Actions.push_back({"Cancel", false, false, false, [then] { report(then, false); }});
  o.Actions.push_back({"Set passphrase", true, false, false, set});
  o.OnDismiss = [then] { report(then, false); };
  h->Show(std::move(o));
}

// Starts with fresh state, so neither old text nor an old mismatch row carries over from an
// earlier attempt.
void newPassphrase(const Deps& d, Continuation then) {
  showNewPassphrase(d, std::move(then), std::make_shared<newPassphraseState>());
}

}  // namespace

zui::DialogHost* Deps::host() const { return Dialogs ? Dialogs() : nullptr; }

void Deps::changed() const {
  if (Changed) Changed();
}

// Does nothing without an error. The caller's Error handler takes precedence, and the error dialog
// is the fallback when none is set.
void Deps::fail(const std::optional<base::Error>& err) const {
  if (!err) return;
  if (Error) {
    Error(*err);
    return;
  }
  if (zui::DialogHost* h = host()) h->ShowError("Secret key", err->Message(), nullptr);
}

void EnsureKey(const Deps& d, Continuation then) {
  if (!d.Manager) {
    d.fail(unavailable());
    return report(then, false);
  }
  // Answers before returning, so a caller must be ready for its continuation to run inside this
  // call.
  if (d.Manager->Unlocked()) return report(then, true);
  zui::DialogHost* h = d.host();
  // Joining needs a flow that is alive, not ended, for the same manager, and with a dialog still
  // open. If any of these fails, a new flow starts; with no host at all, that one reports false
  // straight away.
  if (auto flow = currentFlow().lock();
      flow && !flow->ended && flow->manager == d.Manager && h != nullptr && h->Open()) {
    flow->waiting.push_back(std::move(then));
    return;
  }
  auto flow = std::make_shared<keyFlow>();
  flow->manager = d.Manager;
  flow->waiting.push_back(std::move(then));
  currentFlow() = flow;
  // Copied into the dialogs' closures, which is what keeps the flow alive. If two callers joined
  // and the user generates a key, closing the key dialog gives both true; a later report from
  // another closure stops at the ended check.
  Continuation ended = [flow](bool ok) {
    if (flow->ended) return;
    flow->ended = true;
    // The list is moved out first, so a continuation that calls EnsureKey again cannot disturb the
    // loop.
    std::vector<Continuation> waiting = std::move(flow->waiting);
    flow->waiting.clear();
    for (const Continuation& c : waiting) report(c, ok);
  };
  if (d.Manager->Configured()) return Unlock(d, std::move(ended));
  setup(d, std::move(ended));
}

// In passphrase mode it asks for the passphrase. In any other mode there is nothing to type, so it
// says the store gave no key and offers to paste the saved one.
void Unlock(const Deps& d, Continuation then) {
  if (!d.Manager) {
    d.fail(unavailable());
    return report(then, false);
  }
  if (d.Manager->Mode() == secret::kModePassphrase) {
    askPassphrase(
        d, "Unlock secrets",
        [d, then](const std::string& p) {
          auto st = d.Manager->UnlockWithPassphrase(p);
          if (!st) {
            d.fail(st.error());
            report(then, false);
            return;
          }
          d.changed();
          report(then, true);
        },
        "Your passphrase", [then] { report(then, false); });
    return;
  }
  zui::DialogHost* h = d.host();
  if (!h) return report(then, false);
  const std::string store = d.Manager->StoreName();
  constexpr float kW = 520;
  zui::DialogOpts o;
  o.Title = "Secret key not found";
  o.Width = kW;
  o.Height = 220;
  o.Body = [store](zui::Ctx& ctx) {
    return body(
        ctx, kW,
        {zui::Paragraph(base::Sprintf("Tavlen could not read the secret key from your %s.", store)),
         mutedParagraph(
             "Paste the key you saved when it was created to read your secret values again.")});
  };
  o.Actions.push_back({"Cancel", false, false, false, [then] { report(then, false); }});
  o.Actions.push_back({"Paste key", true, false, false, [d, then] { importKey(d, then); }});
  o.OnDismiss = [then] { report(then, false); };
  h->Show(std::move(o));
}

// Runs then whichever way the dialog ends, and at once when there is no host, so the caller's flow
// is not left hanging. There is no result to pass: generate wraps its own true.
void ShowKeyOnce(const Deps& d, std::string key, std::function<void()> then, std::string title,
                 std::string note) {
  zui::DialogHost* h = d.host();
  if (!h) {
    if (then) then();
    return;
  }
  constexpr float kW = 560;
  zui::DialogOpts o;
  o.Title = std::move(title);
  o.Width = kW;
  o.Height = 220;
  // The field is disabled, so the key can be seen but not edited. The Copy button exists only when
  // the caller supplied a clipboard.
  o.Body = [key, note](zui::Ctx& ctx) {
    return body(ctx, kW, {zui::TextField(kKeyOnceID, key)->Disabled(true), mutedParagraph(note)});
  };
  // The key is in effect before it is shown: however the dialog closes, the caller's flow (a save
  // waiting for the key) goes on. Copy and Escape close it as Done does.
  if (d.Clipboard) {
    o.Actions.push_back({"Copy", false, false, false, [d, key, then] {
                           d.Clipboard(key);
                           if (d.Toast) d.Toast("Secret key copied");
                           if (then) then();
                         }});
  }
  o.Actions.push_back({"Done", true, false, false, [then] {
                         if (then) then();
                       }});
  o.OnDismiss = [then] {
    if (then) then();
  };
  h->Show(std::move(o));
}

// Goes straight to the paste dialog, whether or not the manager is unlocked, and does not join or
// start a shared flow.
void PasteKey(const Deps& d, Continuation then) {
  if (!d.Manager) {
    d.fail(unavailable());
    return report(then, false);
  }
  importKey(d, std::move(then));
}

}  // namespace tavlen::secretui
