// The footer's progress line while the workspace is read, painted through the real text engine
// and renderer under Xvfb: screenshots/tavlen-workspace-loading-*.png in the build folder.

#include <gtest/gtest.h>

#include "ui/app.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace tavlen::ui {
namespace {

template <int W, int H>
class WorkspaceLoadingGui : public zelk::uitest::GalleryGui {
 protected:
  WorkspaceLoadingGui() : GalleryGui(W, H) {}

  void Run(const std::string& name) {
    testkit::TestApp t;
    App& app = t.Build();
    ASSERT_TRUE(t.SeedShop());
    ASSERT_TRUE(app.catalog->Load());
    app.rebuildTrees();
    zelk::uitest::Driver d(app, W, H, engine.get());
    d.Ctx().SetIcons(sheet.get());
    // A read two steps in: the look of any read under way, held still for the picture.
    app.loading = std::make_shared<WorkspaceLoad>();
    app.loading->steps = 2;
    d.Repaint();
    Shoot(d, name + "-loading");
    // Its result arrives (an older read than the one shown, so it is dropped): the line goes.
    ASSERT_TRUE(app.loading->result.TrySend(Catalog::Snapshot{}));
    d.Repaint();
    d.Repaint();
    EXPECT_FALSE(app.loading);
    EXPECT_EQ(app.catalog->AllRequests().size(), 3u);
    Shoot(d, name + "-loaded");
  }
};

using WorkspaceLoadingLargeGui = WorkspaceLoadingGui<1200, 800>;
using WorkspaceLoadingSmallGui = WorkspaceLoadingGui<900, 600>;
TEST_F(WorkspaceLoadingLargeGui, FooterProgress) { Run("tavlen-workspace-1200x800"); }
TEST_F(WorkspaceLoadingSmallGui, FooterProgress) { Run("tavlen-workspace-900x600"); }

}  // namespace
}  // namespace tavlen::ui
