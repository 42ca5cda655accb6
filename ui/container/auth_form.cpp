/*
 * Moves auth settings between a stored record, which has a type and optional parts, and a flat
 * state that holds the texts of all kinds. An editor loads the state once, has the form drawn from
 * both objects each frame, and flushes the state to get a record back. Typed texts go to the state
 * alone, while choosing a kind writes the type to both, so the record's parts are out of date
 * until a flush. The form's callbacks keep raw pointers to the record and the state, which must
 * outlive the drawn nodes.
 */
#include "ui/container/auth_form.hpp"

#include <utility>

#include "base/strings.hpp"
#include "ui/container/assist.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/ui/widgets/text_field.hpp"

namespace tavlen::ui::container {

namespace zui = zelk::ui;

void LoadAuthState(const domain::Auth& auth, AuthState& state) {
  state.Type = auth.Type;
  if (auth.BasicAuth) {
    state.User = auth.BasicAuth->Username;
    state.Pass = auth.BasicAuth->Password;
  }
  if (auth.TokenAuth) state.Token = auth.TokenAuth->Token;
  if (auth.APIKeyAuth) {
    state.Key = auth.APIKeyAuth->Key;
    state.Val = auth.APIKeyAuth->Value;
  }
}

domain::Auth FlushAuth(const AuthState& state) {
  domain::Auth auth;
  auth.Type = state.Type;
  // The parts start out empty and at most one is filled, so texts typed for another kind stay in
  // the state and do not reach the record.
  if (state.Type == domain::kAuthBasic) {
    auth.BasicAuth = domain::BasicAuth{state.User, state.Pass};
  } else if (state.Type == domain::kAuthToken) {
    auth.TokenAuth = domain::TokenAuth{state.Token};
  } else if (state.Type == domain::kAuthAPIKey) {
    auth.APIKeyAuth = domain::APIKeyAuth{state.Key, state.Val};
  }
  return auth;
}

std::vector<zui::SelectOption> authOptions(bool allowInherit) {
  std::vector<zui::SelectOption> opts;
  // This entry shifts all later positions by one: "token" is at index 2 with it and at 1 without.
  // Callers therefore have to match options by value and not by a fixed index.
  if (allowInherit) opts.push_back({"Inherit", std::string(domain::kAuthInherit)});
  opts.push_back({"None", std::string(domain::kAuthNone)});
  opts.push_back({"Bearer", std::string(domain::kAuthToken)});
  opts.push_back({"Basic", std::string(domain::kAuthBasic)});
  opts.push_back({"API Key", std::string(domain::kAuthAPIKey)});
  return opts;
}

std::string authKindLabel(const std::string& type) {
  if (type.empty() || type == domain::kAuthNone) return "None";
  if (type == domain::kAuthBasic) return "Basic";
  if (type == domain::kAuthToken) return "Bearer";
  if (type == domain::kAuthAPIKey) return "API Key";
  return type;
}

namespace {

// A text field writing into one of the state's texts.
zui::NodePtr stateField(const std::string& id, std::string* slot, const std::string& placeholder,
                        const std::function<void()>& onChange) {
  // The slot is written before onChange runs, so a listener that flushes the state sees the new
  // text.
  return zui::TextField(id, *slot)
      ->Placeholder(placeholder)
      ->OnChange([slot, onChange](const std::string& v) {
        *slot = v;
        if (onChange) onChange();
      })
      ->Grow(1);
}

}  // namespace

zui::ViewPtr AuthForm(const zelk::theme::Theme& th, const std::string& id, domain::Auth* auth,
                      AuthState* state, Catalog* catalog, std::function<void()> onChange) {
  if (auth == nullptr || state == nullptr) return zui::Column(std::vector<zui::ViewPtr>{});
  auto options = authOptions(state->AllowInherit);
  // Empty and differently cased spellings such as "NONE" become the exact constant, because the
  // option search below compares exactly. onChange is not called, so merely drawing the form does
  // not count as an edit.
  if (auth->Type.empty() || base::EqualFoldASCII(auth->Type, domain::kAuthNone)) {
    auth->Type = std::string(domain::kAuthNone);
  }
  state->Type = auth->Type;
  // A type that matches no option leaves this at 0: the select shows its first entry while the
  // stored type stays untouched.
  int64_t selected = 0;
  for (size_t i = 0; i < options.size(); ++i) {
    if (options[i].Value == auth->Type) {
      selected = static_cast<int64_t>(i);
      break;
    }
  }
  std::vector<zui::ViewPtr> kids;
  kids.push_back(
      zui::Select("auth-type-" + id, options)
          ->Selected(selected)
          ->Width(180)
          ->OnSelectItem([auth, state, options, onChange](int64_t i, const std::string&) {
            // The captured options are a copy of the list this select was built from, so the index
            // is resolved against what was on screen.
            if (i < 0 || i >= static_cast<int64_t>(options.size())) return;
            auth->Type = options[static_cast<size_t>(i)].Value;
            state->Type = auth->Type;
            if (onChange) onChange();
          }));
  const std::string& type = auth->Type;
  if (type == domain::kAuthBasic) {
    kids.push_back(AssistField(stateField("auth-user-" + id, &state->User, "Username", onChange),
                               state->Vars));
    // Secrets typed here are never offered as completions or shown in hovers.
    kids.push_back(
        stateField("auth-pass-" + id, &state->Pass, "Password", onChange)->Password(true));
  } else if (type == domain::kAuthToken) {
    kids.push_back(
        AssistField(stateField("auth-token-" + id, &state->Token, "Token", onChange), state->Vars));
  } else if (type == domain::kAuthAPIKey) {
    kids.push_back(
        AssistField(stateField("auth-key-" + id, &state->Key, "Header", onChange), state->Vars));
    kids.push_back(
        AssistField(stateField("auth-val-" + id, &state->Val, "Value", onChange), state->Vars));
  } else if (type == domain::kAuthInherit) {
    std::string line = "Inherited: None (no auth configured in collection)";
    // The default line stays when there is no id, no catalog or no such collection. A collection
    // that is found but has an empty type gives the shorter "Inherited: None".
    if (!state->CollectionID.empty() && catalog != nullptr) {
      if (auto col = catalog->CollectionByID(state->CollectionID)) {
        line = "Inherited: " + authKindLabel(col->Spec.Auth.Type);
      }
    }
    kids.push_back(zui::Muted(line));
  }
  return zui::Column(std::move(kids))->Gap(th.Spacing.S);
}

}  // namespace tavlen::ui::container
