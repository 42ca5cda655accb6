#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/process.hpp"
#include "base/result.hpp"
#include "internal/gitx/git.hpp"
#include "internal/gitx/keychain.hpp"

namespace tavlen::gitx {

inline constexpr base::ErrorKind ErrNeedsAuth{"the remote needs a user name and token"};
inline constexpr base::ErrorKind ErrRemoteAhead{
    "the remote has commits this branch doesn't have; pull first"};
inline constexpr base::ErrorKind ErrDiverged{"this branch and the remote both have new commits"};
inline constexpr base::ErrorKind ErrNoRemoteBranch{"the remote has no branch to pull from"};

// The keychain service of saved git credentials.
inline constexpr const char* kCredentialService = "tavlen-git";

// Saved credentials of one remote host.
struct Auth {
  std::string Username;
  std::string Password;  // a password or access token
};

// The running executable, read once when the program starts (after a self-update the link would
// name a deleted file). git starts it in the askpass mode.
const std::string& ExecutablePath();

// The command line of a remote git operation: credentials (when given) only in the environment
// of this one process, git's own askpass pointed at this program, ssh never prompting. `url`
// names the remote whose host alone the askpass mode answers.
base::Command remoteCommand(const base::Context& ctx, const Git& git, const std::string& dir,
                            const std::string& url, const std::string& username,
                            const std::string& password, const std::vector<std::string>& args);
// Sorts a failed remote command into the kinds the Git page acts on.
base::Error remoteError(const base::Error& err);

// Clones the URL into the folder.
base::Status Clone(const base::Context& ctx, const Git& git, const std::string& url,
                   const std::string& folder, const std::string& username,
                   const std::string& password);

// The askpass mode: answers git's prompt (the arguments) from the environment on `out`.
// The exit code: 0 with an answer, 1 without.
int AskPass(const std::vector<std::string>& args, std::ostream& out);

bool IsHTTP(const std::string& url);
// Whether git reaches the remote through a path on this machine (a path or file://), where it
// runs the remote's programs itself.
bool IsLocal(const std::string& url);
// "scheme://host[:port]" in lower case for an http or https URL; empty for any other.
std::string credKey(const std::string& url);
// Saved credentials for the URL's host; empty when none, or on any failure.
Auth LoadAuth(Keychain& keychain, const std::string& url);
base::Status SaveAuth(Keychain& keychain, const std::string& url, const std::string& username,
                      const std::string& password);
base::Status ForgetAuth(Keychain& keychain, const std::string& url);

}  // namespace tavlen::gitx
