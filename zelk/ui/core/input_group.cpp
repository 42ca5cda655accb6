#include "zelk/ui/core/input_group.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "zelk/render/draw_list.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/focus.hpp"

namespace zelk::ui {

render::Corners corners(const joined& j, float radius) {
  const float start = j.first ? radius : 0;
  const float end = j.last ? radius : 0;
  return render::Corners{start, end, end, start};
}

void paintJoinedFill(render::DrawList& dl, const joined& j, float x, float y, float w, float h,
                     render::Color colour, float radius) {
  if (!(colour.A > 0)) return;
  dl.AddRoundedRectCorners(x, y, w, h, corners(j, radius), colour);
}

NodePtr InputGroup(std::string id, std::vector<ViewPtr> children) {
  auto n = std::make_shared<Node>(KindInputGroup);
  n->id = std::move(id);
  n->children = std::move(children);
  return n;
}

layout::ElementPtr layoutInputGroup(Node& n, Ctx& ctx) {
  const float h = ctx.controlHeight();
  FocusScope* focus = ctx.Focus();
  const size_t before = focus != nullptr ? focus->Items().size() : 0;
  const joined saved = ctx.env().joined;
  std::vector<layout::ElementPtr> members;
  const size_t count = n.children.size();
  for (size_t i = 0; i < count; i++) {
    const ViewPtr& v = n.children[i];
    if (!v) continue;
    // First and last follow the places in the list, also when a neighbour gives nothing.
    ctx.env().joined = joined{true, i == 0, i + 1 == count};
    if (layout::ElementPtr e = v->Layout(ctx)) members.push_back(std::move(e));
  }
  ctx.env().joined = saved;
  std::vector<FocusablePtr> mine;
  if (focus != nullptr && focus->Items().size() > before) {
    mine.assign(focus->Items().begin() + static_cast<std::ptrdiff_t>(before), focus->Items().end());
  }

  layout::Style os = layout::Box();
  os.Pos = layout::Position::Absolute;
  os.Left = os.Top = os.Right = os.Bottom = 0;
  layout::ElementPtr outline = layout::New(std::move(os));
  std::vector<layout::Element*> raw;
  raw.reserve(members.size());
  for (const layout::ElementPtr& m : members) raw.push_back(m.get());

  // No narrower than its members can be: a row too short for the group makes room outside it
  // (a button's shortcut hint goes) rather than laying members over the controls beside it.
  float least = 0;
  for (const layout::ElementPtr& m : members) {
    const layout::Style& ms = m->Style;
    // A member that shrinks counts at its minimum, one that does not at its width.
    const float fixed = std::isnan(ms.Width) || ms.Shrink > 0 ? 0 : ms.Width;
    const float min = std::isnan(ms.MinWidth) ? 0 : ms.MinWidth;
    least += std::max(fixed, min) + ms.Margin.Left + ms.Margin.Right;
  }
  std::vector<layout::ElementPtr> kids = members;
  kids.push_back(outline);
  layout::ElementPtr group = layout::New(applyLayoutSpec(layout::Box()
                                                             .Direction(layout::FlexDirection::Row)
                                                             .AlignItems(layout::Align::Stretch)
                                                             .H(h)
                                                             .Min(least, h)
                                                             .FlexShrink(1),
                                                         n.spec),
                                         std::move(kids));
  const theme::Theme* th = ctx.Theme();
  // The group owns the outline and the members, so plain pointers to them stay valid while the
  // outline paints.
  outline->Paint = [g = group.get(), raw = std::move(raw), mine = std::move(mine), th](
                       render::DrawList& dl, shape::TextEngine*) {
    const render::Rect& f = g->Frame;
    const float thin = th->Stroke.Thin;
    for (size_t i = 1; i < raw.size(); i++) dl.AddRect(raw[i]->Frame.X, f.Y, thin, f.H, th->Border);
    const bool focused =
        std::any_of(mine.begin(), mine.end(), [](const FocusablePtr& p) { return p->Focused(); });
    const float w = focused ? std::max(thin, th->Stroke.Thick) : thin;
    const float r = th->Radius.Medium;
    dl.AddRoundedRectStroke(f.X, f.Y, f.W, f.H, render::Corners{r, r, r, r},
                            render::BorderEdges{w, w, w, w}, focused ? th->FocusRing : th->Border,
                            render::BorderStyle::Solid);
  };
  return group;
}

}  // namespace zelk::ui
