#pragma once

#include <cstdint>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "internal/domain/collection.hpp"
#include "internal/domain/global_config.hpp"
#include "internal/domain/request.hpp"
#include "internal/egress/grpc/service.hpp"
#include "internal/egress/response.hpp"
#include "ui/container/auth_form.hpp"
#include "ui/container/background.hpp"
#include "ui/container/container.hpp"
#include "ui/container/timeline.hpp"
#include "ui/vars/vars.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/ui/table/table.hpp"
#include "zelk/ui/widgets/select.hpp"
#include "zelk/ui/widgets/tabs.hpp"

// The gRPC request editor: a working copy of a stored request, the method invoked on a background
// thread through the send service, and the method listing, example bodies and collections made
// from a server's methods. Every job hands its result back through one shared slot.
namespace tavlen::ui::container::grpc {

// One background job's outcome; a job fills only its own fields.
struct result {
  std::optional<egress::Response> resp;
  std::optional<base::Error> err;
  std::vector<egress::grpc::MissingImport> missing;
  std::optional<std::string> exampleBody;
  std::optional<base::Error> exampleErr;
  std::optional<domain::Collection> collection;
  std::optional<base::Error> collectionErr;
  std::optional<std::vector<domain::GRPCService>> services;
  // Set by the method loader, so that its failure is never taken for the invocation's.
  bool fromLoader = false;
};

class Container final : public container::Container,
                        public container::TabIconer,
                        public container::TabTooltiper {
 public:
  // Builds the editor over a copy of the stored request. UI thread.
  static std::unique_ptr<Container> Open(const domain::Request& stored, Deps deps);
  ~Container() override;

  void Close() override;
  bool Dirty() override;
  std::string ID() override { return req.ID(); }
  container::Kind Kind() override { return std::string(kKindRequestGRPC); }
  zelk::ui::ViewPtr Layout(zelk::ui::Ctx& ctx) override;
  base::Status Save() override;
  void Send() override;
  // Ends the call under way at once (a stream or a call without a time-out runs for hours); its
  // result comes back as Canceled.
  void CancelCall();
  std::string Title() override;
  std::pair<zelk::icons::Icon, zelk::render::Color> TabIcon(
      const zelk::theme::Theme& theme) override;
  std::string TabTooltip() override;

  domain::GRPCRequestSpec& spec() { return *req.Spec.GRPC; }
  void markDirty();
  // Writes what lives only in editors and tables into req; never changes the dirty state.
  void flush();
  // Applies one job's result. UI thread.
  void handle(result r);
  // Takes at most one waiting result and keeps frames coming while any job runs.
  void receive(zelk::ui::Ctx& ctx);
  bool busy() const { return pending || loading || exampleLoading || creatingCollection; }

  // The method select's options from the stored services, "(load methods)" when there is none.
  void refreshMethods();
  // The method loader and the example loader.
  void loadMethods();
  // "(load methods)": loads from the chosen source, or says what is missing to load from.
  void loadChosenSource();
  void loadExample();
  // The dialog that asks where the imports not found live.
  void showMissingImports(const std::vector<egress::grpc::MissingImport>& missing);
  void locateImport(const std::string& name);
  // The collection builder.
  void promptCreateCollection();
  std::string defaultCollectionName();
  void createCollection(const std::string& name);
  void collectionCreated(std::optional<domain::Collection> col, std::optional<base::Error> err);

  // The view's pieces.
  zelk::ui::ViewPtr reqPane(const zelk::theme::Theme& th, zelk::ui::Ctx& ctx);
  zelk::ui::ViewPtr respPane(const zelk::theme::Theme& th, zelk::ui::Ctx& ctx);
  zelk::ui::ViewPtr statusLine(const zelk::theme::Theme& th);
  zelk::ui::ViewPtr settingsTab(const zelk::theme::Theme& th);
  std::vector<zelk::ui::ViewPtr> serverTab(const zelk::theme::Theme& th, const std::string& id,
                                           domain::GRPCRequestSpec& s);
  // Toggling Raw: a new response editor for the last response.
  void applyBodyEditor(bool raw);
  const zelk::ui::EditorPtr& activeResp();

  // Fields, in the order of the editor's record.
  domain::Request req;
  Deps deps;
  bool dirty = false;
  zelk::ui::EditorPtr bodyEd;
  zelk::ui::EditorPtr descEd;
  zelk::ui::EditorPtr respEd;
  zelk::ui::EditorPtr respMetaEd;
  zelk::ui::EditorPtr respTrailEd;
  zelk::ui::TablePtr meta;
  zelk::ui::TablePtr vars;
  ::tavlen::ui::vars::Source varSrc;
  std::vector<zelk::ui::TabModel> reqTabs;
  std::vector<zelk::ui::TabModel> respTabs;
  int64_t reqActive = 0;
  int64_t respActive = 0;
  int64_t actionsNav = 0;
  bool pending = false;
  std::shared_ptr<Inbox<result>> resultCh;
  std::shared_ptr<const egress::Response> lastResp;
  std::string statusText = "Ready";
  std::string errText;
  // What the server said when the last call ended with a status other than OK (callReport); the
  // Response tab shows it in place of the empty body.
  std::string callErr;
  bool respRaw = false;
  TimelineState timeline;
  std::vector<zelk::ui::SelectOption> methods;
  bool loading = false;
  bool exampleLoading = false;
  bool creatingCollection = false;
  AuthState authState;
  zelk::ui::EditorPtr preScript;
  zelk::ui::EditorPtr postScript;
  // The global configuration, read every frame for the split's axis.
  std::function<domain::GlobalConfig()> config;

 private:
  Container() = default;
  // The working copy and the active environment, copied for a background job.
  std::pair<domain::Request, std::optional<domain::Environment>> jobCopies();
  bool closed_ = false;
  // Expires with Close: callbacks that may outlive the editor (dialogs) check it first.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

// The first option whose value is the method, else 0.
int64_t optionIndex(const std::vector<zelk::ui::SelectOption>& options, const std::string& method);
// The Metadata tab's text: the request metadata, an empty line, the response metadata.
std::string formatMeta(const egress::Response& resp);
// "%s  %s  %s": the gRPC status name, the time, the size; after a status other than OK, " · " and
// the server's message on one line.
std::string grpcStatusLine(const egress::Response& resp);
// Empty after OK. Otherwise "NotFound: no such thing", then what the rich status adds: its own
// code and message when they differ, and the type URL of each detail, one a line.
std::string callReport(const egress::Response& resp);
// A number typed into the settings form, cut toward zero.
int64_t settingInt(double v);
// "1 method", "2 methods".
std::string plural(int64_t n, const std::string& word);
// The paths with path added at the end, unless it is empty or already there.
std::vector<std::string> appendUnique(std::vector<std::string> paths, const std::string& path);
// The part of a service's full name after its last ".".
std::string shortName(const std::string& service);

// The builder's thread: the collection and one request per method, with example bodies while
// they come within exampleLimit. The collection is none when it could not be stored.
struct Built {
  std::optional<domain::Collection> collection;
  std::optional<base::Error> err;
};
Built buildCollection(const domain::Request& source, const domain::Environment* env,
                      const std::string& name, const Deps& deps);
// An example body for the method within exampleLimit; a late answer is dropped.
base::Result<std::string> exampleBody(const domain::Request& source,
                                      const domain::Environment* env,
                                      const std::string& fullName, const Deps& deps);
// How long the builder waits for one example; tests lower it.
extern std::chrono::milliseconds exampleLimit;

}  // namespace tavlen::ui::container::grpc
