// A new collection with one ready-to-send request per method of the loaded services.
#include <thread>

#include "base/channel.hpp"
#include "base/strconv.hpp"
#include "base/strings.hpp"
#include "base/thread.hpp"
#include "internal/repository/repository.hpp"
#include "internal/sender/service.hpp"
#include "ui/container/grpc/grpc.hpp"
#include "ui/container/title_row.hpp"

namespace tavlen::ui::container::grpc {

// Turns the loaded services into a stored collection, with the slow work kept off the UI thread.
// promptCreateCollection settles the name, createCollection flushes the editor and queues a job on
// copies, and buildCollection writes the collection and its requests there, asking exampleBody for
// the bodies. The result returns through the editor's inbox to collectionCreated, which clears the
// building flag, reports the save and opens what was made. The limit below applies to one example,
// and is a variable because tests shorten it.
std::chrono::milliseconds exampleLimit{5000};

// A single service gives its short name: "a.Alpha" alone gives "Alpha". With several services,
// none, or an empty short name, the server address is used, then the fixed text.
std::string Container::defaultCollectionName() {
  const domain::GRPCRequestSpec& s = spec();
  if (s.Services.size() == 1) {
    if (std::string name = shortName(s.Services[0].Name); !name.empty()) return name;
  }
  if (!s.ServerInfo.Address.empty()) return s.ServerInfo.Address;
  return "New Collection";
}

void Container::promptCreateCollection() {
  zelk::ui::DialogHost* host = deps.Dialogs ? deps.Dialogs() : nullptr;
  if (host == nullptr) return;
  // The name offered comes from the server: shown escaped, and taken back as it was when left so.
  const std::string offered = defaultCollectionName();
  host->ShowInputValue(
      "New collection from methods", "Collection name", ShownName(offered),
      [this, offered, alive = std::weak_ptr<int>(life_)](const std::string& typed) {
        // The dialog can outlive the editor; the weak pointer is checked before anything touches
        // this.
        if (alive.expired()) return;
        std::string name(base::TrimSpace(typed));
        if (name.empty()) {
          name = defaultCollectionName();
        } else if (name == ShownName(offered)) {
          name = offered;
        }
        createCollection(name);
      },
      nullptr);
}

void Container::createCollection(const std::string& name) {
  // One build at a time: the flag stays set until collectionCreated runs, so a second press is
  // ignored.
  if (creatingCollection || closed_) return;
  // Moves the editors' text into the request before jobCopies copies it; otherwise the job would
  // build from old values.
  flush();
  creatingCollection = true;
  auto [copy, env] = jobCopies();
  RunQueued<result>("grpc-collection", resultCh,
                    [copy = std::move(copy), env = std::move(env), name,
                     deps = deps](Inbox<result>&) mutable {
                      Built b = buildCollection(copy, env ? &*env : nullptr, name, deps);
                      result r;
                      r.collection = std::move(b.collection);
                      r.collectionErr = std::move(b.err);
                      return r;
                    });
}

// Both arguments may be set: a build that failed midway shows its error and still opens the
// partial collection, but gets no toast.
void Container::collectionCreated(std::optional<domain::Collection> col,
                                  std::optional<base::Error> err) {
  creatingCollection = false;
  if (err) deps.ShowError(err);
  if (!col) return;
  if (deps.Report.Saved) deps.Report.Saved();
  if (deps.OpenCollection) {
    // Looked up after the save report, whose receiver may have reloaded the catalog; if the
    // collection is not found there, the job's own copy is opened.
    CollectionPtr stored = deps.Catalog ? deps.Catalog->CollectionByID(col->ID()) : nullptr;
    deps.OpenCollection(stored ? stored : std::make_shared<const domain::Collection>(*col));
  }
  if (err) return;
  deps.Toast("Created " + base::Quote(col->GetName()) + " with " +
             plural(static_cast<int64_t>(col->Spec.Requests.size()), "request"));
}

base::Result<std::string> exampleBody(const domain::Request& source,
                                      const domain::Environment* env,
                                      const std::string& fullName, const Deps& deps) {
  domain::Request copy = *CopyRequest(&source);
  copy.Spec.GRPC->LasSelectedMethod = fullName;
  std::optional<domain::Environment> envCopy;
  if (env != nullptr) envCopy = CopyEnv(env);
  // The thread owns its copies and the channel; one that outlives the limit finishes on its own
  // and its answer is never read.
  auto answer = std::make_shared<base::Channel<base::Result<std::string>>>(1);
  sender::Service* svc = deps.Sender;
  base::StartBackground("grpc-example", [answer, svc, copy = std::move(copy),
                                         envCopy = std::move(envCopy)]() mutable {
    if (svc == nullptr) {
      answer->TrySend(base::Fail(base::Error("no send service")));
      return;
    }
    answer->TrySend(svc->GRPCExampleBody(&copy, envCopy ? &*envCopy : nullptr));
  });
  if (auto got = answer->ReceiveFor(exampleLimit)) return std::move(*got);
  return base::Fail(base::Error("timed out generating an example for " + fullName));
}

Built buildCollection(const domain::Request& source, const domain::Environment* env,
                      const std::string& name, const Deps& deps) {
  Built out;
  if (deps.Repo == nullptr) {
    out.err = base::Error("create collection: no repository");
    return out;
  }
  domain::Collection col = domain::NewCollection(name);
  if (auto st = deps.Repo->CreateCollection(col); !st) {
    out.err = base::Wrap(st.error(), "create collection");
    return out;
  }
  const domain::GRPCRequestSpec* s = source.Spec.GetGRPC();
  // The first failed example stops further asking. With 40 methods and a silent server the build
  // waits 5 seconds once, not 200, and the remaining requests keep "{}".
  bool examples = true;
  if (s != nullptr) {
    const bool several = s->Services.size() > 1;
    for (const auto& svc : s->Services) {
      for (const auto& m : svc.Methods) {
        domain::Request r = source.Clone();
        // Two services may share method names: "Alpha.Get" and "Zeta.Get" stay apart where a bare
        // "Get" would not.
        r.MetaData.Name = several ? shortName(svc.Name) + "." + m.Name : m.Name;
        r.MetaData.Description.clear();
        r.CollectionID = col.ID();
        r.CollectionName = col.GetName();
        r.Spec.GRPC->LasSelectedMethod = m.FullName;
        r.Spec.GRPC->Body = "{}";
        if (examples) {
          if (auto body = exampleBody(source, env, m.FullName, deps)) {
            r.Spec.GRPC->Body = std::move(*body);
          } else {
            examples = false;
          }
        }
        if (auto st = deps.Repo->CreateRequest(r, &col); !st) {
          // The collection goes back with the requests stored so far, so the caller can open them.
          out.collection = std::move(col);
          out.err = base::Wrap(st.error(), "create request " + r.MetaData.Name);
          return out;
        }
        // Added only after the write succeeded, so the returned collection lists stored requests
        // only; the move comes last because the error text above still needs the name.
        col.AddRequest(std::move(r));
      }
    }
  }
  out.collection = std::move(col);
  return out;
}

}  // namespace tavlen::ui::container::grpc
