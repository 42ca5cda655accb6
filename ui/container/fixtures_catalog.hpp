/*
 * Serves a list of collections that the test fills in directly, through the Catalog interface.
 * Lookups by collection ID walk that list, while environment and request queries answer with empty
 * lists or null, and loading or replacing an environment changes nothing.
 */
#pragma once

#include <string_view>
#include <vector>

#include "ui/container/container.hpp"

// Test code only.
namespace tavlen::ui::container::fixtures {

// A catalog of collections only, for tests of what reads collections by id.
class Collections final : public Catalog {
 public:
  std::vector<CollectionPtr> cols;
  std::vector<CollectionPtr> AllCollections() const override { return cols; }
  std::vector<EnvironmentPtr> AllEnvironments() const override { return {}; }
  std::vector<RequestPtr> AllRequests() const override { return {}; }
  // The first match wins when IDs repeat. Entries must not be null, since each one visited is
  // dereferenced.
  CollectionPtr CollectionByID(std::string_view id) const override {
    for (const CollectionPtr& c : cols) {
      if (c->ID() == id) return c;
    }
    return nullptr;
  }
  EnvironmentPtr EnvironmentByID(std::string_view) const override { return nullptr; }
  base::Status Load() override { return {}; }
  void ReplaceEnvironment(const domain::Environment&) override {}
  RequestPtr RequestByID(std::string_view) const override { return nullptr; }
  std::vector<RequestPtr> StandaloneRequests() const override { return {}; }
};

}  // namespace tavlen::ui::container::fixtures
