/*
 * Drives a container engine through the Docker Engine HTTP API, over a Unix socket or TCP, and
 * chooses the engine the program runs with. An operation first asks version() for the path prefix,
 * then sends its request through call(), which turns error statuses into errors, and reads the
 * JSON answer without exceptions. Two fields carry state between calls: version_ keeps the prefix
 * once it is known, and started_ keeps the name of the last container started, which waitForPort
 * watches. Without DOCKER_HOST, DefaultEngine gives a local process engine instead of a client.
 */
#include "internal/scripting/docker_client.hpp"

#include <nlohmann/json.hpp>

#include "base/format.hpp"
#include "base/strings.hpp"
#include "base/url.hpp"
#include "executor/server_script.hpp"
#include "internal/logger/logger.hpp"
#include "internal/scripting/local_engine.hpp"
#include "internal/scripting/local_http.hpp"

// The POSIX list of the process's environment entries, ended by a null pointer. It is declared
// outside the namespace because it names the C library's global.
extern char** environ;

namespace tavlen::scripting {
namespace {

using Json = nlohmann::json;
constexpr auto kEngineTimeout = std::chrono::seconds(60);
// A pull may take long; only a stalled stream ends it.
constexpr auto kPullTimeout = std::chrono::minutes(30);
// Set on the error of an answer 404: the engine has no such container or image.
constexpr base::ErrorKind kNoSuchObject{"the engine has no such object"};

// "name:tag" or "name@sha256:..." split for the pull request; a port in the registry part is not
// a tag.
void SplitReference(std::string_view ref, std::string* name, std::string* tag) {
  // Looked for first because a digest holds a colon itself: "app@sha256:ab" gives the name "app"
  // and the tag "sha256:ab".
  if (size_t at = ref.find('@'); at != std::string_view::npos) {
    *name = std::string(ref.substr(0, at));
    *tag = std::string(ref.substr(at + 1));
    return;
  }
  // Only a colon after the last slash starts a tag. In "localhost:5000/app" the colon is at 9 and
  // the slash at 14, so the whole text is the name and the tag is "latest"; in
  // "localhost:5000/app:2" the last colon, at 18, gives the tag "2".
  size_t colon = ref.rfind(':');
  size_t slash = ref.rfind('/');
  if (colon != std::string_view::npos && (slash == std::string_view::npos || colon > slash)) {
    *name = std::string(ref.substr(0, colon));
    *tag = std::string(ref.substr(colon + 1));
    return;
  }
  *name = std::string(ref);
  *tag = "latest";
}

// Takes the engine's own "message" when the body is a JSON object with one, else the trimmed body,
// else the status line, so the text says something even for an empty answer. A body that is not
// JSON parses to a discarded value, which is no object.
std::string EngineMessage(const LocalResponse& r) {
  Json j = Json::parse(r.Body, nullptr, false);
  if (j.is_object() && j.contains("message") && j["message"].is_string()) {
    return j["message"].get<std::string>();
  }
  std::string body(base::TrimSpace(r.Body));
  return body.empty() ? r.StatusLine : body;
}

// For log lines: at most 12 characters of the digest without its "sha256:" prefix. A shorter text
// comes back whole.
std::string Short(std::string_view digest) {
  if (digest.substr(0, 7) == "sha256:") digest.remove_prefix(7);
  return std::string(digest.substr(0, 12));
}

// The engine treats the name filter as a pattern, hence the anchors: "web" becomes
// {"name":["^web$"]}, escaped for the query, and does not bring back "web-2".
std::string NameFilter(std::string_view name) {
  Json filters = {{"name", Json::array({"^" + std::string(name) + "$"})}};
  return base::QueryEscape(filters.dump());
}

// The filter is only a first sieve, since a "." in a name matches any character there: "a.b" would
// let "axb" through. This compares the text exactly.
bool NameMatches(const Json& container, std::string_view name) {
  auto it = container.find("Names");
  if (it == container.end() || !it->is_array()) return false;
  for (const Json& n : *it) {
    if (!n.is_string()) continue;
    std::string_view s = n.get_ref<const std::string&>();
    // The engine lists names with a leading slash, as in "/web".
    if (!s.empty() && s.front() == '/') s.remove_prefix(1);
    if (s == name) return true;
  }
  return false;
}

}  // namespace

// What call() gives for a status below 400; higher ones become errors and never reach the caller
// in this form.
struct DockerClient::Answer {
  int status = 0;
  std::string body;
};

// Builds the settings from the given map alone, in which an empty value counts the same as an
// absent one. The host is checked here, so that the client can later cut off the scheme by its
// length without looking again.
base::Result<DockerSettings> DockerSettingsFromEnv(const std::map<std::string, std::string>& env) {
  auto get = [&](const char* k) {
    auto it = env.find(k);
    return it == env.end() ? std::string() : it->second;
  };
  DockerSettings s;
  s.Host = get("DOCKER_HOST");
  if (s.Host.empty()) s.Host = "unix:///var/run/docker.sock";
  s.APIVersion = get("DOCKER_API_VERSION");
  // Any text that is not empty turns verification on, even "0".
  s.TLSVerify = !get("DOCKER_TLS_VERIFY").empty();
  s.CertPath = get("DOCKER_CERT_PATH");
  if (s.Host.rfind("unix://", 0) != 0 && s.Host.rfind("tcp://", 0) != 0) {
    return base::Fail(base::Sprintf("unable to parse docker host %q", s.Host));
  }
  if (s.Host.rfind("unix://", 0) == 0 && s.Host.size() == 7) {
    return base::Fail(base::Sprintf("unable to parse docker host %q", s.Host));
  }
  return s;
}

// Sends one request to the engine and waits for its answer. The path must already begin with the
// version prefix. A null body sends none, and stream gives the request the long limit of a pull.
base::Result<DockerClient::Answer> DockerClient::call(std::string_view method,
                                                      const std::string& path,
                                                      const std::string* body, bool stream,
                                                      const base::Context& ctx) {
  LocalRequest req;
  req.Method = std::string(method);
  std::string base_url;
  if (settings_.Host.rfind("unix://", 0) == 0) {
    req.UnixSocket = settings_.Host.substr(7);
    // The connection goes to the socket; the URL still needs some host name, and this one is not
    // looked up.
    base_url = "http://docker";
  } else {
    base_url = (settings_.TLSVerify ? "https://" : "http://") + settings_.Host.substr(6);
    if (settings_.TLSVerify && !settings_.CertPath.empty()) {
      // The file names are those Docker's own tools use in a certificate folder.
      req.CACert = settings_.CertPath + "/ca.pem";
      req.ClientCert = settings_.CertPath + "/cert.pem";
      req.ClientKey = settings_.CertPath + "/key.pem";
    }
  }
  req.URL = base_url + path;
  req.Timeout =
      stream ? std::chrono::milliseconds(kPullTimeout) : std::chrono::milliseconds(kEngineTimeout);
  if (body) {
    req.Body = *body;
    req.HasBody = true;
    req.Headers.emplace_back("Content-Type", "application/json");
  }
  if (stream) req.OnBody = [](std::string_view) { return true; };
  auto res = LocalExchange(ctx, req);
  if (!res) return base::Fail(res.error());
  // Kept apart by kind because a missing object is an answer to some callers: containerEnded reads
  // it as a container that was removed.
  if (res->Status == 404) return base::Fail(base::Error(EngineMessage(*res), kNoSuchObject));
  // Statuses below 400 pass, among them the 304 that the engine gives for starting a container
  // already running.
  if (res->Status >= 400) return base::Fail(EngineMessage(*res));
  return Answer{res->Status, std::move(res->Body)};
}

// Finds the path prefix once and keeps it. A configured version wins without asking the engine:
// "1.43" gives "/v1.43". Otherwise the engine is asked, and a failed request leaves version_
// empty, so the next operation asks again.
base::Result<std::string> DockerClient::version() {
  if (!version_.empty()) return version_;
  if (!settings_.APIVersion.empty()) {
    version_ = "/v" + settings_.APIVersion;
    return version_;
  }
  LocalRequest req;
  // The ping path takes no version prefix, so it can be asked before one is known.
  req.URL = "http://docker/_ping";
  if (settings_.Host.rfind("unix://", 0) == 0) {
    req.UnixSocket = settings_.Host.substr(7);
  } else {
    req.URL = (settings_.TLSVerify ? "https://" : "http://") + settings_.Host.substr(6) + "/_ping";
  }
  req.Timeout = kEngineTimeout;
  auto res = LocalExchange(base::Context::Background(), req);
  if (!res) return base::Fail(res.error());
  for (const auto& [k, v] : res->Headers) {
    // Header names have no fixed letter case in HTTP.
    if (base::EqualFoldASCII(k, "Api-Version") && !v.empty()) version_ = "/v" + v;
  }
  // An engine that does not say speaks the oldest version we know to work.
  if (version_.empty()) version_ = "/v1.41";
  return version_;
}

base::Result<bool> DockerClient::isContainerExists(std::string_view name) {
  auto v = version();
  if (!v)
    return base::Fail(
        base::Sprintf("failed to check existing containers: %s", v.error().Message()));
  // all=1 lists stopped containers as well, which still hold their name.
  auto r = call("GET", *v + "/containers/json?all=1&filters=" + NameFilter(name), nullptr);
  if (!r)
    return base::Fail(
        base::Sprintf("failed to check existing containers: %s", r.error().Message()));
  Json list = Json::parse(r->body, nullptr, false);
  // Also catches a body that is not JSON, so an unreadable answer is an error and not a "no".
  if (!list.is_array()) return base::Fail("failed to check existing containers: not a list");
  for (const Json& c : list) {
    if (NameMatches(c, name)) return true;
  }
  return false;
}

// Looks up the container's id by name, then removes it by that id. A container that is not there
// is a success, so this can be called before a start without checking first.
base::Status DockerClient::forceRemoveContainer(std::string_view name) {
  logger::Info(base::Sprintf("Force removing container %s", name));
  auto v = version();
  if (!v) return base::Fail(base::Sprintf("failed to list containers: %s", v.error().Message()));
  auto r = call("GET", *v + "/containers/json?all=1&filters=" + NameFilter(name), nullptr);
  if (!r) return base::Fail(base::Sprintf("failed to list containers: %s", r.error().Message()));
  Json list = Json::parse(r->body, nullptr, false);
  std::string id;
  if (list.is_array()) {
    for (const Json& c : list) {
      if (NameMatches(c, name) && c.contains("Id") && c["Id"].is_string()) {
        id = c["Id"].get<std::string>();
        break;
      }
    }
  }
  if (id.empty()) {
    logger::Info(base::Sprintf("Container %s not found", name));
    return base::Ok();
  }
  // force=1 lets the engine remove a container that is still running.
  auto rm = call("DELETE", *v + "/containers/" + base::PathEscape(id) + "?force=1", nullptr);
  if (!rm) {
    logger::Error(
        base::Sprintf("Failed to force remove container %s: %s", name, rm.error().Message()));
    return base::Fail(
        base::Sprintf("failed to force remove container %s: %s", name, rm.error().Message()));
  }
  logger::Info(base::Sprintf("Force removed container %s", name));
  return base::Ok();
}

base::Result<std::string> DockerClient::getRemoteImageDigest(std::string_view image) {
  auto v = version();
  if (!v)
    return base::Fail(base::Sprintf("failed to inspect remote image: %s", v.error().Message()));
  // Makes the engine ask the registry for the manifest's descriptor, without pulling the image.
  // The reference goes in unescaped because the slashes in one like "org/app:1" belong to this
  // path.
  auto r = call("GET", *v + "/distribution/" + std::string(image) + "/json", nullptr);
  if (!r)
    return base::Fail(base::Sprintf("failed to inspect remote image: %s", r.error().Message()));
  Json j = Json::parse(r->body, nullptr, false);
  if (j.is_object() && j.contains("Descriptor") && j["Descriptor"].is_object() &&
      j["Descriptor"].contains("digest") && j["Descriptor"]["digest"].is_string()) {
    return j["Descriptor"]["digest"].get<std::string>();
  }
  return base::Fail("failed to inspect remote image: no digest in the answer");
}

// Tells whether the image is present and whether it is current. Absent gives the default state; a
// pinned one is current as soon as it is present; a tagged one is current when the registry's
// digest is among its own.
base::Result<ImageState> DockerClient::isImageUpToDate(std::string_view image) {
  auto v = version();
  if (!v)
    return base::Fail(base::Sprintf("failed to check existing images: %s", v.error().Message()));
  auto r = call("GET", *v + "/images/json", nullptr);
  if (!r)
    return base::Fail(base::Sprintf("failed to check existing images: %s", r.error().Message()));
  Json list = Json::parse(r->body, nullptr, false);
  if (!list.is_array()) return base::Fail("failed to check existing images: not a list");
  const bool pinned = image.find('@') != std::string_view::npos;
  const Json* found = nullptr;
  for (const Json& img : list) {
    // The engine lists "name@digest" references apart from "name:tag" ones, so a pinned image has
    // to be sought in the other list. The comparison is exact: "app" does not match a listed
    // "app:latest".
    const char* key = pinned ? "RepoDigests" : "RepoTags";
    if (!img.contains(key) || !img[key].is_array()) continue;
    for (const Json& t : img[key]) {
      if (t.is_string() && t.get_ref<const std::string&>() == image) {
        // Points into list, which must stay alive and unchanged for the rest of the method.
        found = &img;
        break;
      }
    }
    // The break above leaves only the loop over one image's references.
    if (found) break;
  }
  if (!found) return ImageState{};
  const std::string id = found->value("Id", "");
  // A digest names one content for ever.
  if (pinned) {
    logger::Info(base::Sprintf("Image %s is up to date (digest: %s)", image, Short(id)));
    return ImageState{true, true};
  }
  auto remote = getRemoteImageDigest(image);
  if (!remote) {
    logger::Error(base::Sprintf("Failed to get remote image digest for %s: %s", image,
                                remote.error().Message()));
    // With no word from the registry the local image counts as current, so a machine that is
    // offline can still use it.
    return ImageState{true, true};
  }
  // The image's identifier is its configuration's digest, never the manifest's: the manifest
  // digest the registry gave is among the image's RepoDigests ("name@sha256:...").
  bool same = false;
  if (found->contains("RepoDigests") && (*found)["RepoDigests"].is_array()) {
    for (const Json& d : (*found)["RepoDigests"]) {
      if (!d.is_string()) continue;
      const std::string& text = d.get_ref<const std::string&>();
      // Only the part after "@" is compared: "org/app@sha256:ab" gives "sha256:ab". The repository
      // name before it does not matter.
      size_t at = text.find('@');
      if (at != std::string::npos && text.substr(at + 1) == *remote) same = true;
    }
  }
  if (same) {
    logger::Info(base::Sprintf("Image %s is up to date (digest: %s)", image, Short(id)));
    return ImageState{true, true};
  }
  logger::Info(base::Sprintf("Image %s exists locally but is outdated (local: %s, remote: %s)",
                             image, Short(id), Short(*remote)));
  return ImageState{true, false};
}

base::Status DockerClient::removeImage(std::string_view image) {
  auto v = version();
  if (!v)
    return base::Fail(base::Sprintf("failed to remove image %s: %s", image, v.error().Message()));
  // force=1 removes the image even when more tags or a stopped container refer to it; noprune=1
  // keeps its untagged parent images.
  auto r = call("DELETE", *v + "/images/" + std::string(image) + "?force=1&noprune=1", nullptr);
  if (!r)
    return base::Fail(base::Sprintf("failed to remove image %s: %s", image, r.error().Message()));
  logger::Info(base::Sprintf("Removed image %s", image));
  return base::Ok();
}

base::Status DockerClient::pullImage(const base::Context& ctx, std::string_view image) {
  auto v = version();
  if (!v) return base::Fail(base::Sprintf("failed to pull image: %s", v.error().Message()));
  std::string name, tag;
  // Always gives a tag, "latest" if the reference has none: without one the engine would pull
  // every tag of the repository. A digest travels in the same parameter.
  SplitReference(image, &name, &tag);
  auto r = call(
      "POST",
      *v + "/images/create?fromImage=" + base::QueryEscape(name) + "&tag=" + base::QueryEscape(tag),
      nullptr, true, ctx);
  if (!r) {
    // Tells a pull whose output broke off midway from one that failed before that, such as for an
    // unknown image.
    if (r.error().Is(kBodyReadFailed)) {
      return base::Fail(base::Sprintf("failed to read pull output: %s", r.error().Message()));
    }
    return base::Fail(base::Sprintf("failed to pull image: %s", r.error().Message()));
  }
  return base::Ok();
}

// Creates the container and then starts it, two separate requests in this API. The port mappings
// are parsed before the first of them, so a bad mapping leaves nothing behind in the engine.
base::Status DockerClient::runContainer(std::string_view image, std::string_view name,
                                        const std::vector<std::string>& ports,
                                        const std::vector<std::string>& env) {
  Json exposed = Json::object();
  Json bindings = Json::object();
  for (const std::string& m : ports) {
    auto p = ParsePortMapping(m);
    if (!p) return base::Fail(p.error());
    const std::string key = std::to_string(p->Container) + "/tcp";
    exposed[key] = Json::object();
    // Bound to the loopback address, so the port is reachable from this machine only. Container 80
    // on host 8090 gives the key "80/tcp" with HostPort "8090", which the API wants as text.
    bindings[key] = Json::array({{{"HostIp", "127.0.0.1"}, {"HostPort", std::to_string(p->Host)}}});
  }
  // The container runs with tight limits: a read-only root with a 64 MB /tmp to write in, no
  // capabilities, no gain of privileges, 536870912 bytes (512 MiB) of memory, 1000000000
  // billionths of a CPU (one whole CPU) and 256 processes. A program that writes elsewhere or
  // needs a capability fails inside it.
  Json body = {
      {"Image", std::string(image)},
      {"Env", env},
      {"ExposedPorts", exposed},
      {"HostConfig",
       {{"PortBindings", bindings},
        {"ReadonlyRootfs", true},
        {"Tmpfs", {{"/tmp", "rw,noexec,nosuid,size=64m"}}},
        {"CapDrop", Json::array({"ALL"})},
        {"SecurityOpt", Json::array({"no-new-privileges"})},
        {"Memory", 536870912},
        {"NanoCpus", 1000000000},
        {"PidsLimit", 256}}},
  };
  auto v = version();
  if (!v) return base::Fail(base::Sprintf("failed to create container: %s", v.error().Message()));
  const std::string text = body.dump();
  auto created = call("POST", *v + "/containers/create?name=" + base::QueryEscape(name), &text);
  if (!created) {
    return base::Fail(base::Sprintf("failed to create container: %s", created.error().Message()));
  }
  Json answer = Json::parse(created->body, nullptr, false);
  const std::string id = answer.is_object() ? answer.value("Id", "") : "";
  // The start request needs the id, so an answer without one, or one that is not JSON, ends here.
  if (id.empty()) return base::Fail("failed to create container: the engine gave no id");
  auto started = call("POST", *v + "/containers/" + base::PathEscape(id) + "/start", nullptr);
  if (!started) {
    return base::Fail(base::Sprintf("failed to start container: %s", started.error().Message()));
  }
  // Set only after the start succeeded, so waitForPort never watches a container that did not
  // start.
  started_ = std::string(name);
  return base::Ok();
}

base::Status DockerClient::waitForPort(const base::Context& ctx, std::string_view host,
                                       std::string_view port, std::chrono::milliseconds timeout) {
  // With no container started by this client there is nothing to watch, and only the port and the
  // timeout count.
  if (started_.empty()) return WaitForTCPPort(ctx, host, port, timeout);
  return WaitForTCPPort(ctx, host, port, timeout, startWatch(ctx, started_));
}

// Gives nothing while the container runs, a text on how it ended once it has, and an error when
// the engine could not tell. Callers must keep the last two apart: a failed inspection does not
// mean an ended container.
base::Result<std::optional<std::string>> DockerClient::containerEnded(const base::Context& ctx,
                                                                      std::string_view name) {
  auto fail = [&](std::string_view why) {
    return base::Fail(base::Sprintf("failed to inspect container %s: %s", name, why));
  };
  auto v = version();
  if (!v) return fail(v.error().Message());
  auto r = call("GET", *v + "/containers/" + base::PathEscape(name) + "/json", nullptr, false, ctx);
  // Must come before the general failure below, which would otherwise report a removed container
  // as a failed inspection.
  if (!r && r.error().Is(kNoSuchObject)) return std::string("it was removed");
  if (!r) return fail(r.error().Message());
  const Json answer = Json::parse(r->body, nullptr, false);
  // An answer that is no object and one without "State" both end up as end(), so a single check
  // covers them.
  const auto state = answer.is_object() ? answer.find("State") : answer.end();
  if (state == answer.end() || !state->is_object() || !state->contains("Running") ||
      !(*state)["Running"].is_boolean()) {
    return fail("the engine's answer has no state");
  }
  // Paused and restarting containers count as running, as the engine counts them.
  if ((*state)["Running"].get<bool>()) return std::nullopt;
  const std::string status = state->value("Status", "");
  // A missing code becomes a null value, which is no integer and adds nothing to the text.
  const Json code = state->value("ExitCode", Json());
  // "exited" is left out because the exit code already says it, and a zero code is told only for
  // that status. Exited with 1 gives "exit code 1", dead with 137 gives "dead, exit code 137", and
  // created with 0 gives "created".
  std::string how = status == "exited" ? "" : status;
  if (code.is_number_integer() && (status == "exited" || code.get<int64_t>() != 0)) {
    how += base::Sprintf("%sexit code %d", how.empty() ? "" : ", ", code.get<int64_t>());
  }
  return how;
}

// Collects the DOCKER_ variables of the process and makes a client from them. Settings that cannot
// be used fail here, before any request is sent.
base::Result<std::unique_ptr<DockerClient>> NewDockerClient() {
  std::map<std::string, std::string> env;
  // environ itself may be null when the environment was cleared.
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    std::string_view k, v;
    if (base::Cut(entry, "=", &k, &v) && k.rfind("DOCKER_", 0) == 0) env[std::string(k)] = v;
  }
  auto settings = DockerSettingsFromEnv(env);
  if (!settings) {
    return base::Fail(
        base::Sprintf("failed to create docker client: %s", settings.error().Message()));
  }
  return std::make_unique<DockerClient>(std::move(*settings));
}

namespace {

// DOCKER_HOST names an engine that no client can be made for: every operation gives that error,
// so the start fails with it instead of quietly running elsewhere.
class UnusableEngine final : public ExecutorEngine {
 public:
  // Keeps the error that stopped the client from being made; the operations below return it
  // unchanged, whatever their arguments.
  explicit UnusableEngine(base::Error err) : err_(std::move(err)) {}
  base::Result<bool> isContainerExists(std::string_view) override { return base::Fail(err_); }
  base::Status forceRemoveContainer(std::string_view) override { return base::Fail(err_); }
  base::Result<ImageState> isImageUpToDate(std::string_view) override { return base::Fail(err_); }
  base::Status removeImage(std::string_view) override { return base::Fail(err_); }
  base::Status pullImage(const base::Context&, std::string_view) override {
    return base::Fail(err_);
  }
  base::Status runContainer(std::string_view, std::string_view, const std::vector<std::string>&,
                            const std::vector<std::string>&) override {
    return base::Fail(err_);
  }
  base::Status waitForPort(const base::Context&, std::string_view, std::string_view,
                           std::chrono::milliseconds) override {
    return base::Fail(err_);
  }
  // Answers as a container engine would, since DOCKER_HOST asked for one.
  bool RunsContainers() const override { return true; }
  base::Result<std::optional<std::string>> containerEnded(const base::Context&,
                                                          std::string_view) override {
    return base::Fail(err_);
  }

 private:
  base::Error err_;
};

}  // namespace

std::shared_ptr<ExecutorEngine> DefaultEngine(const std::string& folder) {
  const char* host = std::getenv("DOCKER_HOST");
  // A variable that is set but empty counts as unset and leads to the local engine, so the default
  // socket in DockerSettingsFromEnv is not reached from here.
  if (host && *host) {
    auto client = NewDockerClient();
    if (client) return std::shared_ptr<ExecutorEngine>(std::move(*client));
    return std::make_shared<UnusableEngine>(client.error());
  }
  return std::make_shared<LocalProcessEngine>(folder, std::string(executor::ServerScript()));
}

}  // namespace tavlen::scripting
