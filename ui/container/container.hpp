#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "internal/domain/collection.hpp"
#include "internal/domain/environment.hpp"
#include "internal/domain/request.hpp"
#include "internal/domain/test_case.hpp"
#include "internal/domain/workspace.hpp"
#include "internal/egress/body_files.hpp"
#include "zelk/icons/icon.hpp"
#include "zelk/render/color.hpp"
#include "zelk/ui/core/hosts.hpp"
#include "zelk/ui/core/view.hpp"

namespace tavlen::repository {
class RepositoryV2;
}
namespace tavlen::sender {
class Service;
}
namespace tavlen::langsrv {
class Service;
}
namespace tavlen::secret {
class Manager;
}
namespace tavlen::testrun {
class Runner;
}
namespace zelk::theme {
struct Theme;
}
namespace zelk::ui {
class Ctx;
}

namespace tavlen::ui::container {

// Items of the loaded workspace, shared with the catalog and never changed by editors.
using CollectionPtr = std::shared_ptr<const domain::Collection>;
using RequestPtr = std::shared_ptr<const domain::Request>;
using EnvironmentPtr = std::shared_ptr<const domain::Environment>;
using WorkspacePtr = std::shared_ptr<const domain::Workspace>;
using TestCasePtr = std::shared_ptr<const domain::TestCase>;

// What a container edits.
using Kind = std::string;
inline constexpr std::string_view kKindRequestHTTP = "request-http";
inline constexpr std::string_view kKindRequestGraphQL = "request-graphql";
inline constexpr std::string_view kKindRequestGRPC = "request-grpc";
inline constexpr std::string_view kKindRequestWebSocket = "request-websocket";
inline constexpr std::string_view kKindCollection = "collection";
inline constexpr std::string_view kKindEnvironment = "environment";
inline constexpr std::string_view kKindTestCase = "testcase";

// One editor as the document tabs drive it. UI thread only.
class Container {
 public:
  virtual ~Container() = default;
  // Releases what the editor holds; must work on an editor never laid out.
  virtual void Close() = 0;
  virtual bool Dirty() = 0;
  // The edited item's id; two tabs never show the same one.
  virtual std::string ID() = 0;
  virtual container::Kind Kind() = 0;
  // Called for the active tab only, every frame.
  virtual zelk::ui::ViewPtr Layout(zelk::ui::Ctx& ctx) = 0;
  // Writes the edited copy; may finish later and return none.
  virtual base::Status Save() = 0;
  // The main action (Ctrl+Enter); nothing where there is none.
  virtual void Send() = 0;
  virtual std::string Title() = 0;
};

// Optional, found with dynamic_cast on a container.
class TabIconer {
 public:
  virtual ~TabIconer() = default;
  virtual std::pair<zelk::icons::Icon, zelk::render::Color> TabIcon(
      const zelk::theme::Theme& theme) = 0;
};

class TabTooltiper {
 public:
  virtual ~TabTooltiper() = default;
  virtual std::string TabTooltip() = 0;
};

// The container the shell's export command runs on.
class Exporter {
 public:
  virtual ~Exporter() = default;
  virtual void Export() = 0;
};

// One write of an environment by the program, numbered in the order the catalog learnt of them,
// with the digest of the file right after it (none: unknown).
struct EnvironmentWrite {
  uint64_t seq = 0;
  EnvironmentPtr env;
  std::optional<std::string> digest;
};

// What an editor may read of the loaded workspace; any thread.
class Catalog {
 public:
  virtual ~Catalog() = default;
  virtual std::vector<CollectionPtr> AllCollections() const = 0;
  virtual std::vector<EnvironmentPtr> AllEnvironments() const = 0;
  virtual std::vector<RequestPtr> AllRequests() const = 0;
  virtual CollectionPtr CollectionByID(std::string_view id) const = 0;
  virtual EnvironmentPtr EnvironmentByID(std::string_view id) const = 0;
  virtual base::Status Load() = 0;
  // The program's own write of an environment (a send's saved values, a test run, an editor):
  // the written record takes the listed one's place and becomes its LastWrite.
  virtual void ReplaceEnvironment(const domain::Environment& env) = 0;
  // What the program itself last wrote of the environment with the id; none (seq 0) when
  // nothing since start.
  virtual EnvironmentWrite LastWrite(std::string_view id) const {
    (void)id;
    return {};
  }
  virtual RequestPtr RequestByID(std::string_view id) const = 0;
  virtual TestCasePtr TestCaseByID(std::string_view id) const {
    (void)id;
    return nullptr;
  }
  virtual std::vector<RequestPtr> StandaloneRequests() const = 0;
  // Changes whenever a list may have changed, so a reader can keep what it built from the lists
  // until then. Read it before the lists. None: no such signal, build again every time.
  virtual std::optional<uint64_t> Generation() const { return std::nullopt; }
};

// Callbacks from an editor to its tab and the shell; any may be empty.
struct Reporter {
  std::function<void(bool)> Dirty;
  std::function<void(const std::string&)> Title;
  std::function<void()> Saved;
  std::function<void(const base::Error&)> Error;
  std::function<void(const std::string&)> Toast;
  std::function<void()> Refresh;  // reserved
};

// The error a save gives instead of writing over a document file that changed since the editor
// read it (or was deleted); the document tabs ask the user what to do.
inline constexpr base::ErrorKind kChangedOnDisk{"changed on disk"};

// What an editor read of its document's file, so that a save does not write over a change made
// elsewhere (another program, git) that the editor never saw. Shared by the editor and its tab;
// UI thread. Without a repository, or for a document whose file it knows not, nothing is checked.
class StoredCopy {
 public:
  // Takes what the repository last read or wrote of the document: what the editor opens on.
  StoredCopy(repository::RepositoryV2* repo, std::string id);
  // Fails with kChangedOnDisk when the file's bytes are no longer those read, or it is gone.
  base::Status Check() const;
  // Whether the file is gone (or unreadable) now.
  bool Gone() const;
  // After the editor's own write: what the repository wrote is what the editor holds.
  void ReadAgain();
  // The file as it is now counts as read: the next save writes over it.
  void Accept();
  // A write of the program's own that the editor took in counts as read.
  void Saw(std::string digest) { seen_ = std::move(digest); }

 private:
  repository::RepositoryV2* repo_;
  std::string id_;
  std::optional<std::string> seen_;
};

// What an editor receives when it is opened, copied into it. Pointers are not owned.
struct Deps {
  repository::RepositoryV2* Repo = nullptr;
  container::Catalog* Catalog = nullptr;
  sender::Service* Sender = nullptr;
  std::function<zelk::ui::DialogHost*()> Dialogs;
  std::function<zelk::ui::FileDialog*()> Files;
  std::function<zelk::ui::ToastHost*()> Toasts;
  std::function<void()> Wake;  // any thread
  std::function<EnvironmentPtr()> ActiveEnv;
  Reporter Report;
  langsrv::Service* Lang = nullptr;
  std::function<void()> ManageCookies;
  secret::Manager* Secrets = nullptr;
  std::function<void(const std::string&)> Clipboard;
  std::function<void(const CollectionPtr&)> OpenCollection;
  testrun::Runner* Tests = nullptr;
  // Where the body file pickers record what the user chose, so that sends may read it.
  std::shared_ptr<egress::BodyFiles> BodyFiles;
  // What the editor read of its document's file; null: nothing to check.
  std::shared_ptr<StoredCopy> Stored;

  void ReportDirty(bool dirty) const;
  void ReportTitle(const std::string& title) const;
  // Nothing for no error; else Report.Error, else an "Error" dialog, else nothing.
  void ShowError(const std::optional<base::Error>& err) const;
  void ShowError(const base::Status& st) const;
  void WakeNow() const;
  // Every write of the edited document calls this first and writes nothing on an error
  // (Stored's Check).
  base::Status CheckUnchanged() const;
  // Report.Toast, else a 3-second info toast, else nothing.
  void Toast(const std::string& message) const;

  // The same operations bound to a copy of this record, for other services.
  std::function<void(bool)> ReportDirtyFunc() const;
  std::function<void(const std::string&)> ReportTitleFunc() const;
  std::function<void(const std::optional<base::Error>&)> ShowErrorFunc() const;
  std::function<void()> WakeNowFunc() const;
  std::function<void(const std::string&)> ToastFunc() const;
};

// A message as a dialog or a pane shows it: every line escaped as base::Printable escapes it (a
// name in it may come from a file or a peer), the line breaks kept.
std::string ShownLines(std::string_view text);

// Working copies: equal records that share nothing with the source (the records hold their
// parts by value). Ids are kept. No source gives none.
std::optional<domain::Request> CopyRequest(const domain::Request* req);
std::optional<domain::Collection> CopyCollection(const domain::Collection* col);
std::optional<domain::Environment> CopyEnv(const domain::Environment* env);
// A copy of the active environment (ActiveEnv of deps) for a background job; none when there is
// no active one.
std::optional<domain::Environment> ActiveEnvCopy(const Deps& deps);

}  // namespace tavlen::ui::container
