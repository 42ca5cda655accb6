// A request whose file was renamed by hand while the program was closed, in the real window's frame
// through the real text engine and renderer under Xvfb, at 1200x800, 900x600, the minimum size and
// desktop scale 2 on a 1600x1000 screen: opened from the tree, edited and saved with Ctrl+S, it is
// written into that file, twice, and renamed in the program the file is renamed; the tree lists it
// once throughout. Two files holding one id (what an earlier save left beside the renamed file) are
// told at the start and each saves into its own file. A copy whose file has the original's name
// reads "(copy)" in its row and tab until it is saved. Screenshots:
// screenshots/renamed-file-<step>-<w>x<h>[-scale2-1600x1000].png in the build folder.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "base/file.hpp"
#include "internal/domain/request.hpp"
#include "internal/logger/logger.hpp"
#include "ui/app.hpp"
#include "ui/catalog.hpp"
#include "ui/container/http/http.hpp"
#include "ui/doc_tabs.hpp"
#include "ui/pages/requests.hpp"
#include "ui/testkit/testkit.hpp"
#include "ui/testkit/window_gui.hpp"
#include "zelk/input/key.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/ui/tree/tree.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui {
namespace {

constexpr std::string_view kName = "New Request_2";

// W x H points drawn at Scale pixels a point.
template <int W, int H, int Scale = 1>
class RenamedFileGui : public testkit::WindowGui {
 public:
  RenamedFileGui() : WindowGui(W, H, Scale) { settleUntilIdle = false; }
  void TearDown() override {
    stop();
    WindowGui::TearDown();
  }
  // The workspace as the program left it, then `mv "New Request_2.yaml" renamed-by-hand.yaml`;
  // with copyBeside, `cp` in place of `mv`: the file an earlier save wrote under the request's name
  // is there too, and the one made by hand is the copy.
  // With copyNamedAsOriginal, the file made by hand is the copy of renamed-by-hand.yaml under the
  // request's name, made an hour after it.
  void start(bool copyBeside, bool copyNamedAsOriginal = false) {
    if (HasFatalFailure()) return;  // no display: nothing to draw with
    requests = t.dataDir() + "/Default Workspace/requests";
    domain::Request r = domain::NewHTTPRequest(std::string(kName));
    r.Spec.HTTP->URL = "https://api.example.test/start";
    id = r.ID();
    ASSERT_TRUE(base::MkdirAll(requests));
    const std::string named = requests + "/" + std::string(kName) + ".yaml";
    if (copyBeside) ASSERT_TRUE(base::WriteFileAtomic(named, *r.MarshalYaml()));
    ASSERT_TRUE(base::WriteFileAtomic(requests + "/renamed-by-hand.yaml", *r.MarshalYaml()));
    if (copyNamedAsOriginal) {
      ASSERT_TRUE(base::WriteFileAtomic(named, *r.MarshalYaml()));
      // One clock tick may stamp both files.
      std::filesystem::last_write_time(
          requests + "/renamed-by-hand.yaml",
          std::filesystem::last_write_time(named) - std::chrono::hours(1));
    }
    t.programEditors = true;
    ASSERT_FALSE(t.Build().initErr);
    drive(t.app());
    settle();
  }
  App& app() { return t.app(); }
  // The labels of the requests tree's rows.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (const auto& n : app().requests->tree->Root()->Children) out.push_back(n->Label);
    return out;
  }
  std::set<std::string> files() {
    std::set<std::string> out;
    auto entries = base::ReadDir(requests);
    if (entries) {
      for (const auto& e : *entries) out.insert(e.name);
    }
    return out;
  }
  // The Console's lines that name the file and say it holds another's id.
  int toldOfSharedID(const std::string& name) {
    int n = 0;
    for (const logger::Log& l : logger::GetLogs()) {
      n += l.Message.starts_with(requests + "/" + name + ": this file holds the same id as " +
                                 requests + "/");
    }
    return n;
  }
  std::string read(const std::string& name) {
    return base::ReadFile(requests + "/" + name).value_or("<missing>");
  }
  container::httpc::Container* editor() {
    return dynamic_cast<container::httpc::Container*>(app().ws->Active());
  }
  // A click at the right end of the text field, into its text.
  void clickField(const std::string& fieldID) {
    auto f = d->State<zelk::ui::TextInput>(fieldID);
    ASSERT_TRUE(f && f->host) << fieldID;
    d->Click(f->host->Frame.X + f->host->Frame.W - 8, f->host->Frame.Y + f->host->Frame.H / 2);
    settle();
  }
  // A click on the tree's row as the user clicks it; a narrow tree cuts the label short.
  void openRow(size_t row) {
    zelk::ui::Tree& tree = *app().requests->tree;
    ASSERT_LT(row, tree.Rows().size());
    ASSERT_TRUE(tree.host);
    const float y = tree.host->Frame.Y + tree.rowH * (static_cast<float>(row) + 0.5f);
    ASSERT_EQ(tree.rowAtY(y), static_cast<int64_t>(row));
    d->Click(tree.host->Frame.X + tree.host->Frame.W / 2, y);
    settle();
  }
  void typeIntoURL(const std::string& typed) {
    clickField("http-url-" + editor()->ID());
    d->Key(zelk::input::Key::End);
    d->Type(typed);
    settle();
  }
  void save() {
    d->Key(zelk::input::Key::S, zelk::input::kModCtrl);
    settle();
  }
  void shoot(const std::string& step) {
    settle();
    Shoot(*d, "renamed-file-" + step + "-" + shotSize());
  }

  testkit::TestApp t;
  std::string requests;
  std::string id;
};

template <class F>
void ARenamedFileIsSavedIntoItself(F& f) {
  f.start(false);
  if (f.HasFatalFailure() || !f.d) return;
  EXPECT_EQ(f.rows(), std::vector<std::string>{std::string(kName)});
  EXPECT_EQ(f.app().catalog->AllRequests().size(), 1u);
  f.shoot("start");

  f.openRow(0);
  auto* ed = f.editor();
  ASSERT_NE(ed, nullptr) << f.all();
  EXPECT_EQ(ed->ID(), f.id);
  f.typeIntoURL("?edited=1");
  EXPECT_TRUE(ed->Dirty());
  f.shoot("edited");
  f.save();
  EXPECT_FALSE(ed->Dirty()) << f.all();
  EXPECT_NE(f.shown().find("Request saved"), std::string::npos) << f.all();
  f.shoot("saved");
  EXPECT_EQ(f.files(), std::set<std::string>{"renamed-by-hand.yaml"});
  EXPECT_NE(f.read("renamed-by-hand.yaml").find("https://api.example.test/start?edited=1"),
            std::string::npos)
      << f.read("renamed-by-hand.yaml");
  EXPECT_EQ(f.rows(), std::vector<std::string>{std::string(kName)}) << "listed once";

  // Saved again: the same file.
  f.typeIntoURL("&again=2");
  f.save();
  EXPECT_FALSE(ed->Dirty()) << f.all();
  EXPECT_EQ(f.files(), std::set<std::string>{"renamed-by-hand.yaml"});
  EXPECT_NE(f.read("renamed-by-hand.yaml").find("?edited=1&again=2"), std::string::npos);
  EXPECT_EQ(f.rows(), std::vector<std::string>{std::string(kName)});

  // A new name given on the Info tab renames that file.
  f.click("Info");
  f.clickField("info-name-" + f.id);
  f.d->Key(zelk::input::Key::A, zelk::input::kModCtrl);
  f.d->Type("Orders");
  f.settle();
  f.save();
  EXPECT_FALSE(ed->Dirty()) << f.all();
  EXPECT_EQ(f.files(), std::set<std::string>{"Orders.yaml"});
  EXPECT_NE(f.read("Orders.yaml").find("name: Orders"), std::string::npos) << f.read("Orders.yaml");
  EXPECT_NE(f.read("Orders.yaml").find("again=2"), std::string::npos);
  EXPECT_EQ(f.rows(), std::vector<std::string>{"Orders"});
  f.shoot("renamed");
}

template <class F>
void TwoFilesOfOneRequestAreToldAndSavedApart(F& f) {
  f.start(true);
  if (f.HasFatalFailure() || !f.d) return;
  // Told at the start, in the Console's words too.
  ASSERT_TRUE(f.noticeShown("shared-document-ids")) << f.all();
  EXPECT_NE(f.shown().find("Document in two files"), std::string::npos) << f.all();
  f.shoot("two-files");
  // The copy goes by its file's name until it is saved.
  EXPECT_EQ(f.rows(), (std::vector<std::string>{std::string(kName), "renamed-by-hand"}));
  EXPECT_EQ(f.app().catalog->AllRequests()[0]->ID(), f.id) << "the copy took the id";
  auto reqs = f.app().catalog->AllRequests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_NE(reqs[0]->ID(), reqs[1]->ID()) << "never listed twice as one";
  const std::string first = f.read(std::string(kName) + ".yaml");
  // Told once: the loads that follow find the same and say nothing more.
  ASSERT_TRUE(f.app().catalog->Load());
  f.settle();
  EXPECT_EQ(f.toldOfSharedID("renamed-by-hand.yaml"), 1);
  f.letTheNoticeGo("shared-document-ids");

  // The second row is the copy: saved there, under an id of its own, without a word about another
  // document.
  f.openRow(1);
  auto* ed = f.editor();
  ASSERT_NE(ed, nullptr) << f.all();
  EXPECT_NE(ed->ID(), f.id);
  f.typeIntoURL("?second=1");
  f.save();
  EXPECT_FALSE(ed->Dirty()) << f.all();
  EXPECT_EQ(f.shown().find("holds another document"), std::string::npos) << f.all();
  EXPECT_EQ(f.read(std::string(kName) + ".yaml"), first);
  const std::string second = f.read("renamed-by-hand.yaml");
  EXPECT_NE(second.find("?second=1"), std::string::npos) << second;
  EXPECT_NE(second.find("id: " + ed->ID()), std::string::npos) << second;
  EXPECT_EQ(f.files(),
            (std::set<std::string>{std::string(kName) + ".yaml", "renamed-by-hand.yaml"}));
  EXPECT_EQ(f.app().catalog->AllRequests().size(), 2u);
  f.shoot("second-saved");
}

// The copy's file has the original's name ("New Request_2.yaml" copied from renamed-by-hand.yaml):
// its row and tab say it is the copy until it is saved, and then read as its name.
template <class F>
void ACopyNamedAsItsOriginalIsMarked(F& f) {
  f.start(false, true);
  if (f.HasFatalFailure() || !f.d) return;
  const std::string copyLabel = std::string(kName) + " (copy)";
  EXPECT_EQ(f.rows(), (std::vector<std::string>{copyLabel, std::string(kName)}));
  ASSERT_EQ(f.app().catalog->AllRequests().size(), 2u);
  EXPECT_EQ(f.app().catalog->AllRequests()[1]->ID(), f.id) << "the copy took the id";
  f.letTheNoticeGo("shared-document-ids");
  f.openRow(0);
  auto* ed = f.editor();
  ASSERT_NE(ed, nullptr) << f.all();
  EXPECT_NE(ed->ID(), f.id);
  EXPECT_NE(f.shown().find(copyLabel), std::string::npos) << "the tab" << f.all();
  f.shoot("copy-marked");

  const std::string original = f.read("renamed-by-hand.yaml");
  f.typeIntoURL("?copy=1");
  f.save();
  EXPECT_FALSE(ed->Dirty()) << f.all();
  EXPECT_EQ(f.read("renamed-by-hand.yaml"), original);
  const std::string copy = f.read(std::string(kName) + ".yaml");
  EXPECT_NE(copy.find("id: " + ed->ID()), std::string::npos) << copy;
  EXPECT_EQ(copy.find("(copy)"), std::string::npos) << copy;
  EXPECT_EQ(f.rows(), (std::vector<std::string>{std::string(kName), std::string(kName)}));
  EXPECT_EQ(f.shown().find(copyLabel), std::string::npos) << f.all();
  f.shoot("copy-saved");
}

using RenamedFileLargeGui = RenamedFileGui<1200, 800>;
using RenamedFileSmallGui = RenamedFileGui<900, 600>;
using RenamedFileMinimumGui = RenamedFileGui<900, 560>;
// Desktop scale 2 (Xft.dpi 192) on a 1600x1000 pixel screen: 800x500 points.
using RenamedFileScaledGui = RenamedFileGui<800, 500, 2>;

TEST_F(RenamedFileLargeGui, ARenamedFileIsSavedIntoItself) { ARenamedFileIsSavedIntoItself(*this); }
TEST_F(RenamedFileSmallGui, ARenamedFileIsSavedIntoItself) { ARenamedFileIsSavedIntoItself(*this); }
TEST_F(RenamedFileMinimumGui, ARenamedFileIsSavedIntoItself) {
  ARenamedFileIsSavedIntoItself(*this);
}
TEST_F(RenamedFileScaledGui, ARenamedFileIsSavedIntoItself) {
  ARenamedFileIsSavedIntoItself(*this);
}
TEST_F(RenamedFileLargeGui, TwoFilesOfOneRequestAreToldAndSavedApart) {
  TwoFilesOfOneRequestAreToldAndSavedApart(*this);
}
TEST_F(RenamedFileSmallGui, TwoFilesOfOneRequestAreToldAndSavedApart) {
  TwoFilesOfOneRequestAreToldAndSavedApart(*this);
}
TEST_F(RenamedFileMinimumGui, TwoFilesOfOneRequestAreToldAndSavedApart) {
  TwoFilesOfOneRequestAreToldAndSavedApart(*this);
}
TEST_F(RenamedFileScaledGui, TwoFilesOfOneRequestAreToldAndSavedApart) {
  TwoFilesOfOneRequestAreToldAndSavedApart(*this);
}

TEST_F(RenamedFileLargeGui, ACopyNamedAsItsOriginalIsMarked) {
  ACopyNamedAsItsOriginalIsMarked(*this);
}
TEST_F(RenamedFileSmallGui, ACopyNamedAsItsOriginalIsMarked) {
  ACopyNamedAsItsOriginalIsMarked(*this);
}
TEST_F(RenamedFileMinimumGui, ACopyNamedAsItsOriginalIsMarked) {
  ACopyNamedAsItsOriginalIsMarked(*this);
}
TEST_F(RenamedFileScaledGui, ACopyNamedAsItsOriginalIsMarked) {
  ACopyNamedAsItsOriginalIsMarked(*this);
}

}  // namespace
}  // namespace tavlen::ui
