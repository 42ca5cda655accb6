#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/domain/collection.hpp"
#include "ui/container/container.hpp"
#include "ui/vars/vars.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/ui/table/table.hpp"
#include "zelk/ui/widgets/tabs.hpp"

namespace zelk::theme {
struct Theme;
}

// The editor of one collection: its notes, the headers and the auth its requests share. It edits
// its own copy and writes it on save; the requests are not touched. UI thread only.
namespace tavlen::collection {

using ui::container::Deps;

// The auth types the collection offers, as (label, stored type).
inline const std::vector<std::pair<std::string, std::string>> kAuthOptions = {
    {"None", "none"}, {"Bearer", "token"}, {"Basic", "basic"}, {"API Key", "apiKey"}};
// The option showing the type; a type not offered shows "None".
int64_t optionIndex(const std::string& type);

class Container final : public ui::container::Container, public ui::container::TabIconer {
 public:
  void Close() override;
  bool Dirty() override { return dirty || (notes && notes->Modified()); }
  std::string ID() override { return col.MetaData.ID; }
  ui::container::Kind Kind() override { return std::string(ui::container::kKindCollection); }
  zelk::ui::ViewPtr Layout(zelk::ui::Ctx& ctx) override;
  base::Status Save() override;
  void Send() override {}
  std::string Title() override { return col.MetaData.Name; }
  std::pair<zelk::icons::Icon, zelk::render::Color> TabIcon(
      const zelk::theme::Theme& theme) override;

  domain::Collection col;
  Deps deps;
  bool dirty = false;
  zelk::ui::EditorPtr notes;
  zelk::ui::TablePtr headers;
  std::vector<zelk::ui::TabModel> tabs;
  int64_t active = 0;
  std::string authType;
  std::string token;
  std::string user;
  std::string pass;
  std::string key;
  std::string val;
  ui::vars::Source varSrc;

  void markDirty();
  zelk::ui::ViewPtr authPane(const zelk::theme::Theme& th);

 private:
  friend std::unique_ptr<ui::container::Container> Open(const domain::Collection& stored,
                                                        Deps deps);
  Container() = default;
};

// The editor over a copy of the collection (id kept).
std::unique_ptr<ui::container::Container> Open(const domain::Collection& stored, Deps deps);

}  // namespace tavlen::collection
