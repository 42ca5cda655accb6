#pragma once

#include <functional>
#include <string>
#include <vector>

#include "internal/domain/auth.hpp"
#include "ui/container/container.hpp"
#include "ui/vars/vars.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/widgets/select.hpp"

namespace zelk::theme {
struct Theme;
}

// The body of a request editor's Auth tab: the kind select and the chosen kind's fields. UI
// thread only.
namespace tavlen::ui::container {

// What a request editor keeps of its auth while it is open: the texts of every kind at once, so
// switching the kind back and forth loses nothing.
struct AuthState {
  std::string Type;
  std::string User;
  std::string Pass;
  std::string Token;
  std::string Key;
  std::string Val;
  std::string CollectionID;
  bool AllowInherit = false;
  vars::Source Vars;
};

// The type as it is and the texts of the kind records present; the other fields stay as they are.
void LoadAuthState(const domain::Auth& auth, AuthState& state);
// The type, and exactly the record of "basic", "token" or "apiKey"; other types get none.
domain::Auth FlushAuth(const AuthState& state);

// The select's options: "Inherit" first when allowed, then None, Bearer, Basic, API Key.
std::vector<zelk::ui::SelectOption> authOptions(bool allowInherit);
// "None", "Basic", "Bearer", "API Key", or the stored value itself.
std::string authKindLabel(const std::string& type);

// Rebuilt every frame from the record and the state; writes only the record's Type.
zelk::ui::ViewPtr AuthForm(const zelk::theme::Theme& th, const std::string& id, domain::Auth* auth,
                           AuthState* state, Catalog* catalog, std::function<void()> onChange);

}  // namespace tavlen::ui::container
