#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/duration.hpp"
#include "internal/egress/response.hpp"
#include "ui/container/container.hpp"
#include "zelk/highlight/highlighter.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/ui/widgets/tabs.hpp"

namespace zelk::theme {
struct Theme;
}

// What every place that shows a response or other read-only bytes builds it from: the read-only
// editor over the bytes, size texts, the error panel, the response tab strip and the editor's
// Copy / Save… menu. Nothing here keeps state: callers own the editors and pass them back in.
// UI thread only.
namespace tavlen::ui::container {

using ResponsePtr = std::shared_ptr<const egress::Response>;

// "0 B", "1.5 kB", "12 kB": decimal units, one decimal below 10.
std::string FormatBytes(int64_t n);

// A request editor's status-line time: to the nearest millisecond (halves away from zero), in the
// duration notation ("245ms", "1.5s", "1m30.5s", "0s").
std::string StatusDuration(base::Duration d);

// Appended to a status line whose response body stopped at the memory guard.
inline constexpr std::string_view kBodyCutMark = "  (body cut)";

// JSON, XML (also for "html"), else no colours.
std::unique_ptr<zelk::highlight::Highlighter> BodyHighlighter(std::string_view kind);

// A read-only, soft-wrapped editor without a path; opts follow those two.
zelk::ui::EditorPtr NewResponseEditor(std::string_view content,
                                      std::unique_ptr<zelk::highlight::Highlighter> hl,
                                      std::vector<zelk::ui::EditorOption> opts = {});
// Over a buffer the editor shares instead of copying (with WithSharedContent among opts).
zelk::ui::EditorPtr NewResponseEditor(std::shared_ptr<const std::string> content,
                                      std::unique_ptr<zelk::highlight::Highlighter> hl,
                                      std::vector<zelk::ui::EditorOption> opts = {});
// The look every code editor of the application shares: deeper wrap indent, the muted gutter.
const zelk::ui::EditorPtr& StyleCodeEditor(const zelk::ui::EditorPtr& ed);
// Closes the old editor (when there is one) and makes a response editor over the bytes.
zelk::ui::EditorPtr ReplaceEditor(const zelk::ui::EditorPtr& old, std::string_view content,
                                  std::unique_ptr<zelk::highlight::Highlighter> hl);
// The same over the response's body, which the editor holds without a copy.
zelk::ui::EditorPtr ReplaceResponseEditor(const zelk::ui::EditorPtr& old, const ResponsePtr& resp,
                                          bool raw);

// The bytes shown for the body: raw the body (else the JSON text), otherwise the pretty text
// when there is one. The body is shared with the response; the texts are new buffers.
std::shared_ptr<const std::string> DisplayBody(const ResponsePtr& resp, bool raw);

// "response.json" / ".xml" / ".html" by body kind, else "response.txt".
std::string DefaultResponseFilename(std::string_view bodyKind);

// A picture above words in a pane that may be too short for both. The words come first: they get
// their whole height, and scroll (under the id) when even that is short; the picture takes what
// they leave, up to pictureH, shrinking with its children, and is left out when that is under
// leastH. With room for both, the two sit where justify puts them.
zelk::ui::ViewPtr PictureAboveWords(const std::string& id, zelk::ui::ViewPtr picture,
                                    float pictureH, float leastH, zelk::ui::ViewPtr words,
                                    float gap,
                                    zelk::layout::Justify justify = zelk::layout::Justify::Start);
// The illustration and the error text (with a Copy menu) shown in place of a response; the text
// shows first when the pane is short.
zelk::ui::ViewPtr ErrorView(const std::string& id, const zelk::theme::Theme& th, zelk::ui::Ctx& ctx,
                            const std::string& errText, const Deps& deps);
// "Post-request failed: …" with a Copy menu, or null when the response has no such error.
zelk::ui::ViewPtr PostRequestNotice(const std::string& id, zelk::ui::Ctx& ctx,
                                    const ResponsePtr& resp, const Deps& deps);
// The response tabs with the "Raw" checkbox at their end.
zelk::ui::ViewPtr ResponseTabsRow(const std::string& id, const zelk::theme::Theme& th,
                                  std::vector<zelk::ui::TabModel> tabs, int64_t selected,
                                  std::function<void(int64_t, const std::string&)> onSelect,
                                  bool raw, std::function<void(bool)> onRaw);
// The editor with Copy and "Save…" in its context menu, and the highlight-off notice above it
// when its text is over the highlighting limit. "Save…" writes the editor's text, or what
// saveBytes gives when set (the bytes behind a notice the editor shows in their place).
zelk::ui::ViewPtr ResponseEditorMenu(const zelk::ui::EditorPtr& ed, zelk::ui::Ctx& ctx,
                                     const std::string& saveName, const Deps& deps,
                                     std::function<std::string()> saveBytes = nullptr);
// Tells that the body is too large to colour, with "Highlight anyway".
zelk::ui::ViewPtr HighlightOffNotice(const zelk::ui::EditorPtr& ed);
// Asks for a file and writes the bytes there (mode 0644); the name only picks the type filter.
void SaveEditorBytes(const std::string& saveName, std::string content, const Deps& deps);
// The save dialog's filters for a name: "<EXT> files" for its extension, then "All files".
std::vector<zelk::ui::FileFilter> saveFilters(std::string_view name);

// The highlighters' size limit in bytes.
int64_t HighlightLimitBytes();

}  // namespace tavlen::ui::container
