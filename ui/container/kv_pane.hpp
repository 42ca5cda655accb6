#pragma once

#include <string>

#include "ui/container/container.hpp"
#include "ui/container/kv_table.hpp"
#include "zelk/ui/core/view.hpp"

namespace zelk::theme {
struct Theme;
}

// A key-value table framed with its title and "Add" button, and the enabled headers a request
// inherits from its collection. UI thread only.
namespace tavlen::ui::container {

// The inherited block shows only for a collection the catalog finds that has headers.
zelk::ui::ViewPtr kvPane(const zelk::theme::Theme& th, const std::string& addID,
                         const std::string& title, const std::string& hint,
                         const zelk::ui::TablePtr& table, const ChangeFunc& onChange,
                         const std::string& collectionID, const Catalog* catalog);
// kvPane titled "Headers" ("hdr-add-" + id).
zelk::ui::ViewPtr HeadersPane(const zelk::theme::Theme& th, const std::string& id,
                              const zelk::ui::TablePtr& table, const ChangeFunc& onChange,
                              const std::string& collectionID, const Catalog* catalog);
// kvPane without a title ("md-add-" + id).
zelk::ui::ViewPtr MetadataPane(const zelk::theme::Theme& th, const std::string& id,
                               const zelk::ui::TablePtr& table, const ChangeFunc& onChange,
                               const std::string& collectionID, const Catalog* catalog);

}  // namespace tavlen::ui::container
