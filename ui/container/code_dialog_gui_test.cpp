// Screenshots through the real renderer: screenshots/code_dialog_curl.png and
// code_dialog_python.png (the dialog body over a request with headers and a JSON body), and
// form_data_pane.png (text and file fields).

#include <gtest/gtest.h>

#include <string>

#include "ui/container/code_dialog.hpp"
#include "ui/container/form_data.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace tavlen::ui::container {
namespace {

namespace zui = zelk::ui;

// The base fixture is sized 720 by 480, and both drivers below use the same size; engine and sheet
// come from it as well.
class CodeDialogGui : public zelk::uitest::GalleryGui {
 protected:
  CodeDialogGui() : GalleryGui(720, 480) {}
  void SetUp() override {
    GalleryGui::SetUp();
    zui::widgetStartup();
    // A fatal failure here keeps the test body from running, so no picture is taken in another
    // theme.
    ASSERT_TRUE(zelk::theme::Use("zelk-dark"));
  }
};

TEST_F(CodeDialogGui, CurlAndPythonSnippets) {
  auto req = std::make_shared<domain::Request>(domain::NewHTTPRequest("Create order"));
  req->Spec.HTTP->Method = "POST";
  req->Spec.HTTP->URL = "https://api.example.com/orders";
  req->Spec.HTTP->Request.emplace();
  domain::KeyValue h;
  h.Key = "Content-Type";
  h.Value = "application/json";
  h.Enable = true;
  req->Spec.HTTP->Request->Headers = {h};
  req->Spec.HTTP->Request->Body.Type = "json";
  req->Spec.HTTP->Request->Body.Data = "{\n  \"item\": \"book\",\n  \"qty\": 2\n}";
  auto st = std::make_shared<codeDialogState>();
  st->req = req;
  // Fills the code before the first frame; lang is still its default, curl.
  st->regenerate();
  zelk::uitest::Driver d(
      [&](zui::Ctx& ctx) {
        return zui::Column(st->layout(ctx))->Padding(16)->Grow(1)->Background(zui::TokenSurface);
      },
      720, 480, engine.get());
  d.Ctx().SetIcons(sheet.get());
  d.RunUntilIdle(10);
  // The text checks catch a wrong snippet without anyone comparing the pictures.
  EXPECT_NE(st->code.find("curl"), std::string::npos);
  Shoot(d, "code_dialog_curl");
  st->lang = "python";
  st->regenerate();
  // The language was changed directly on the state and not through the select, so the frames are
  // run and repainted before the second shot.
  d.RunUntilIdle(10);
  d.Repaint();
  EXPECT_NE(st->code.find("requests"), std::string::npos);
  Shoot(d, "code_dialog_python");
  st->close();
}

// Covers three kinds of row: text with a {{user}} placeholder, a file field with two paths, and a
// disabled file field with none.
TEST_F(CodeDialogGui, FormDataPane) {
  domain::FormData form;
  // Makes every field enabled; the cv field, index 2, is switched off afterwards.
  auto add = [&](std::string id, std::string type, std::string key, std::string value,
                 std::vector<std::string> files) {
    domain::FormField f;
    f.ID = std::move(id);
    f.Type = std::move(type);
    f.Key = std::move(key);
    f.Value = std::move(value);
    f.Files = std::move(files);
    f.Enable = true;
    form.Fields.push_back(std::move(f));
  };
  add("f1", "text", "name", "Ada {{user}}", {});
  add("f2", "file", "avatar", "", {"/home/ada/one.png", "/home/ada/two.png"});
  add("f3", "file", "cv", "", {});
  form.Fields[2].Enable = false;
  // The form, alive and deps are declared before the driver, whose view refers to them, so they
  // are destroyed after it.
  auto alive = std::make_shared<int>(0);
  Deps deps;
  zelk::uitest::Driver d(
      [&](zui::Ctx&) {
        return zui::Column(FormDataPane(*zelk::theme::Current(), "r1", &form, alive, nullptr, deps))
            ->Padding(16)
            ->Grow(1)
            ->Background(zui::TokenSurface);
      },
      720, 480, engine.get());
  d.Ctx().SetIcons(sheet.get());
  d.RunUntilIdle(10);
  Shoot(d, "form_data_pane");
}

}  // namespace
}  // namespace tavlen::ui::container
