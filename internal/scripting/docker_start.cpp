/*
 * Starts the script server through engine_ and removes it again at shutdown. A start clears a
 * leftover of the same name, refreshes the image, makes a token, runs the server and then waits
 * for its port, and the first step that fails ends it with that step's error. The token made here
 * reaches the server through its environment and stays in token_, while ExecutorProof turns a
 * token and a challenge into a keyed digest.
 */
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "base/format.hpp"
#include "internal/logger/logger.hpp"
#include "internal/scripting/engine.hpp"
#include "internal/scripting/executor.hpp"

namespace tavlen::scripting {

// Fails when the random source does, so a caller never gets a token built from unfilled bytes.
base::Result<std::string> newToken() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    return base::Fail("the random source gave no bytes");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (unsigned char b : bytes) {
    // High half first: the byte 0xA7 gives index 10, then 7, so "a7". The bytes are unsigned,
    // which keeps both indexes within 0 to 15.
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// HMAC-SHA256 over the fixed prefix plus the challenge, as lower-case hex. The key is the token's
// text as given: a token from newToken counts as its 64 digits, not as the 32 bytes behind them.
// Whoever computes the same proof must use the same prefix and key form.
std::string ExecutorProof(std::string_view token, std::string_view challenge) {
  const std::string message = "tavlen-executor-proof:" + std::string(challenge);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha256(), token.data(), static_cast<int>(token.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &size);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out += kHex[mac[i] >> 4];
    out += kHex[mac[i] & 15];
  }
  return out;
}

base::Status PythonExecutor::initWithDocker(const base::Context& ctx,
                                            const domain::ScriptingConfig& cfg) {
  if (!engine_) {
    return base::Fail("cannot start the python executor: no container engine is set up");
  }
  ExecutorEngine& engine = *engine_;
  const std::string name(kContainerName);
  // The container's words only where a container runs; the local engine says its own.
  const bool container = engine.RunsContainers();
  // Picks the wording by engine kind. Both texts of a pair need the same %w, since the chosen one
  // goes to Errorf with the same argument.
  auto say = [container](std::string_view docker, std::string_view local) {
    return std::string(container ? docker : local);
  };

  auto exists = engine.isContainerExists(name);
  if (!exists) {
    return base::Fail(base::Errorf(
        say("failed to check if container exists: %w", "failed to look for a script server: %w"),
        exists.error()));
  }
  // The name is fixed, so a server left from an earlier start has to go before a new one can take
  // its name.
  if (*exists) {
    if (auto st = engine.forceRemoveContainer(name); !st) {
      return base::Fail(base::Errorf(say("failed to remove existing container: %w",
                                         "failed to stop the previous script server: %w"),
                                     st.error()));
    }
  }

  auto image = engine.isImageUpToDate(cfg.DockerImage);
  if (!image) {
    return base::Fail(base::Errorf(
        say("failed to check if image exists: %w", "failed to read the server script: %w"),
        image.error()));
  }
  // Three cases: a current image is kept, an outdated one is removed and pulled again, and a
  // missing one is just pulled.
  bool have = image->Exists;
  if (have && !image->UpToDate) {
    if (auto st = engine.removeImage(cfg.DockerImage); !st) {
      return base::Fail(base::Errorf(
          say("failed to remove outdated image: %w", "failed to remove the old server script: %w"),
          st.error()));
    }
    have = false;
  }
  if (!have) {
    if (container) logger::Info("Pulling python executor docker image");
    TAVLEN_TRY(engine.pullImage(ctx, cfg.DockerImage));
  }
  // A start stopped during the pull runs no container.
  if (auto err = ctx.Err()) return base::Fail(base::Errorf("starting the executor: %w", *err));

  // Each start that gets this far makes a new token. It must be in token_ before env is built
  // below, because the entry is copied from there.
  auto token = newToken();
  if (!token) return base::Fail(base::Errorf("failed to create executor token: %w", token.error()));
  token_ = *token;

  // The same number on both sides: port 8000 gives the mapping "8000:8000" and PORT=8000, so the
  // server is told the very port that the mapping leads to.
  const std::vector<std::string> ports = {base::Sprintf("%d:%d", cfg.Port, cfg.Port)};
  std::vector<std::string> env = {base::Sprintf("PORT=%d", cfg.Port),
                                  "TAVLEN_EXECUTOR_TOKEN=" + token_};
  // A container is its runs' sandbox: where its engine refuses the server namespaces for each
  // run (as a container engine's default filter does), the runs still go.
  if (container) env.push_back(std::string(kAllowUnsandboxedEnv) + "=1");
  if (container) logger::Info("Starting python executor docker container");
  if (auto st = engine.runContainer(cfg.DockerImage, name, ports, env); !st) {
    return base::Fail(base::Errorf(
        say("failed to run python executor container: %w", "failed to start the script server: %w"),
        st.error()));
  }
  // Success here means only that the port takes connections; no script has been run yet.
  if (auto st = engine.waitForPort(ctx, std::string(kExecutorHost), std::to_string(cfg.Port),
                                   start_timeout_);
      !st) {
    return base::Fail(base::Errorf(say("failed to wait for python executor port: %w",
                                       "failed to wait for the script server's port: %w"),
                                   st.error()));
  }
  if (container) logger::Info("Python executor docker container started successfully");
  return base::Ok();
}

// Removes by name, and a missing container is no error for the engine, so this also works when no
// start went through.
base::Status PythonExecutor::Shutdown() {
  if (!cfg_.UseDocker) return base::Ok();
  if (!engine_) return base::Ok();
  return engine_->forceRemoveContainer(kContainerName);
}

}  // namespace tavlen::scripting
