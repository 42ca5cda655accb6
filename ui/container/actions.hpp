#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/domain/post_request.hpp"
#include "internal/domain/pre_request.hpp"
#include "internal/egress/response.hpp"
#include "ui/container/container.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/ui/table/table.hpp"
#include "zelk/ui/widgets/select.hpp"

namespace zelk::theme {
struct Theme;
}

// The Actions tab of the request editors: the step before a send, the step after its response
// and the response-extraction rules. Rebuilt every frame; the state lives in the editor and in the
// request's records. UI thread only.
namespace tavlen::ui::container {

// The sources of a set-environment step, by protocol.
extern const std::vector<zelk::ui::SelectOption> HTTPPostFromOptions;
extern const std::vector<zelk::ui::SelectOption> GRPCPostFromOptions;

// What a caller tells one pane.
struct PrePostOpts {
  std::string ID;  // the document id and "-pre" or "-post"
  bool AllowPython = false;
  bool AllowSetEnv = false;  // post pane only
  std::vector<zelk::ui::SelectOption> FromOptions;
  std::string DefaultFrom;
  // The status a set-environment step gets when it is chosen without one; 0: none.
  int64_t DefaultStatus = 0;
};

// What an editor passes to the Actions tab each frame.
struct ActionsOpts {
  std::string ID;
  int64_t* Selected = nullptr;  // 0 Before, 1 After, 2 Extract
  container::Deps Deps;
  domain::PreRequest* Pre = nullptr;
  domain::PostRequest* Post = nullptr;
  PrePostOpts PreOpts;
  PrePostOpts PostOpts;
  zelk::ui::EditorPtr* PreScript = nullptr;
  zelk::ui::EditorPtr* PostScript = nullptr;
  std::string Preview;
  zelk::ui::TablePtr Vars;  // none hides the Extract page
  int64_t DefaultVarStatus = 0;
  std::function<void()> MarkDirty;
};

zelk::ui::ViewPtr ActionsPane(const zelk::theme::Theme& th, const ActionsOpts& o);
// The Actions tab of a request editor: Python before and after the send, the after step able to
// set the environment from fromOptions (the body by default), previewed on lastResp (none: no
// preview). No vars hides the Extract page.
ActionsOpts RequestActionsOpts(const std::string& id, int64_t* selected, const Deps& deps,
                               domain::PreRequest* pre, domain::PostRequest* post,
                               zelk::ui::EditorPtr* preScript, zelk::ui::EditorPtr* postScript,
                               const std::vector<zelk::ui::SelectOption>& fromOptions,
                               const egress::Response* lastResp, std::function<void()> markDirty,
                               zelk::ui::TablePtr vars = nullptr, int64_t defaultVarStatus = 0);
zelk::ui::ViewPtr PreRequestPane(const zelk::theme::Theme& th, domain::PreRequest* pre,
                                 zelk::ui::EditorPtr* script, std::function<void()> onChange,
                                 const Deps& deps, const PrePostOpts& opts);
zelk::ui::ViewPtr PostRequestPane(const zelk::theme::Theme& th, domain::PostRequest* post,
                                  zelk::ui::EditorPtr* script, const std::string& preview,
                                  std::function<void()> onChange, const Deps& deps,
                                  const PrePostOpts& opts);
// The request sent first: every request of the workspace, valued "requestID|collectionID".
zelk::ui::ViewPtr TriggerRequestPicker(const zelk::theme::Theme& th, const std::string& id,
                                       std::shared_ptr<const domain::TriggerRequest>* trigger,
                                       std::function<void()> onChange, const Deps& deps);
// The picker's options: "None" (empty value), then collection requests, then standalone ones.
std::vector<zelk::ui::SelectOption> triggerOptions(const Deps& deps);
zelk::ui::ViewPtr SetEnvForm(const zelk::theme::Theme& th, const std::string& id,
                             domain::PostRequestSet* set,
                             const std::vector<zelk::ui::SelectOption>& fromOptions,
                             const std::string& defaultFrom, std::function<void()> onChange);
// Why a set-environment step cannot run, as the pane tells the user; empty when it can.
std::string PostSetProblem(const domain::PostRequestSet& set);
// What the set-environment step would set from the response; empty when it would set nothing.
std::string PreviewPostSet(domain::PostRequestSet set, const egress::Response* resp);
// The script editor's text into a "python" step; nothing otherwise.
void FlushPreScript(domain::PreRequest* pre, const zelk::ui::EditorPtr& ed);
void FlushPostScript(domain::PostRequest* post, const zelk::ui::EditorPtr& ed);

}  // namespace tavlen::ui::container
