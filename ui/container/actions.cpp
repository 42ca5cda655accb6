/*
 * Builds the Before, After and Extract pages anew on each layout, from pointers to a request's
 * records. RequestActionsOpts gathers the pointers and computes the preview text, ActionsPane
 * picks one page by the shared index, and the pane functions lay out widgets for the record's
 * current type. Handlers write straight into the records through those pointers and then call the
 * change callback, so records and editor slots must outlive the views. Script text is the
 * exception: it stays in the editor until FlushPreScript or FlushPostScript copies it back, which
 * has to happen before the record's script is read.
 */
#include "ui/container/actions.hpp"

#include <optional>
#include <utility>

#include "base/printable.hpp"
#include "base/strconv.hpp"
#include "internal/domain/request_name.hpp"
#include "internal/jsonpath/decode.hpp"
#include "internal/sender/service.hpp"
#include "ui/container/code_editors.hpp"
#include "ui/container/title_row.hpp"
#include "ui/container/variables_table.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/spec.hpp"
#include "zelk/ui/core/token.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/navbar.hpp"
#include "zelk/ui/widgets/paragraph.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/ui/widgets/text_field.hpp"

namespace tavlen::ui::container {

namespace zui = zelk::ui;

// Body stands first in this list and in the gRPC one, and indexOf falls back to index 0, so a
// source missing from the list is displayed as Body.
const std::vector<zui::SelectOption> HTTPPostFromOptions = {
    {"Body", std::string(domain::kPostRequestSetFromResponseBody)},
    {"Header", std::string(domain::kPostRequestSetFromResponseHeader)},
    {"Cookie", std::string(domain::kPostRequestSetFromResponseCookie)},
};
const std::vector<zui::SelectOption> GRPCPostFromOptions = {
    {"Body", std::string(domain::kPostRequestSetFromResponseBody)},
    {"Metadata", std::string(domain::kPostRequestSetFromResponseMetaData)},
    {"Trailers", std::string(domain::kPostRequestSetFromResponseTrailers)},
};

namespace {

// A non-null view for a missing record, so that ActionsPane can place it like any other page.
zui::NodePtr emptyColumn() { return zui::Column(std::vector<zui::ViewPtr>{}); }

// Returns 0, not -1, for a value that is not listed, so the result can go straight to Selected.
// With a stored type of "python" and no Python option, the select shows "None" while the record
// keeps "python".
int64_t indexOf(const std::vector<zui::SelectOption>& opts, const std::string& value) {
  for (size_t i = 0; i < opts.size(); ++i) {
    if (opts[i].Value == value) return static_cast<int64_t>(i);
  }
  return 0;
}

// A select over the options storing the chosen value into *slot.
zui::NodePtr valueSelect(const std::string& id, const std::vector<zui::SelectOption>& opts,
                         std::string* slot, float width, const std::function<void()>& onChange) {
  // The handler outlives this call, so it takes a copy of the options and the raw slot pointer;
  // the string behind slot must live as long as the view. Nothing is written to it until the user
  // picks an item.
  return zui::Select(id, opts)
      ->Selected(indexOf(opts, *slot))
      ->Width(width)
      ->OnSelectItem([opts, slot, onChange](int64_t i, const std::string&) {
        if (i < 0 || i >= static_cast<int64_t>(opts.size())) return;
        *slot = opts[static_cast<size_t>(i)].Value;
        // Runs after the store, so the callback already sees the new value; PostRequestPane relies
        // on this order.
        if (onChange) onChange();
      });
}

// Creates the editor on first use and keeps it in the caller's slot, so later layouts reuse it
// with the text typed so far. The script argument counts only at creation: a later change to the
// record's script does not reach an existing editor. Returns null without a slot or an editor, and
// the panes then leave the child out.
zui::ViewPtr scriptEditor(zui::EditorPtr* slot, std::string_view phase, const std::string& paneID,
                          const std::string& script, const Deps& deps) {
  if (slot == nullptr) return nullptr;
  if (!*slot) *slot = NewScriptEditor(phase, paneID, script, deps);
  if (!*slot) return nullptr;
  return zui::ViewOf(*slot)->Grow(1);
}

}  // namespace

zui::ViewPtr ActionsPane(const zelk::theme::Theme& th, const ActionsOpts& o) {
  if (o.Selected == nullptr) return emptyColumn();
  std::vector<zui::NavItem> items = {{"before", "Before", {}}, {"after", "After", {}}};
  // Extract comes last, so leaving it out does not shift the indexes of Before and After.
  if (o.Vars) items.push_back({"extract", "Extract", {}});
  // Corrects the caller's own index. Without a variables table there are two items, so a
  // remembered 2 becomes 0; this also guarantees that the Extract branch below has a table to
  // dereference.
  if (*o.Selected < 0 || *o.Selected >= static_cast<int64_t>(items.size())) *o.Selected = 0;
  zui::ViewPtr page;
  if (*o.Selected == 1) {
    page = PostRequestPane(th, o.Post, o.PostScript, o.Preview, o.MarkDirty, o.Deps, o.PostOpts);
  } else if (*o.Selected == 2) {
    zui::TablePtr table = o.Vars;
    const int64_t status = o.DefaultVarStatus;
    auto markDirty = o.MarkDirty;
    // The click handler holds its own copies, the table pointer among them, because o may be gone
    // by the time of a click.
    auto add = zui::Button("actions-var-add-" + o.ID, "Add")->OnClick([table, status, markDirty] {
      AddVariableRow(*table, status, markDirty);
    });
    page = zui::Column(zui::Row(add)->PaddingXY(0, th.Spacing.XS), zui::ViewOf(table)->Grow(1))
               ->Grow(1);
  } else {
    page = PreRequestPane(th, o.Pre, o.PreScript, o.MarkDirty, o.Deps, o.PreOpts);
  }
  // The handler stores only the index; the page for it is built on the next layout. Changing the
  // page does not call MarkDirty.
  int64_t* selected = o.Selected;
  auto nav = zui::Nav("actions-nav-" + o.ID, zui::NavHorizontal, zui::NavIconLabel, items)
                 ->Selected(*o.Selected)
                 ->Radius(th.Radius.Large)
                 ->OnSelectItem([selected](int64_t i, const std::string&) { *selected = i; });
  auto body = zui::Column(page)->PaddingXY(0, th.Spacing.S)->Gap(th.Spacing.S)->Grow(1);
  return zui::Column(nav, body)->Grow(1);
}

ActionsOpts RequestActionsOpts(const std::string& id, int64_t* selected, const Deps& deps,
                               domain::PreRequest* pre, domain::PostRequest* post,
                               zui::EditorPtr* preScript, zui::EditorPtr* postScript,
                               const std::vector<zui::SelectOption>& fromOptions,
                               const egress::Response* lastResp, std::function<void()> markDirty,
                               zui::TablePtr vars, int64_t defaultVarStatus) {
  // Records, editor slots and index are kept as pointers, so they must stay valid while views
  // built from these options are in use. lastResp is different: it is read here for the preview
  // and not kept.
  ActionsOpts o;
  o.ID = id;
  o.Selected = selected;
  o.Deps = deps;
  o.Pre = pre;
  o.Post = post;
  // The suffixes give the two panes of one request separate widget ids: "r1" becomes "r1-pre" and
  // "r1-post".
  o.PreOpts = PrePostOpts{.ID = id + "-pre", .AllowPython = true, .AllowSetEnv = false};
  o.PostOpts = PrePostOpts{.ID = id + "-post",
                           .AllowPython = true,
                           .AllowSetEnv = true,
                           .FromOptions = fromOptions,
                           .DefaultFrom = std::string(domain::kPostRequestSetFromResponseBody),
                           // Also for gRPC, where the send takes 200 for the OK code.
                           .DefaultStatus = 200};
  o.PreScript = preScript;
  o.PostScript = postScript;
  if (post != nullptr) o.Preview = PreviewPostSet(post->PostRequestSet, lastResp);
  o.Vars = std::move(vars);
  o.DefaultVarStatus = defaultVarStatus;
  o.MarkDirty = std::move(markDirty);
  return o;
}

zui::ViewPtr PreRequestPane(const zelk::theme::Theme& th, domain::PreRequest* pre,
                            zui::EditorPtr* script, std::function<void()> onChange,
                            const Deps& deps, const PrePostOpts& opts) {
  if (pre == nullptr) return emptyColumn();
  std::vector<zui::SelectOption> options = {
      {"None", std::string(domain::kPreRequestNone)},
      {"Trigger request", std::string(domain::kPreRequestTriggerRequest)}};
  if (opts.AllowPython) options.push_back({"Python", std::string(domain::kPreRequestPython)});
  // Filled in during layout without onChange, so merely showing a new record does not mark it as
  // edited.
  if (pre->Type.empty()) pre->Type = std::string(domain::kPreRequestNone);
  std::vector<zui::ViewPtr> kids{
      valueSelect("pre-type-" + opts.ID, options, &pre->Type, 200, onChange)};
  // Branches on the stored type and not on the options: a stored Python step still shows its
  // editor when AllowPython is false.
  if (pre->Type == domain::kPreRequestPython) {
    if (auto ed = scriptEditor(script, "pre", opts.ID, pre->Script, deps)) kids.push_back(ed);
  } else if (pre->Type == domain::kPreRequestTriggerRequest) {
    // Makes an empty record as soon as the type is shown, before any request is picked; its empty
    // RequestID selects "None".
    if (!pre->TriggerRequest) pre->TriggerRequest = std::make_shared<domain::TriggerRequest>();
    kids.push_back(TriggerRequestPicker(th, opts.ID, &pre->TriggerRequest, onChange, deps));
  }
  return zui::Column(std::move(kids))->Gap(th.Spacing.S)->Grow(1);
}

zui::ViewPtr PostRequestPane(const zelk::theme::Theme& th, domain::PostRequest* post,
                             zui::EditorPtr* script, const std::string& preview,
                             std::function<void()> onChange, const Deps& deps,
                             const PrePostOpts& opts) {
  if (post == nullptr) return emptyColumn();
  std::vector<zui::SelectOption> options = {{"None", std::string(domain::kPostRequestNone)}};
  if (opts.AllowSetEnv)
    options.push_back({"Set environment", std::string(domain::kPostRequestSetEnv)});
  if (opts.AllowPython) options.push_back({"Python", std::string(domain::kPostRequestPython)});
  if (post->Type.empty()) post->Type = std::string(domain::kPostRequestNone);
  // Choosing the set-environment step fills in the default status: a step without one never
  // runs.
  const int64_t defaultStatus = opts.DefaultStatus;
  // Runs after valueSelect has stored the type, hence the test of post->Type. A stored status of
  // 201 is left alone, 0 or less becomes the default, and a default of 0 turns this off.
  auto chosen = [post, defaultStatus, onChange] {
    if (post->Type == domain::kPostRequestSetEnv && post->PostRequestSet.StatusCode <= 0 &&
        defaultStatus > 0) {
      post->PostRequestSet.StatusCode = defaultStatus;
    }
    if (onChange) onChange();
  };
  std::vector<zui::ViewPtr> kids{
      valueSelect("post-type-" + opts.ID, options, &post->Type, 200, chosen)};
  if (post->Type == domain::kPostRequestPython) {
    if (auto ed = scriptEditor(script, "post", opts.ID, post->Script, deps)) kids.push_back(ed);
  } else if (post->Type == domain::kPostRequestSetEnv) {
    // The form gets onChange and not chosen, so a status the user clears in its field is not
    // filled in again.
    kids.push_back(SetEnvForm(th, opts.ID, &post->PostRequestSet, opts.FromOptions,
                              opts.DefaultFrom, onChange));
    if (std::string why = PostSetProblem(post->PostRequestSet); !why.empty()) {
      kids.push_back(zui::Paragraph("This step will not run: " + why)
                         ->Style(zui::Spec{}.TextColor(zui::TokenWarning)));
    }
    if (!preview.empty()) kids.push_back(zui::Muted("Preview: " + preview));
  }
  return zui::Column(std::move(kids))->Gap(th.Spacing.S)->Grow(1);
}

// A request "r1" in collection "c1" gets the value "r1|c1", a standalone one "r1|". The bar stays
// even with no collection, so the value equals what TriggerRequestPicker composes from the stored
// ids. Only labels go through Printable; the ids must stay exact to match.
std::vector<zui::SelectOption> triggerOptions(const Deps& deps) {
  std::vector<zui::SelectOption> opts = {{"None", ""}};
  // Without a catalog the picker can still be built, with "None" as its single choice.
  if (deps.Catalog == nullptr) return opts;
  for (const auto& col : deps.Catalog->AllCollections()) {
    if (!col) continue;
    for (const auto& req : col->Spec.Requests) {
      opts.push_back(
          {base::Printable(col->MetaData.Name + " / " + domain::RequestDisplayName(&req)),
           req.MetaData.ID + "|" + col->MetaData.ID});
    }
  }
  for (const auto& req : deps.Catalog->StandaloneRequests()) {
    if (!req) continue;
    opts.push_back(
        {base::Printable(domain::RequestDisplayName(req.get())), req->MetaData.ID + "|"});
  }
  return opts;
}

zui::ViewPtr TriggerRequestPicker(const zelk::theme::Theme&, const std::string& id,
                                  std::shared_ptr<const domain::TriggerRequest>* trigger,
                                  std::function<void()> onChange, const Deps& deps) {
  if (trigger == nullptr) return emptyColumn();
  auto opts = triggerOptions(deps);
  std::string current;
  // Stays empty without a request id, which matches the empty value of "None". Ids that match no
  // option also show "None" through indexOf's fallback, yet the record keeps them until the user
  // picks something.
  if (*trigger && !(*trigger)->RequestID.empty()) {
    current = (*trigger)->RequestID + "|" + (*trigger)->CollectionID;
  }
  return zui::Select("trigger-" + id, opts)
      ->Selected(indexOf(opts, current))
      ->Width(320)
      ->OnSelectItem([opts, trigger, onChange](int64_t i, const std::string&) {
        if (i < 0 || i >= static_cast<int64_t>(opts.size())) return;
        const std::string& value = opts[static_cast<size_t>(i)].Value;
        // The part is shared with copies of the record: a new one replaces it.
        auto next = std::make_shared<domain::TriggerRequest>();
        // Splits at the first bar: "r1|c1" gives "r1" and "c1", "r1|" gives an empty collection
        // id. The empty value of "None" has no bar and clears both ids.
        if (const size_t bar = value.find('|'); bar != std::string::npos) {
          next->RequestID = value.substr(0, bar);
          next->CollectionID = value.substr(bar + 1);
        } else {
          next->RequestID = value;
        }
        *trigger = std::move(next);
        if (onChange) onChange();
      });
}

zui::ViewPtr SetEnvForm(const zelk::theme::Theme& th, const std::string& id,
                        domain::PostRequestSet* set,
                        const std::vector<zui::SelectOption>& fromOptions,
                        const std::string& defaultFrom, std::function<void()> onChange) {
  if (set == nullptr) return emptyColumn();
  if (set->From.empty() && !defaultFrom.empty()) set->From = defaultFrom;
  // Zero and negative statuses show as an empty field, so the placeholder is seen instead of "0".
  const std::string status = set->StatusCode > 0 ? std::to_string(set->StatusCode) : "";
  const bool body = set->From.empty() || set->From == domain::kPostRequestSetFromResponseBody;
  auto text = [&](const std::string& wid, const std::string& value, const std::string& ph,
                  std::function<void(const std::string&)> store) {
    return zui::TextField(wid, value)
        ->Placeholder(ph)
        ->OnChange([store = std::move(store), onChange](const std::string& v) {
          // Stores before reporting, so onChange sees the edited record.
          store(v);
          if (onChange) onChange();
        });
  };
  return zui::Column(text("set-target-" + id, set->Target, "Env key",
                          [set](const std::string& v) { set->Target = v; }),
                     text("set-status-" + id, status, "Status code (e.g. 200)",
                          [set](const std::string& v) {
                            // Text that does not parse, such as "201x" or an empty field, becomes
                            // 0, which PostSetProblem reports as a missing status.
                            auto n = base::ParseInt(v);
                            set->StatusCode = n ? *n : 0;
                          }),
                     valueSelect("set-from-" + id, fromOptions, &set->From, 180, onChange),
                     LivePlaceholder(text("set-path-" + id, set->FromKey,
                                          body ? "JSON Path" : "Header / Key",
                                          [set](const std::string& v) { set->FromKey = v; })))
      ->Gap(th.Spacing.S);
}

// The order decides which gap is named first: target, then status, then source. The last message
// is what remains when IsValid refuses a set whose target and status are both filled, for instance
// one with an unknown source.
std::string PostSetProblem(const domain::PostRequestSet& set) {
  if (set.IsValid()) return "";
  if (set.Target.empty()) return "enter the environment key to set.";
  if (set.StatusCode <= 0) return "enter the status code the response must have, such as 200.";
  return "choose where the value comes from.";
}

std::string PreviewPostSet(domain::PostRequestSet set, const egress::Response* resp) {
  if (resp == nullptr || !set.IsValid()) return "";
  // A non-empty Status text is taken as the mark of a gRPC response.
  const std::string_view type =
      resp->Status.empty() ? domain::kRequestTypeHTTP : domain::kRequestTypeGRPC;
  // The send's own status rule, so the preview shows what the step would set.
  if (!sender::StatusMatches(set.StatusCode, *resp, type)) return "";
  const std::string& from = set.From;
  if (from == domain::kPostRequestSetFromResponseBody) {
    // Starts empty for each call, so no parsed document is carried over from an earlier response.
    std::optional<base::Result<jsonpath::Document>> doc;
    return bodyPreview(*resp, set.FromKey, &doc);
  }
  if (from == domain::kPostRequestSetFromResponseCookie) {
    // The first cookie with exactly this name wins; later duplicates are ignored.
    for (const auto& c : resp->Cookies) {
      if (c.Name == set.FromKey) return c.Value;
    }
    return "";
  }
  if (from == domain::kPostRequestSetFromResponseHeader) {
    auto it = resp->ResponseHeaders.find(set.FromKey);
    return it != resp->ResponseHeaders.end() ? it->second : "";
  }
  // Any other source gets an empty list, so the loop finds nothing. As one branch is a temporary,
  // the whole expression yields one, and the const reference keeps it alive until the function
  // returns.
  const auto& rows = from == domain::kPostRequestSetFromResponseMetaData ? resp->ResponseMetadata
                     : from == domain::kPostRequestSetFromResponseTrailers
                         ? resp->Trailers
                         : std::vector<domain::KeyValue>{};
  for (const auto& r : rows) {
    if (r.Key == set.FromKey) return r.Value;
  }
  return "";
}

// The type check protects the stored script: after a switch from Python to "None" the editor still
// exists, and copying its text would replace the saved script with edits the user turned away
// from.
void FlushPreScript(domain::PreRequest* pre, const zui::EditorPtr& ed) {
  if (pre == nullptr || !ed || pre->Type != domain::kPreRequestPython) return;
  pre->Script = std::string(ed->Bytes());
}

void FlushPostScript(domain::PostRequest* post, const zui::EditorPtr& ed) {
  if (post == nullptr || !ed || post->Type != domain::kPostRequestPython) return;
  post->Script = std::string(ed->Bytes());
}

}  // namespace tavlen::ui::container
