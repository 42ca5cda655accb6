#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <string_view>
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

// The first argument git gives this program when it runs it as its credential helper.
inline constexpr std::string_view kCredentialMode = "git-credential";

// The command line of a remote git operation: credentials (when given) only in the environment
// of this one process, this program as git's only credential helper and as its askpass (which
// refuses), ssh never prompting. `url` names the remote whose protocol and host alone the helper
// answers.
base::Command remoteCommand(const base::Context& ctx, const Git& git, const std::string& dir,
                            const std::string& url, const std::string& username,
                            const std::string& password, const std::vector<std::string>& args);
// Sorts a failed remote command into the kinds the Git page acts on.
base::Error remoteError(const base::Error& err);

// Clones the URL into the folder.
base::Status Clone(const base::Context& ctx, const Git& git, const std::string& url,
                   const std::string& folder, const std::string& username,
                   const std::string& password);

// The mode git starts this program in (TAVLEN_GIT_ASKPASS=1). As its credential helper (the
// arguments kCredentialMode and an action) it answers from standard input; as its askpass (a
// prompt) it never answers: exit code 1, nothing on `out`.
int AskPass(const std::vector<std::string>& args, std::ostream& out);
// git's credential helper protocol: for "get" with the protocol and host fields of
// TAVLEN_GIT_HOST ("scheme://host[:port]"), the user name and token of the environment as
// "username=" and "password=" lines on `out`; nothing for any other request or action. Exit
// code 0.
int CredentialHelper(std::string_view action, std::istream& in, std::ostream& out);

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
