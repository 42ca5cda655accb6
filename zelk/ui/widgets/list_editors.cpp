/*
 * Builds a path list and a tag editor out of ordinary rows, buttons and a text field. The setters
 * fill the data in the node's extra; layout copies it, builds a new subtree, merges the node's
 * spec into it and lays it out in the node's place. Neither editor changes its own list: an edit
 * makes a new list and hands it to the callback, and the caller must build the node from that list
 * for the change to show. Just the half-typed tag lives between frames, in tagState under the id.
 */
#include "zelk/ui/widgets/list_editors.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/strings.hpp"
#include "base/unicode.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/ui/widgets/text_field.hpp"

namespace zelk::ui {
namespace {

// Null for nodes of another kind, which turns the setters below into no-ops there.
pathListData* pathsOf(Node& n) {
  return n.kind == KindPathList ? std::any_cast<pathListData>(&n.extra) : nullptr;
}

// Removes by position, so of equal entries just the chosen one goes: {a, b, a} without 2 is {a,
// b}. Order is kept, and an index past the end gives a full copy.
std::vector<std::string> without(const std::vector<std::string>& list, size_t i) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (size_t k = 0; k < list.size(); k++) {
    if (k != i) out.push_back(list[k]);
  }
  return out;
}

}  // namespace

NodePtr PathList(std::string id, std::vector<std::string> paths) {
  NodePtr n = std::make_shared<Node>(KindPathList);
  n->id = std::move(id);
  pathListData d;
  d.paths = std::move(paths);
  d.icon = icons::File;
  n->extra = std::move(d);
  return n;
}

NodePtr Node::OnPaths(std::function<void(const std::vector<std::string>&)> f) {
  if (pathListData* d = pathsOf(*this)) d->onPaths = std::move(f);
  return self();
}
NodePtr Node::OnAdd(std::function<void()> f) {
  if (pathListData* d = pathsOf(*this)) d->onAdd = std::move(f);
  return self();
}
NodePtr Node::AddLabel(std::string label) {
  if (pathListData* d = pathsOf(*this)) d->addLabel = std::move(label);
  return self();
}
NodePtr Node::PathEmptyText(std::string text) {
  if (pathListData* d = pathsOf(*this)) d->emptyText = std::move(text);
  return self();
}
NodePtr Node::PathIcon(icons::Icon icon) {
  if (pathListData* d = pathsOf(*this)) d->icon = std::move(icon);
  return self();
}
NodePtr Node::NoAdd() {
  if (pathListData* d = pathsOf(*this)) d->noAdd = true;
  return self();
}

layout::ElementPtr layoutPathList(Node& n, Ctx& ctx) {
  const std::string id = ctx.autoID("pathlist", n.id);
  pathListData d;
  if (auto* p = std::any_cast<pathListData>(&n.extra)) d = *p;
  const theme::Theme& th = *ctx.Theme();
  std::vector<ViewPtr> rows;
  // With no paths and no text set, the list shows no row at all above the add button.
  if (d.paths.empty() && !d.emptyText.empty()) {
    rows.push_back(Muted(d.emptyText)->Padding(th.Spacing.XS));
  }
  // The removal works on this frame's copy, whatever the node holds later.
  auto paths = std::make_shared<const std::vector<std::string>>(d.paths);
  for (size_t i = 0; i < paths->size(); i++) {
    std::vector<ViewPtr> row;
    if (!d.icon.Empty()) row.push_back(Icon(d.icon, th.Metrics.IconSizeSM, th.ForegroundMuted));
    // The middle is cut so that the file name at the end stays readable; the tooltip has the whole
    // path.
    row.push_back(Text((*paths)[i])->Ellipsis(EllipsisMiddle)->Grow(1)->Tooltip((*paths)[i]));
    // The position in the id keeps the buttons of two equal paths apart.
    NodePtr rm = IconButton(id + "-rm-" + std::to_string(i), icons::Trash2)
                     ->Tooltip("Remove")
                     ->Disabled(n.disabled);
    // Captures the shared list, the index and a copy of the callback but nothing of the node, so a
    // click after this layout call has nothing dangling to reach.
    rm->OnClick([paths, i, f = d.onPaths] {
      if (f) f(without(*paths, i));
    });
    row.push_back(rm);
    rows.push_back(
        Row(std::move(row))->Gap(th.Spacing.S)->Padding(th.Spacing.XS)->Align(layout::Align::Center));
  }
  if (!d.noAdd) {
    NodePtr add = Button(id + "-add", d.addLabel.empty() ? "Add…" : d.addLabel)
                      ->Subtle()
                      ->IconStart(icons::Plus)
                      ->Disabled(n.disabled);
    // The button adds nothing by itself; the caller gets the path and passes a longer list next
    // time.
    add->OnClick([f = d.onAdd] {
      if (f) f();
    });
    rows.push_back(Row(add, Spacer()));
  }
  NodePtr col = Column(std::move(rows))->Gap(th.Spacing.XS);
  // The column is what gets laid out, so sizes and styles set on the outer node have to be carried
  // over to it.
  col->spec = merge(col->spec, n.spec);
  return col->Layout(ctx);
}

NodePtr TagEdit(std::string id, std::vector<std::string> tags) {
  NodePtr n = std::make_shared<Node>(KindTagEdit);
  n->id = std::move(id);
  n->extra = tagData{std::move(tags), nullptr};
  return n;
}

NodePtr Node::OnTags(std::function<void(const std::vector<std::string>&)> f) {
  if (kind == KindTagEdit) {
    if (auto* d = std::any_cast<tagData>(&extra)) d->onTags = std::move(f);
  }
  return self();
}

layout::ElementPtr layoutTagEdit(Node& n, Ctx& ctx) {
  const std::string id = ctx.autoID("tags", n.id);
  tagData d;
  if (auto* p = std::any_cast<tagData>(&n.extra)) d = *p;
  auto st = ctx.Widget<tagState>(id, [] { return std::make_shared<tagState>(); });
  const theme::Theme& th = *ctx.Theme();
  auto tags = std::make_shared<const std::vector<std::string>>(d.tags);
  std::vector<ViewPtr> parts;
  for (size_t i = 0; i < tags->size(); i++) {
    // The tag's text is in the id, so a chip keeps its id when one before it is removed.
    NodePtr chip = Button(id + "-chip-" + (*tags)[i], (*tags)[i] + " ×")->Subtle()->Disabled(n.disabled);
    chip->OnClick([tags, i, f = d.onTags] {
      if (f) f(without(*tags, i));
    });
    parts.push_back(chip);
  }
  // 80 wide, or as wide as the placeholder needs between the field's side paddings: at the
  // window's font a fixed 80 cut its last dot off.
  const std::string placeholder = "Add tag...";
  float width = 80;
  // Without a text engine from the context or the frame, the width stays 80. If the text measured
  // 70.2 and each padding were 10, the 90.2 would be rounded up to 91; a text of 50 would leave
  // 80.
  if (shape::TextEngine* e = ctx.Text() != nullptr ? ctx.Text() : frameText()) {
    const float text = e->MeasureAtWeight(placeholder, 400, th.Typography.Body.Size).Width;
    width = std::max(width, std::ceil(text + 2 * th.Spacing.MNudge));
  }
  NodePtr in = TextField(id + "-in", st->draft)
                   ->Placeholder(placeholder)
                   ->Width(width)
                   ->Disabled(n.disabled);
  // The node is built anew at each layout, so the typed text is put in the state, which the
  // handler keeps alive by sharing it.
  in->OnChange([st](const std::string& v) { st->draft = v; });
  // Spaces around the tag are cut. Blank input is ignored and the draft stays. A tag already in
  // the list, whatever its case, clears the draft without a callback: "Smoke" adds nothing beside
  // "smoke".
  in->OnSubmit([st, tags, f = d.onTags](const std::string& v) {
    const std::string text(base::TrimSpace(v));
    if (text.empty()) return;
    for (const std::string& t : *tags) {
      if (base::unicode::EqualFold(t, text)) {
        st->draft.clear();
        return;
      }
    }
    // The shared list is const and may be held by chip handlers too, so the new tag goes into a
    // copy.
    std::vector<std::string> next = *tags;
    next.push_back(text);
    // Cleared before the callback, so whatever the callback sets off already finds an empty draft;
    // text is its own copy and is not affected.
    st->draft.clear();
    if (f) f(next);
  });
  // The field comes after the chips in the same wrapping row, so it moves to a new line with them
  // when space runs out.
  parts.push_back(in);
  NodePtr row = Row(std::move(parts))
                    ->Gap(th.Spacing.XS)
                    ->Padding(th.Spacing.S)
                    ->Wrap()
                    ->Align(layout::Align::Center);
  row->spec = merge(row->spec, n.spec);
  return row->Layout(ctx);
}

}  // namespace zelk::ui
