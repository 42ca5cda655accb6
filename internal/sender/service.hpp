#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/result.hpp"
#include "internal/cookies/store.hpp"
#include "internal/domain/collection.hpp"
#include "internal/domain/environment.hpp"
#include "internal/domain/global_config.hpp"
#include "internal/domain/request.hpp"
#include "internal/egress/body_files.hpp"
#include "internal/egress/graphql/service.hpp"
#include "internal/egress/grpc/service.hpp"
#include "internal/egress/protocol_client.hpp"
#include "internal/egress/response.hpp"
#include "internal/egress/rest/service.hpp"
#include "internal/egress/websocket/session.hpp"
#include "internal/repository/repository.hpp"
#include "internal/scripting/exec_params.hpp"
#include "internal/scripting/exec_result.hpp"
#include "internal/sender/owner.hpp"

// The send pipeline every single send of an HTTP, GraphQL or gRPC request goes through: the
// collection, the pre-request action, the protocol client, the cookie jar, the post-request
// action and extraction, and the environment saved and handed back.
namespace tavlen::sender {

// Finds a request by id; none when there is no such request. The catalog answers with a copy
// taken under its lock, so that the send never reads a record the window may change.
using RequestLookup = std::function<std::optional<domain::Request>(std::string_view id)>;
// Finds a collection by id. The send reads only its id, name, headers and auth, so the copy may
// leave its request list out.
using CollectionLookup = std::function<std::optional<domain::Collection>(std::string_view id)>;
// Told the environment after a send saved it; the application's callback replaces the catalog's
// record under the catalog's lock.
using EnvironmentCallback = std::function<void(const domain::Environment&)>;
// The same with the digest of the file the repository's write left (none: unknown).
using EnvironmentWrittenCallback =
    std::function<void(const domain::Environment&, const std::optional<std::string>& digest)>;
using ConfigSource = std::function<domain::GlobalConfig()>;

// Runs one script; the script executor service implements it.
class Scripts {
 public:
  virtual ~Scripts() = default;
  virtual base::Result<scripting::ExecResult> Execute(const base::Context& ctx,
                                                      std::string_view script,
                                                      const scripting::ExecParams& params) = 0;
};

// Requests in one chain of trigger requests, the first included. A request already in the
// chain, or one more beyond this many, fails the pre-request step instead of sending.
inline constexpr size_t kMaxTriggerChain = 8;

// Whether a rule's status code selects the response of a request of the given type: equal to
// the effective status code, or, for gRPC, 200 for the OK code 0. gRPC's OK is 0, which a rule
// cannot hold (0 means "any" for extraction and is not a valid "set environment" code), so
// the success code of HTTP stands for it.
bool StatusMatches(int64_t rule_code, const egress::Response& response,
                   std::string_view request_type);

// The environment a protocol client gets: the same rows in a record of its own.
domain::Environment copyEnv(const domain::Environment& env);

// The error of a send, run or chain whose workspace was left (or the program quit) before it
// ended.
base::Error OwnerLeftError();

// A key a send's step set to a value, or removed (no value). A save replays these onto the
// environment as stored then, never the send's whole copy, which may be older.
struct EnvChange {
  std::string key;
  std::optional<std::string> value;
};
// Sets or removes the key in env and notes it in changes.
void recordChange(domain::Environment& env, std::vector<EnvChange>& changes, EnvChange change);

// What a send gave: a response, an error, or both (the response then carries the error too).
struct SendResult {
  std::optional<egress::Response> Response;
  std::optional<base::Error> Err;

  bool ok() const { return !Err; }
};

// What a WebSocket connect gave: a live session, or an error with the response when the
// pre-request step ran or the handshake got that far.
struct ConnectResult {
  // Shared: the editor keeps it across its threads.
  std::shared_ptr<egress::websocket::Session> Session;
  std::optional<egress::Response> Response;
  std::optional<base::Error> Err;

  bool ok() const { return !Err; }
};

class Service {
 public:
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Sends the request with the environment (either may be absent; a null request fails).
  //
  // The environment is read once, when the send starts (so that read must not overlap a write
  // of the record: editors pass a copy the catalog made under its lock), and the send works on
  // its own copy: a window that reads the catalog meanwhile never sees it half-written. Each time
  // the send saves (after a pre-request script changed it, after a trigger request's
  // post-request step, after extraction) only the keys its steps set or removed are written,
  // onto the environment as the repository holds it then, so that values, names and other
  // sends' results saved meanwhile stay; nothing is written when that changes nothing. The
  // stored result goes to the environment callback when there is one, which puts it into the
  // catalog under the catalog's lock; otherwise into *environment itself, which must then
  // belong to the calling thread. Without a repository (a test run) the send's copy goes back
  // whole.
  //
  // Runs on the caller's thread. The owner's workspace is what its scripts are trusted by; when
  // its context ends, no further script, trigger request or save of the send runs and the send
  // fails as cancelled. Without an owner, the one current now (CurrentOwner).
  SendResult Send(const domain::Request* request, domain::Environment* environment);
  SendResult Send(const domain::Request* request, domain::Environment* environment,
                  const Owner& owner);

  // Opens a WebSocket request's connection through the pre-request step, the collection's
  // headers and auth and the substitutions; ctx bounds the handshake. Runs on the caller's thread
  // and returns once the handshake is over; on_event then hears the session from its threads.
  ConnectResult ConnectWebSocket(const base::Context& ctx, const domain::Request* request,
                                 domain::Environment* environment,
                                 egress::websocket::EventCallback on_event);
  ConnectResult ConnectWebSocket(const base::Context& ctx, const domain::Request* request,
                                 domain::Environment* environment,
                                 egress::websocket::EventCallback on_event, const Owner& owner);
  // The text with the built-in variables, then the environment's values, substituted; the
  // environment is never changed.
  std::string ResolveText(std::string_view text, const domain::Environment* environment) const;
  // The request's WebSocket part as it is dialled: the collection's headers and inherited auth
  // merged in (never for the built-in echo URL), then the built-in and environment variables.
  domain::WebSocketRequestSpec webSocketSpec(const domain::WebSocketRequestSpec& own,
                                             const domain::Collection* collection,
                                             const domain::Environment* environment) const;
  // The dial settings of a WebSocket request from the configuration, read once.
  egress::websocket::DialOptions webSocketOptions(const domain::WebSocketRequestSpec& spec,
                                                  std::string_view environment_id) const;

  // Told instead of the environment callback after a send wrote the environment to the
  // repository, with what the write left on disk. Wiring: call before sends start.
  void SetEnvironmentWritten(EnvironmentWrittenCallback written) { onWritten_ = std::move(written); }

  // Sets the store of the service and of its HTTP and GraphQL clients. Wiring: call before
  // sends start, like the other setters. The store must outlive the service.
  void SetCookieStore(cookies::Store* store);
  cookies::Store* Cookies() const { return cookies_; }
  // Which local files HTTP bodies may read, for every send of this service, the requests a
  // pre-request action triggers included; without it no body file is read. Wiring, as above.
  void SetBodyFiles(std::shared_ptr<const egress::BodyFiles> files);
  // The script runner; must outlive the service.
  void SetExecutor(Scripts* scripts) { script_ = scripts; }
  // Where sends without an owner of their own take it from; without it they have none (no
  // workspace) and end only at quit. Wiring, as above.
  void SetOwners(std::shared_ptr<const Owners> owners) { owners_ = std::move(owners); }
  // The owner a send started now gets: callers on the window's thread take it there, so that a
  // send started just before the user leaves a workspace still belongs to that workspace.
  Owner CurrentOwner() const { return owners_ ? owners_->Current() : Owner{}; }
  // Replaces the check that scripting is switched on; an empty function keeps the current one.
  void SetScriptingEnabled(std::function<bool()> on);

  // The gRPC editor's listing: the services of the request's server (reflection) or .proto
  // files. The registry loaded on the way stays cached for the request's sends.
  base::Result<std::vector<domain::GRPCService>> LoadGRPCServices(
      const domain::Request* request, const domain::Environment* environment);
  // An example JSON body for the request's selected method.
  base::Result<std::string> GRPCExampleBody(const domain::Request* request,
                                            const domain::Environment* environment);

 private:
  friend std::unique_ptr<Service> New(repository::RepositoryV2*, RequestLookup, CollectionLookup,
                                      EnvironmentCallback, ConfigSource);
  Service(repository::RepositoryV2* repo, RequestLookup lookup, CollectionLookup colls,
          EnvironmentCallback on_env, ConfigSource config);

  // One top-level send and the trigger requests it leads to.
  struct Chain {
    // Where saved values go when there is no callback.
    domain::Environment* caller = nullptr;
    // Id and name of every request being sent, outermost first.
    std::vector<std::pair<std::string, std::string>> requests;
    // What the steps changed since the environment was last saved.
    std::vector<EnvChange> changes;
    Owner owner;
  };

  struct StepOutcome {
    std::optional<egress::TimelineStep> step;
    std::optional<scripting::ExecResult> result;
    std::optional<base::Error> err;
  };
  struct ScriptOutcome {
    std::optional<scripting::ExecResult> result;
    std::optional<base::Error> err;
  };

  SendResult send(const domain::Request& request, domain::Environment* env, Chain& chain);
  StepOutcome preRequestTimed(const domain::Request& request, domain::Environment* env,
                              const domain::Collection* collection, Chain& chain);
  std::optional<base::Error> triggerRequest(const domain::TriggerRequest& trigger,
                                            domain::Environment* env, Chain& chain,
                                            std::string* detail);
  StepOutcome postRequestTimed(const domain::Request& request, const egress::Response& response,
                               domain::Environment* env, const domain::Collection* collection,
                               Chain& chain);
  ScriptOutcome postRequest(const domain::Request& request, const domain::Collection* collection,
                            const egress::Response& response, domain::Environment* env,
                            Chain& chain);
  ScriptOutcome executeScript(std::string_view phase, std::string_view script,
                              const domain::Request& request, const domain::Collection* collection,
                              const egress::Response* response, const domain::Environment* env,
                              const Owner& owner);
  // Applies a script's environment edits to env and notes them; true when env changed.
  static bool applyScriptEnv(const scripting::ExecResult& result, domain::Environment* env,
                             Chain& chain);
  std::optional<base::Error> persistEnv(domain::Environment* env, Chain& chain);
  void saveCookies(const domain::Environment* env);

  std::unique_ptr<egress::rest::Service> rest_;
  std::unique_ptr<egress::graphql::Service> graphql_;
  std::unique_ptr<egress::grpc::Service> grpc_;
  repository::RepositoryV2* repo_;
  RequestLookup lookup_;
  CollectionLookup colls_;
  EnvironmentCallback onEnv_;
  EnvironmentWrittenCallback onWritten_;
  Scripts* script_ = nullptr;
  std::shared_ptr<const Owners> owners_;
  cookies::Store* cookies_ = nullptr;
  std::function<bool()> scriptingOn_;
  // Empty: the program's configuration store.
  ConfigSource config_;
};

// A service with its HTTP, GraphQL and gRPC clients (the last over an empty registry cache). repo
// may be null (test runs: nothing is saved), as may every function. scriptingOn reads the scripting
// group's "enabled" at every call. config stands in for the program's configuration store, for the
// clients and the scripting switch; an empty one reads the store.
std::unique_ptr<Service> New(repository::RepositoryV2* repo, RequestLookup lookup,
                             CollectionLookup colls, EnvironmentCallback on_env,
                             ConfigSource config = nullptr);

}  // namespace tavlen::sender
