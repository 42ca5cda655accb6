// A grouped settings form at a wide and a narrow width, alerts of each variant, cards, a
// disclosure and an accordion, an editable label while editing, a path list and a tag editor,
// rendered through the real renderer and saved as screenshots/forms_gallery.png.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/ui/widgets/alert_card.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/disclosure.hpp"
#include "zelk/ui/widgets/editable_label.hpp"
#include "zelk/ui/widgets/form.hpp"
#include "zelk/ui/widgets/list_editors.hpp"
#include "zelk/ui/widgets/paragraph.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace zelk::ui {
namespace {

// The fixture's base and the driver both take these two sizes; changing them here keeps the
// surface and the laid-out window equal.
constexpr int kWidth = 1280;
constexpr int kHeight = 860;

class FormsGalleryGui : public uitest::GalleryGui {
 protected:
  FormsGalleryGui() : GalleryGui(kWidth, kHeight) {}
};

// Builds one set of form items, called once per form. The prefix p goes in front of each field's
// id, so "w-" gives "w-proxy" and "n-" gives "n-proxy". Without it the two forms in one tree would
// repeat their ids, and widgets find their kept state by id. Headings take no id.
std::vector<FormItem> settings(const std::string& p) {
  std::vector<SelectOption> themes{{"Dark", "dark"}, {"Light", "light"}, {"System", "system"}};
  FormItem proxy = FormText(p + "proxy", "Proxy", "Used for every request", "", nullptr);
  proxy.Optional = true;
  proxy.Placeholder = "http://127.0.0.1:8080";
  proxy.Icon = icons::Info;
  FormItem scale;
  scale.ID = p + "scale";
  scale.Label = "Font scale";
  scale.Description = "Percent of the default size";
  scale.Kind = FormKindSlider;
  // The value lies on the slider's own grid: 80 + 3 × 10 = 110, within 80 to 150.
  scale.Number = 110;
  scale.Min = 80;
  scale.Max = 150;
  scale.Step = 10;
  return {FormHeading("General", "How the window looks"),
          FormSwitch(p + "tls", "Verify TLS", "Check server certificates", true, nullptr),
          FormSelect(p + "theme", "Theme", "", themes, 0, nullptr),
          scale,
          FormHeading("Network", ""),
          FormNumber(p + "port", "Proxy port", "1 to 65535", 8080, 1, 65535, 1, nullptr),
          FormStepper(p + "retries", "Retries", "", 3, 0, 10, 1, nullptr),
          proxy,
          FormFile(p + "ca", "CA certificate", "PEM bundle", "/etc/certs/company-root-ca.pem",
                   {}, nullptr)};
}

// Builds the whole gallery in one tree, lets it settle, puts the label into edit through a real
// click and takes the shot last. The ASSERT checks stop the test before the shot, so a picture
// with the wrong theme or an idle label is not written.
TEST_F(FormsGalleryGui, Screenshot) {
  widgetStartup();
  ASSERT_TRUE(theme::Use("zelk-dark"));
  uitest::Driver d(
      [&](Ctx&) {
        // The same items at 520 and at 300, so the picture shows how rows cope when labels,
        // descriptions and controls have less room.
        NodePtr forms = Row(Form("wide", settings("w-"))->Grouped()->Width(520),
                            Form("narrow", settings("n-"))->Grouped()->Width(300))
                            ->Gap(16)
                            ->Align(layout::Align::Start);
        NodePtr alerts =
            Column(Alert("Saved 3 requests to the collection", AlertInfo),
                   Alert("The certificate expires in 5 days", AlertWarning)->Dismissable([] {}),
                   Alert("Connection refused by 127.0.0.1:8080", AlertError),
                   Alert("All 12 tests passed", AlertSuccess))
                ->Gap(8);
        NodePtr cards =
            Row(Card("Staging", "4 environments", Paragraph("Shared with the team."))
                    ->Actions({IconButton("more", icons::ChevronDown)})
                    ->Footer(Text("Updated today")->Size(11))
                    ->Width(190),
                Card("Production", "Selected", Paragraph("Read only."))
                    ->Flat()
                    ->CardSelected(true)
                    ->Width(190),
                Card("Local", "", Paragraph("Elevated card."))->Elevated()->Width(190))
                ->Gap(16)
                ->Align(layout::Align::Start);
        // One accordion section is open and the other closed, so both looks are in the picture.
        // The first path is long and the column is 420 wide, which puts the path list's shortening
        // to use.
        NodePtr more =
            Column(Disclosure("adv", "Advanced options", Paragraph("Redirects, cookies, timeouts."))
                       ->Open(true),
                   Accordion("acc", {{"a", "Headers", Text("3 headers")},
                                     {"b", "Body", Text("JSON, 2 KB")}})
                       ->OpenIDs({"b"}),
                   Row(Text("Name:"), EditableLabel("name", "Create order"))
                       ->Gap(8)
                       ->Align(layout::Align::Center),
                   PathList("protos", {"/home/dev/api/protos/v1/orders/orders.proto",
                                       "/home/dev/api/protos/common.proto"})
                       ->AddLabel("Add proto file…"),
                   TagEdit("tags", {"smoke", "orders", "v2"}))
                ->Gap(8)
                ->Width(420);
        return Row(forms, Column(alerts, cards, more)->Gap(16))
            ->Gap(24)
            ->Padding(16)
            ->Background(TokenSurface);
      },
      kWidth, kHeight, engine.get());
  // The icon sheet is set before the first frames run, as the widgets above draw icons from it.
  d.Ctx().SetIcons(sheet.get());
  // Frames must have run before the lookup below: the label's state and its element's frame come
  // from layout.
  d.RunUntilIdle(5);
  // The label in edit, with its text selected.
  auto label = d.State<editableLabelState>("name");
  ASSERT_NE(label, nullptr);
  // Taken as a copy, so the click position does not depend on what the click does to the element.
  const render::Rect f = label->el->Frame;
  // Ten units in from the left edge and halfway down, a point inside the label for as long as it
  // is wider than 10.
  d.Click(f.X + 10, f.Y + f.H / 2);
  ASSERT_TRUE(label->editing);
  // The click came after the frames above, so the tree is painted again to get the editing look
  // into the shot.
  d.Repaint();
  Shoot(d, "forms_gallery");
}

}  // namespace
}  // namespace zelk::ui
