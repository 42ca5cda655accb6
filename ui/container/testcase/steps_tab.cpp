/*
 * Builds the steps tab and carries out the edits made there on the setup, steps and teardown
 * lists. The list edits work on the list of the section currently shown, and a change ends in
 * markDirty. For drawing, stepsTab takes one set of request choices from frameChoices and hands it
 * to every card; it is rebuilt only when the catalog or its generation changes. selectedRequest
 * and chooseRequest then use those choices to find a step's request and to store a new one. Step
 * ids are kept apart across all sections.
 */
#include "base/format.hpp"
#include "base/printable.hpp"
#include "internal/domain/request_name.hpp"
#include "internal/testrun/overrides.hpp"
#include "ui/container/testcase/editor.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/spec.hpp"
#include "zelk/ui/core/token.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/paragraph.hpp"
#include "zelk/ui/widgets/segmented.hpp"
#include "zelk/ui/widgets/tabs.hpp"

namespace tavlen::testcase {

namespace zui = zelk::ui;

namespace {

// label is what the user reads, value is the key into sections; title and detail fill the view of
// an empty list.
struct sectionTexts {
  const char* label;
  const char* value;
  const char* title;
  const char* detail;
};

// The order is the order of the segments, and stepsTab falls back to index 1 for its empty texts,
// so Steps must stay second.
const sectionTexts kSections[] = {
    {"Setup", "setup", "No setup steps",
     "Setup runs first, for logging in or creating data. If it fails, the steps are skipped."},
    {"Steps", "steps", "No steps yet",
     "Add a step to send one of your requests and check its response."},
    {"Teardown", "teardown", "No teardown steps",
     "Teardown always runs last, even after a failure, to clean up."},
};

}  // namespace

// An empty title leaves the heading out. The spacers above and below keep the texts in the middle
// of the space.
zui::ViewPtr emptyView(const zelk::theme::Theme& theme, const std::string& title,
                       const std::string& detail) {
  const auto& sp = theme.Spacing;
  std::vector<zui::ViewPtr> inner;
  if (!title.empty()) {
    inner.push_back(zui::Paragraph(title)->TextAlign(zelk::layout::Align::Center)->Weight(600));
  }
  inner.push_back(zui::Paragraph(detail)
                      ->TextAlign(zelk::layout::Align::Center)
                      ->Style(zui::Spec{}.TextColor(zui::TokenForegroundMuted)));
  return zui::Column(zui::Spacer(), zui::Column(std::move(inner))->Gap(sp.S), zui::Spacer())
      ->Padding(sp.XL)
      ->Grow(1);
}

// Collects ids from all sections, so a setup step and a teardown step cannot be given the same new
// id. Equal ids fall together in the set, so it cannot tell how many steps share one.
std::set<std::string> Container::stepIDs() const {
  std::set<std::string> ids;
  for (const auto& [name, list] : sections) {
    for (const auto& m : list) ids.insert(m->id);
  }
  return ids;
}

// The new id is step, or step-2 and so on when taken, a form chooseRequest may later replace with
// one made from the request's name. The callback holds this, so the container must outlive any
// edit the model reports.
void Container::addStep() {
  domain::TestStep s;
  s.ID = uniqueStepID("step", stepIDs());
  auto m = loadStep([this] { markDirty(); }, s);
  m->open = true;
  steps(section).push_back(std::move(m));
  markDirty();
}

void Container::moveStep(size_t index, int delta) {
  auto& list = steps(section);
  // Signed, so moving the first step up gives -1 and is refused instead of wrapping to a huge
  // index.
  int64_t to = static_cast<int64_t>(index) + delta;
  if (index >= list.size() || to < 0 || to >= static_cast<int64_t>(list.size())) return;
  std::swap(list[index], list[static_cast<size_t>(to)]);
  markDirty();
}

void Container::removeStep(size_t index) {
  auto& list = steps(section);
  if (index >= list.size()) return;
  // Closed explicitly because erasing only drops this list's pointer; another holder could keep
  // the model alive.
  list[index]->close();
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  markDirty();
}

// Copies through dump and loadStep, so the copy shares no tables or editor with its source. A text
// dump cannot read arrives empty in the copy, and the problems are not shown. The id grows from
// the source's: login becomes login-2.
void Container::duplicateStep(size_t index) {
  auto& list = steps(section);
  if (index >= list.size()) return;
  std::vector<testrun::Problem> dropped;
  domain::TestStep copy = list[index]->dump("", dropped);
  copy.ID = uniqueStepID(list[index]->id, stepIDs());
  auto m = loadStep([this] { markDirty(); }, copy);
  m->open = true;
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::move(m));
  markDirty();
}

// Index 0 is the entry for no request, with an empty value, so the first request has index 1.
// Without a catalog that entry is the only one.
requestChoices Container::requestOptions() const {
  requestChoices out;
  ++const_cast<Container*>(this)->choicesBuilt;
  std::vector<zui::SelectOption> options{{"Choose a request\u2026", ""}};
  if (deps.Catalog == nullptr) {
    out.options = std::move(options);
    return out;
  }
  out.catalog = true;
  auto add = [&out, &options](const domain::Request& r, const std::string& collection) {
    const std::string name = domain::RequestDisplayName(&r);
    options.push_back(
        {base::Printable(collection.empty() ? name : collection + " / " + name), r.ID()});
    // If an id turns up twice, the later request replaces the earlier in lookup, but the index
    // stays on the first option. byRef collects every id under a reference, so selectedRequest can
    // see when a name is ambiguous.
    auto [it, fresh] = out.lookup.try_emplace(r.ID());
    size_t index = fresh ? options.size() - 1 : it->second.index;
    it->second = {&r, collection, index};
    out.byRef[collection.empty() ? r.GetName() : collection + "/" + r.GetName()].push_back(r.ID());
  };
  // lookup holds bare pointers to requests, so the owners are kept in the result and live as long
  // as it does.
  out.keepCollections = deps.Catalog->AllCollections();
  for (const auto& c : out.keepCollections) {
    for (const auto& r : c->Spec.Requests) add(r, c->MetaData.Name);
  }
  out.keepRequests = deps.Catalog->StandaloneRequests();
  for (const auto& r : out.keepRequests) add(*r, "");
  out.options = std::move(options);
  return out;
}

// Returns the kept choices while catalog and generation are unchanged. No catalog counts as
// generation 0 and can be kept too; a catalog that gives no generation leads to a new build on
// each call.
choicesPtr Container::frameChoices() {
  // Read before the lists: a change in between only costs one more build.
  std::optional<uint64_t> generation =
      deps.Catalog == nullptr ? std::optional<uint64_t>(0) : deps.Catalog->Generation();
  if (keptChoices && generation && keptFrom == deps.Catalog && keptGeneration == generation) {
    return keptChoices;
  }
  keptChoices = std::make_shared<const requestChoices>(requestOptions());
  keptFrom = deps.Catalog;
  keptGeneration = generation;
  return keptChoices;
}

// The index belongs to the returned list. A step without a request gets index 0 of the shared
// list.
std::pair<zui::SelectOptions, int64_t> Container::selectedRequest(
    const stepModel& step, const requestChoices& choices) const {
  const auto& ref = step.request;
  if (ref.ID.empty() && ref.Ref.empty()) return {choices.options, 0};
  // The runner's resolution over the same requests: by id, else by a reference naming one.
  if (choices.catalog) {
    auto byID = ref.ID.empty() ? choices.lookup.end() : choices.lookup.find(ref.ID);
    // The reference is tried when the id is empty or no longer found, and accepted only if it
    // names exactly one request. An unknown id without a reference stays missing.
    if (byID == choices.lookup.end() && (ref.ID.empty() || !ref.Ref.empty())) {
      auto it = choices.byRef.find(ref.Ref);
      if (it != choices.byRef.end() && it->second.size() == 1) {
        byID = choices.lookup.find(it->second.front());
      }
    }
    if (byID != choices.lookup.end()) {
      return {choices.options, static_cast<int64_t>(byID->second.index)};
    }
  }
  // Only a card naming a missing request gets a list of its own.
  std::vector<zui::SelectOption> options = choices.options.list();
  // The extra entry goes last, so the indexes kept in lookup still fit the copied list.
  options.push_back({"Missing: " + (ref.Ref.empty() ? ref.ID : ref.Ref), "missing"});
  int64_t last = static_cast<int64_t>(options.size()) - 1;
  return {std::move(options), last};
}

void Container::chooseRequest(stepModel& step, const requestChoices& choices,
                              const std::string& value) {
  auto it = choices.lookup.find(value);
  // An entry with no request behind it leaves the step as it was.
  if (it == choices.lookup.end()) return;
  const domain::Request& r = *it->second.req;
  step.request.ID = r.ID();
  step.request.Ref = it->second.collection.empty() ? r.GetName()
                                                   : it->second.collection + "/" + r.GetName();
  if (isGenericStepID(step.id)) {
    std::set<std::string> used = stepIDs();
    // The step's own id is free for it; another step's equal id is not.
    size_t own = 0;
    // Counts over the lists because the set from stepIDs hides repeats. If two steps are called
    // step-2, own is 2 and the id stays taken; if only this one is, it is released before the new
    // id is chosen.
    for (const auto& [name, list] : sections) {
      for (const auto& m : list) own += m->id == step.id ? 1 : 0;
    }
    if (own <= 1) used.erase(step.id);
    step.id = uniqueStepID(r.GetName(), used);
  }
  markDirty();
}

zui::ViewPtr Container::stepsTab(zui::Ctx& ctx, const zelk::theme::Theme& theme) {
  const auto& sp = theme.Spacing;
  std::vector<zui::SegmentItem> items;
  int64_t selectedIndex = 0;
  for (size_t i = 0; i < std::size(kSections); ++i) {
    const auto& s = kSections[i];
    // A section without a list counts as empty and shows no number.
    auto it = sections.find(s.value);
    size_t n = it == sections.end() ? 0 : it->second.size();
    std::string label = s.label;
    if (n > 0) label += base::Sprintf(" (%d)", n);
    items.push_back({.Label = label, .Value = s.value});
    if (section == s.value) selectedIndex = static_cast<int64_t>(i);
  }
  auto header = zui::Row(zui::Segmented("tc-section-" + ID(), std::move(items))
                             ->Selected(selectedIndex)
                             ->OnSelectItem([this](int64_t, const std::string& value) {
                               section = value;
                             }),
                         zui::Spacer(),
                         zui::Button("tc-add-step-" + ID(), "Add step")
                             ->IconStart(zelk::icons::Plus)
                             ->OnClick([this] { addStep(); }))
                    ->Gap(sp.S)
                    ->Align(zelk::layout::Align::Center)
                    ->PaddingLeft(sp.M)
                    ->PaddingRight(sp.M)
                    ->PaddingTop(sp.S)
                    ->PaddingBottom(sp.S);
  const auto& list = steps(section);
  zui::ViewPtr body;
  if (list.empty()) {
    const sectionTexts* texts = &kSections[1];
    for (const auto& s : kSections) {
      if (section == s.value) texts = &s;
    }
    body = emptyView(theme, texts->title, texts->detail);
  } else {
    // Fetched once for all cards, so they agree on the options and their indexes.
    auto choices = frameChoices();
    std::vector<zui::ViewPtr> cards;
    for (size_t i = 0; i < list.size(); ++i) {
      cards.push_back(stepCard(ctx, theme, i, list[i], choices));
    }
    // The section is part of the id, which keeps the scroll views of the sections distinct.
    body = zui::Scroll("tc-steps-" + ID() + "-" + section,
                       zui::Column(std::move(cards))
                           ->Gap(sp.S)
                           ->PaddingLeft(sp.M)
                           ->PaddingRight(sp.M)
                           ->PaddingTop(sp.S)
                           ->PaddingBottom(sp.S))
               ->Grow(1);
  }
  return zui::Column(header, body)->Grow(1);
}

}  // namespace tavlen::testcase
