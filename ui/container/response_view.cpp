/*
 * Builds the pieces from which a response pane is put together and the actions behind them.
 * DisplayBody picks the bytes, the editor makers wrap them in a styled read-only editor, and
 * ResponseEditorMenu lays that editor out with its Copy and save entries and, for an oversized
 * text, the highlight notice. ErrorView stands in for the editor when there is an error text to
 * show. Views are rebuilt by each call, while editors belong to the caller and live on between
 * calls, so callbacks reach them through weak pointers. Actions read the clipboard, the editor's
 * text and the save dialog when they are picked.
 */
#include "ui/container/response_view.hpp"

#include <cmath>
#include <cstdio>
#include <utility>

#include "base/file.hpp"
#include "base/format.hpp"
#include "base/strings.hpp"
#include "ui/container/confused_png.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/input/clipboard.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/overlay/context_menu.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/image.hpp"
#include "zelk/ui/widgets/paragraph.hpp"
#include "zelk/ui/widgets/tabs.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/ui/widgets/toggles.hpp"

namespace tavlen::ui::container {

namespace zui = zelk::ui;

namespace {

// Indexed by the power of 1000. The largest int64_t is about 9.2e18, which is power 6, so the list
// ends at EB and the index stays inside it.
constexpr const char* kUnits[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};

// Puts text on the frame's clipboard and says so; nothing without a clipboard.
void copyText(zui::Ctx* ctx, const std::string& text, const Deps& deps) {
  zelk::input::Clipboard* clip = ctx != nullptr ? ctx->Clipboard() : nullptr;
  if (clip == nullptr) return;
  clip->Set(text);
  deps.Toast("Copied");
}

zui::MenuItem menuItem(std::string label, std::function<void()> action) {
  zui::MenuItem item;
  item.Label = std::move(label);
  item.OnSelect = std::move(action);
  return item;
}

zui::MenuItem separator() {
  zui::MenuItem item;
  item.Separator = true;
  return item;
}

}  // namespace

// Negative sizes count as 0, and sizes below 10 leave early, which also keeps 0 away from the
// logarithm. The unit is chosen before rounding and not raised afterwards: 999999 has power 1,
// rounds to 1000.0 and reads "1000 kB".
std::string FormatBytes(int64_t n) {
  if (n < 0) n = 0;
  if (n < 10) return base::Sprintf("%d B", n);
  const double x = static_cast<double>(n);
  const int e = static_cast<int>(std::floor(std::log(x) / std::log(1000.0)));
  // Rounds to one decimal first, and the result decides whether that decimal is shown. 9950 gives
  // 9.95, becomes 10.0 and prints as "10 kB"; 12500 stays 12.5 and printf makes it "12 kB", while
  // 13500 becomes "14 kB".
  const double v = std::floor(x / std::pow(1000.0, e) * 10 + 0.5) / 10;
  // printf rounds an exact half to even when the decimal is dropped, as the size texts want.
  char buf[64];
  std::snprintf(buf, sizeof buf, v < 10 ? "%.1f %s" : "%.0f %s", v, kUnits[e]);
  return buf;
}

std::string StatusDuration(base::Duration d) {
  // Halves of a millisecond go away from zero.
  const int64_t ns = d.count();
  // Integer division cuts toward zero, so half a millisecond is added first, and negative times
  // are mirrored to round the same way: 1'500'000 ns gives 2 ms and -1'500'000 ns gives -2 ms.
  const int64_t ms = ns >= 0 ? (ns + 500'000) / 1'000'000 : -((-ns + 500'000) / 1'000'000);
  return base::FormatDuration(std::chrono::milliseconds(ms));
}

// The kind is compared exactly, in lower case. Any other kind, the empty one included, gets the
// no-op highlighter, so a caller needs no separate path for plain text.
std::unique_ptr<zelk::highlight::Highlighter> BodyHighlighter(std::string_view kind) {
  if (kind == "json") return zelk::highlight::NewJSON();
  if (kind == "xml" || kind == "html") return zelk::highlight::NewXML();
  return zelk::highlight::NewNoop();
}

namespace {

std::vector<zui::EditorOption> responseOptions(std::vector<zui::EditorOption> extra) {
  std::vector<zui::EditorOption> opts{zui::WithReadOnly(), zui::WithSoftWrap(true)};
  for (auto& o : extra) opts.push_back(std::move(o));
  return opts;
}

}  // namespace

zui::EditorPtr NewResponseEditor(std::string_view content,
                                 std::unique_ptr<zelk::highlight::Highlighter> hl,
                                 std::vector<zui::EditorOption> opts) {
  auto ed = zui::NewEditor(content, std::move(hl), responseOptions(std::move(opts)));
  return StyleCodeEditor(ed);
}

zui::EditorPtr NewResponseEditor(std::shared_ptr<const std::string> content,
                                 std::unique_ptr<zelk::highlight::Highlighter> hl,
                                 std::vector<zui::EditorOption> opts) {
  auto ed = zui::NewEditor(std::move(content), std::move(hl), responseOptions(std::move(opts)));
  return StyleCodeEditor(ed);
}

// Returns the very reference it was given, for chaining, so the result must not outlive the
// argument. A null pointer passes through untouched.
const zui::EditorPtr& StyleCodeEditor(const zui::EditorPtr& ed) {
  if (!ed) return ed;
  ed->SetWrapIndent(zui::WrapIndentDeeper);
  ed->SetGutter(zui::GutterSpec{
      .MinDigits = 2, .Padding = 0, .Fill = zui::TokenChromeMuted, .Separator = true});
  return ed;
}

zui::EditorPtr ReplaceEditor(const zui::EditorPtr& old, std::string_view content,
                             std::unique_ptr<zelk::highlight::Highlighter> hl) {
  if (old) old->Close();
  return NewResponseEditor(content, std::move(hl));
}

// The old editor is closed before the new one exists, so the caller must put the result in place
// of the pointer it passed. Without a response this makes an empty editor with no colours.
zui::EditorPtr ReplaceResponseEditor(const zui::EditorPtr& old, const ResponsePtr& resp, bool raw) {
  if (old) old->Close();
  auto body = DisplayBody(resp, raw);
  return NewResponseEditor(std::move(body), BodyHighlighter(resp ? resp->BodyKind : ""),
                           {zui::WithSharedContent()});
}

// Tries the sources in order and never returns a null pointer: without a response, or when all its
// texts are empty, the result is an empty string. The pointer to the body shares ownership of the
// whole response, so an editor built on it keeps the response alive after the caller lets go.
// Asking for the pretty form copies it on each call.
std::shared_ptr<const std::string> DisplayBody(const ResponsePtr& resp, bool raw) {
  if (!resp) return std::make_shared<const std::string>();
  if (!raw && !resp->Pretty.empty()) return std::make_shared<const std::string>(resp->Pretty);
  // Aliases the response's own bytes: a large body is held once.
  if (!resp->Body.empty()) return std::shared_ptr<const std::string>(resp, &resp->Body);
  return std::make_shared<const std::string>(resp->JSON);
}

std::string DefaultResponseFilename(std::string_view bodyKind) {
  if (bodyKind == "json") return "response.json";
  if (bodyKind == "xml") return "response.xml";
  if (bodyKind == "html") return "response.html";
  return "response.txt";
}

namespace {

// A picture above words in a column; see PictureAboveWords.
struct pictureAboveWords final : zui::View {
  zui::ViewPtr picture;
  float pictureH = 0;
  float leastH = 0;
  zui::ViewPtr words;
  float gap = 0;
  zelk::layout::Justify justify = zelk::layout::Justify::Start;

  // Decides the split with flex rules alone. The picture starts from a height of zero and may grow
  // to pictureH, while the words have a million times its grow weight, so the picture gets
  // practically nothing until the words have their height. Clipping on both the picture and the
  // column keeps a squeezed picture from painting over the words.
  zelk::layout::ElementPtr Layout(zui::Ctx& ctx) override {
    zelk::layout::ElementPtr art = picture->Layout(ctx);
    zelk::layout::ElementPtr text = words->Layout(ctx);
    zelk::layout::Style& a = art->Style;
    a.Grow = 1;
    a.Basis = 0;
    a.Shrink = 1;
    a.MinHeight = 0;
    a.MaxHeight = pictureH;
    art->Clip = true;
    // The words take the room first; the picture grows into what they leave.
    text->Style.Grow = 1e6f;
    auto col = zelk::layout::New(
        zelk::layout::Box().FlexGrow(1).FlexBasis(0).Min(0, 0).Gap(gap).JustifyContent(justify),
        {art, text});
    col->Clip = true;
    zui::Ctx* c = &ctx;
    // Runs once the real heights are known and removes a picture that came out shorter than
    // leastH, along with the gap that would be left above the words. The test for a MaxHeight of 0
    // ends the process: a removed picture is always under leastH and would otherwise ask for
    // another frame each time. The raw pointer is good because the column holds the picture as its
    // child. Layout sets MaxHeight anew, so a pane that has grown gets its picture back.
    col->AfterLayout = [el = art.get(), least = leastH, c](zelk::layout::Element& e) {
      if (el->Style.MaxHeight == 0 || el->LayoutSize().second >= least) return false;
      el->Style.MaxHeight = 0;
      el->Style.Grow = 0;
      e.Style.RowGap = 0;
      // The frame may have laid out its last pass: the next one leaves the picture out.
      c->Invalidate();
      return true;
    };
    return col;
  }
};

}  // namespace

zui::ViewPtr PictureAboveWords(const std::string& id, zui::ViewPtr picture, float pictureH,
                               float leastH, zui::ViewPtr words, float gap,
                               zelk::layout::Justify justify) {
  auto v = std::make_shared<pictureAboveWords>();
  v->picture = std::move(picture);
  v->pictureH = pictureH;
  v->leastH = leastH;
  // The id goes to the scroll area, not to the words, so callers that show two such panes need two
  // ids.
  v->words = zui::Scroll(id, std::move(words))->FitContent();
  v->gap = gap;
  v->justify = justify;
  return v;
}

// Both heights passed on include the padding above the image, since that padding is part of the
// picture's column: the image itself may take up to 160 points and is dropped under 64. Copy gives
// the error text as it was passed in, not the form ShownLines made for display. The menu action
// keeps the address of ctx, which must still exist when the entry is picked.
zui::ViewPtr ErrorView(const std::string& id, const zelk::theme::Theme& th, zui::Ctx& ctx,
                       const std::string& errText, const Deps& deps) {
  auto image = zui::Image(id + "-confused", std::string(ConfusedPNG()))->Frame(160, 160)->Shrink(1);
  auto art = zui::Column(image)->Align(zelk::layout::Align::Center)->PaddingTop(th.Spacing.L);
  auto text = zui::Paragraph(ShownLines(errText))->TextAlign(zelk::layout::Align::Center);
  text->spec = zui::merge(text->spec, zui::Spec{}.TextColorLit(th.Error));
  zui::Ctx* c = &ctx;
  auto menu = zui::ContextMenu(
      text, {menuItem("Copy", [c, errText, deps] { copyText(c, errText, deps); })});
  menu->id = id + "-menu";
  // Smaller than 64 points the picture tells nothing the error does not.
  return PictureAboveWords(id + "-error-scroll", art, th.Spacing.L + 160, th.Spacing.L + 64, menu,
                           th.Spacing.M);
}

// The result may be null, so callers test it before adding it to a layout. Copy takes the whole
// sentence, with its opening words and the pointer to the Timeline.
zui::ViewPtr PostRequestNotice(const std::string& id, zui::Ctx& ctx, const ResponsePtr& resp,
                               const Deps& deps) {
  if (!resp || !resp->PostRequestError) return nullptr;
  const std::string sentence =
      "Post-request failed: " + resp->PostRequestError->Message() + " (see Timeline)";
  auto text = zui::Paragraph(ShownLines(sentence));
  text->spec = zui::merge(text->spec, zui::Spec{}.TextColorLit(zelk::theme::Current()->Error));
  zui::Ctx* c = &ctx;
  auto menu = zui::ContextMenu(
      text, {menuItem("Copy", [c, sentence, deps] { copyText(c, sentence, deps); })});
  menu->id = id + "-post-err";
  return menu;
}

zui::ViewPtr ResponseTabsRow(const std::string& id, const zelk::theme::Theme& th,
                             std::vector<zui::TabModel> tabs, int64_t selected,
                             std::function<void(int64_t, const std::string&)> onSelect, bool raw,
                             std::function<void(bool)> onRaw) {
  // The titles are copied before the tabs are moved into the strip, because the callback reports
  // the title at the chosen index and ignores the string the strip passes. With Body, Timeline and
  // Cookies, index 1 reports "Timeline", and an index outside the list reports an empty title.
  std::vector<std::string> titles;
  for (const auto& t : tabs) titles.push_back(t.Title);
  auto strip =
      zui::Tabs(id + "-tabs", std::move(tabs))
          ->Selected(selected)
          ->Closable(false)
          ->TabBackground(th.Background)
          ->OnSelectItem([titles, onSelect = std::move(onSelect)](int64_t i, const std::string&) {
            if (!onSelect) return;
            const bool known = i >= 0 && i < static_cast<int64_t>(titles.size());
            onSelect(i, known ? titles[static_cast<size_t>(i)] : std::string());
          })
          ->Grow(1);
  auto rawBox = zui::Checkbox(id + "-raw", "Raw")->Check(raw)->OnToggle(std::move(onRaw));
  return zui::Row(strip, rawBox)->Align(zelk::layout::Align::Center)->Gap(th.Spacing.S);
}

// Meant to be called on every layout: it assigns the editor's menu hook again, replacing the
// earlier one, so entries do not pile up. The hook is stored in the editor itself, so it holds the
// editor weakly; a shared pointer there would keep the editor alive for good. The raw ctx pointer
// must stay valid for as long as the menu can open.
zui::ViewPtr ResponseEditorMenu(const zui::EditorPtr& ed, zui::Ctx& ctx,
                                const std::string& saveName, const Deps& deps,
                                std::function<std::string()> saveBytes) {
  // Without an editor an empty text still grows, so the pane keeps its place in the layout.
  if (!ed) return zui::Text("")->Grow(1);
  zui::Ctx* c = &ctx;
  std::weak_ptr<zui::Editor> weak = ed;
  ed->ContextMenu = [weak, c, saveName, deps, saveBytes](std::vector<zui::MenuItem> items) {
    for (auto& item : items) {
      if (item.Separator || item.Label != "Copy") continue;
      // Copy is useful even with nothing selected, because it then takes the whole text, so the
      // entry is enabled whatever state it came in.
      item.Disabled = false;
      item.OnSelect = [weak, c, deps] {
        auto e = weak.lock();
        if (!e) return;
        // When the editor's own copy reports false, all of its bytes go to the clipboard instead.
        // Without a clipboard the action ends before the toast, so "Copied" does not appear.
        if (!e->Copy()) {
          zelk::input::Clipboard* clip = c->Clipboard();
          if (clip == nullptr) return;
          clip->Set(e->Bytes());
        }
        deps.Toast("Copied");
      };
    }
    items.push_back(separator());
    items.push_back(menuItem("Save…", [weak, saveName, deps, saveBytes] {
      // The bytes are asked for when the entry is picked, not when the menu is built. A given
      // saveBytes wins over the editor's text and works even after the editor is gone.
      if (saveBytes) {
        SaveEditorBytes(saveName, saveBytes(), deps);
      } else if (auto e = weak.lock()) {
        SaveEditorBytes(saveName, std::string(e->Bytes()), deps);
      }
    }));
    return items;
  };
  const auto& th = *zelk::theme::Current();
  // Asked anew on each layout, which is how the notice disappears after "Highlight anyway" without
  // any state kept here.
  if (ed->HighlightOversize()) {
    return zui::Column(HighlightOffNotice(ed), zui::ViewOf(ed)->Grow(1))
        ->Gap(th.Spacing.XS)
        ->Grow(1);
  }
  return zui::ViewOf(ed)->Grow(1);
}

// A limit of zero or less counts as not set and gives the built-in one, so the notice always names
// a positive size.
int64_t HighlightLimitBytes() {
  const int64_t n = zelk::highlight::DefaultMaxBytes.load();
  return n > 0 ? n : zelk::highlight::kDefaultLimit;
}

zui::ViewPtr HighlightOffNotice(const zui::EditorPtr& ed) {
  const auto& th = *zelk::theme::Current();
  auto icon = zui::Icon(zelk::icons::Info, th.Metrics.IconSizeSM, th.Info);
  // No size of its own: the text shown is the body laid out, longer than the body whose size the
  // status line gives, and one body has one size.
  auto text = zui::Paragraph(
                  base::Sprintf("Syntax highlighting is off: the text shown is over the %s limit "
                                "(Settings › Editor).",
                                FormatBytes(HighlightLimitBytes())))
                  ->Size(th.Typography.Caption.Size)
                  ->Grow(1);
  std::weak_ptr<zui::Editor> weak = ed;
  // The id comes from the editor's address: it stays the same from frame to frame for one editor
  // and differs between two editors shown together.
  auto button = zui::Button(base::Sprintf("hl-anyway-%x", reinterpret_cast<uintptr_t>(ed.get())),
                            "Highlight anyway")
                    ->Subtle()
                    ->Tooltip("Color this body; large documents take more memory and time")
                    ->OnClick([weak] {
                      if (auto e = weak.lock()) e->HighlightAnyway();
                    });
  return zui::Row(icon, text, button)
      ->Align(zelk::layout::Align::Center)
      ->Gap(th.Spacing.S)
      ->PaddingXY(th.Spacing.S, th.Spacing.XS)
      ->Background(zui::TokenInfoSurface)
      ->Radius(th.Radius.Medium);
}

// The dot counts only after the last slash, so "a.b/file" has no extension and gets "All files"
// alone, while "cookies.txt" gets "TXT files" before it. "All files" is added in every case, so
// the list is never empty.
std::vector<zui::FileFilter> saveFilters(std::string_view name) {
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  std::vector<zui::FileFilter> filters;
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const std::string ext(name.substr(dot));
    filters.push_back({base::ToUpperASCII(ext.substr(1)) + " files", {ext}});
  }
  filters.push_back({"All files", {}});  // no extension: everything
  return filters;
}

// Returns as soon as the dialog is shown; the writing happens in its confirm callback. Without a
// dialog nothing happens at all.
void SaveEditorBytes(const std::string& saveName, std::string content, const Deps& deps) {
  zui::FileDialog* dialog = deps.Files ? deps.Files() : nullptr;
  if (dialog == nullptr) return;
  const std::string name = saveName.empty() ? "response.txt" : saveName;
  zui::FileDialogOpts opts;
  opts.Title = "Save response";
  opts.Mode = zui::FileDialogSave;
  opts.Multiple = false;
  opts.Filters = saveFilters(name);
  opts.ShowSaveFilter = true;
  opts.AllowCreateFolder = false;
  opts.ShowHidden = false;
  // The callback owns the bytes through a shared pointer, so they outlast this call and the
  // editor, and copying the callback does not copy a large body.
  auto bytes = std::make_shared<const std::string>(std::move(content));
  opts.OnConfirm = [bytes, deps](const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    // A failed write goes to ShowError and returns, so "Saved" appears only after the bytes are on
    // disk.
    if (auto st = base::WriteFileAtomic(paths.front(), *bytes, 0644); !st) {
      deps.ShowError(st);
      return;
    }
    deps.Toast("Saved");
  };
  dialog->Show(std::move(opts));
}

}  // namespace tavlen::ui::container
