#pragma once

#include <map>
#include <memory>
#include <string>

#include "internal/scripting/engine.hpp"

namespace tavlen::scripting {

// Where and how the Docker Engine API is reached.
struct DockerSettings {
  // "unix:///var/run/docker.sock" or "tcp://host:2376".
  std::string Host;
  // "1.43"; empty: asked of the engine (GET /_ping) on first use.
  std::string APIVersion;
  // tcp only: TLS with the certificates of this folder (ca.pem, cert.pem, key.pem).
  bool TLSVerify = false;
  std::string CertPath;
};

// The settings from DOCKER_HOST, DOCKER_API_VERSION, DOCKER_TLS_VERIFY and DOCKER_CERT_PATH of
// the given environment (name to value).
base::Result<DockerSettings> DockerSettingsFromEnv(const std::map<std::string, std::string>& env);

// The executor container on a Docker engine, through the Engine API over libcurl.
class DockerClient final : public ExecutorEngine {
 public:
  explicit DockerClient(DockerSettings settings) : settings_(std::move(settings)) {}

  base::Result<bool> isContainerExists(std::string_view name) override;
  base::Status forceRemoveContainer(std::string_view name) override;
  // Up to date when the registry's digest of the reference is one of the local image's
  // RepoDigests; a reference pinned by digest is up to date once an image carries it.
  base::Result<ImageState> isImageUpToDate(std::string_view image) override;
  base::Status removeImage(std::string_view image) override;
  base::Status pullImage(const base::Context& ctx, std::string_view image) override;
  base::Status runContainer(std::string_view image, std::string_view name,
                            const std::vector<std::string>& ports,
                            const std::vector<std::string>& env) override;
  base::Status waitForPort(const base::Context& ctx, std::string_view host, std::string_view port,
                           std::chrono::milliseconds timeout) override;
  bool RunsContainers() const override { return true; }
  // From the container's inspection: ended when the engine says it does not run, with its exit
  // code; a container the engine no longer has was removed.
  base::Result<std::optional<std::string>> containerEnded(const base::Context& ctx,
                                                          std::string_view name) override;

  base::Result<std::string> getRemoteImageDigest(std::string_view image);

 private:
  struct Answer;
  base::Result<Answer> call(std::string_view method, const std::string& path,
                            const std::string* body, bool stream = false,
                            const base::Context& ctx = base::Context::Background());
  base::Result<std::string> version();
  // The ids and names of containers matching the exact-name filter.
  base::Result<std::string> findContainer(std::string_view name, bool* ok);

  DockerSettings settings_;
  std::string version_;
  // The container the last runContainer started, which a wait for its port watches.
  std::string started_;
};

// DockerSettingsFromEnv over the process environment; "failed to create docker client: %v".
base::Result<std::unique_ptr<DockerClient>> NewDockerClient();

// The engine Docker mode uses: the Docker Engine API when DOCKER_HOST is set, otherwise the local
// process engine in folder (<configuration folder>/executor).
std::shared_ptr<ExecutorEngine> DefaultEngine(const std::string& folder);

}  // namespace tavlen::scripting
