#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/duration.hpp"
#include "base/result.hpp"
#include "base/time.hpp"
#include "internal/domain/environment.hpp"
#include "internal/domain/request.hpp"
#include "internal/domain/test_case.hpp"
#include "internal/egress/response.hpp"
#include "internal/sender/owner.hpp"
#include "internal/testrun/assertions.hpp"
#include "internal/testrun/overrides.hpp"
#include "internal/testrun/scope.hpp"

// Runs one test case: setup, the selected main steps and teardown, each step sending a stored
// request with retries and a time-out, then checking its assertions and taking its captures.
namespace tavlen::testrun {

// What one send gave: a response, an error, or both.
struct SendOutcome {
  std::optional<egress::Response> Response;
  std::optional<base::Error> Err;
};

// Sends one request with an environment it may change; it may run on several threads at once. The
// owner's context ends it early: the runner ends it once the step stops waiting for it (the
// step's time-out, the run's stop); the result of a send that ends late is dropped.
class Sender {
 public:
  virtual ~Sender() = default;
  // owner: the step's, whose workspace its scripts are trusted by.
  virtual SendOutcome Send(const domain::Request& request, domain::Environment* environment,
                           const sender::Owner& owner) = 0;
};

using SenderFactory = std::function<std::shared_ptr<Sender>()>;

struct Config {
  SenderFactory NewSender;
  // Must outlive the runner's runs.
  RequestSource* Requests = nullptr;
  std::function<base::Status(const domain::Environment&)> SaveEnv;
  testrun::Getenv Getenv;
};

using Status = std::string;
inline constexpr std::string_view kRunning = "running";
inline constexpr std::string_view kPassed = "passed";
inline constexpr std::string_view kFailed = "failed";
inline constexpr std::string_view kError = "error";
inline constexpr std::string_view kSkipped = "skipped";
inline constexpr std::string_view kCancelled = "cancelled";

// Bodies kept in a step's response summary are cut to this many bytes.
inline constexpr size_t kMaxSummaryBody = 65536;

struct RequestSummary {
  std::string ID, Name, Protocol, Method, URL;
};
struct ResponseSummary {
  int64_t Status = 0;
  int64_t Size = 0;
  base::Duration Time{0};
  std::map<std::string, std::string> Headers;
  std::string Body;
  bool Truncated = false;
};

struct StepResult {
  std::string Section;
  std::string StepID;
  std::string Name;
  testrun::Status Status;
  int64_t Attempts = 0;
  base::Duration Duration{0};
  std::optional<RequestSummary> Request;
  std::optional<ResponseSummary> Response;
  std::vector<AssertionResult> Assertions;
  std::vector<CaptureResult> Captures;
  std::string Message;
};

struct Run {
  std::string ID;
  std::string CaseID;
  std::string CaseName;
  std::string EnvName;
  testrun::Status Status;
  base::Time Started;
  base::Duration Duration{0};
  std::vector<StepResult> Steps;
  std::string Message;

  // Status to the number of step results with it.
  std::map<std::string, int> Counts() const;
};

void to_json(nlohmann::json& j, const RequestSummary& r);
void to_json(nlohmann::json& j, const ResponseSummary& r);
void to_json(nlohmann::json& j, const StepResult& r);
void to_json(nlohmann::json& j, const Run& r);

enum class EventKind { StepStarted = 0, StepFinished = 1, RunFinished = 2 };
struct Event {
  EventKind Kind = EventKind::StepStarted;
  std::optional<StepResult> Step;
  const testrun::Run* Run = nullptr;  // RunFinished only; valid during the callback
};

struct Options {
  std::optional<domain::Environment> Env;
  std::vector<std::string> Only;
  std::function<void(const Event&)> OnEvent;
  // Teardown runs after a cancelled run too; this ends it (leaving the workspace, the program's
  // quit). None: never.
  std::optional<base::Context> Teardown;
  // The workspace the run belongs to, taken when it starts: its scripts run under that
  // workspace's trust whichever is open by then.
  sender::Owner Owner;
};

// Keeps no state between runs; several runs may go on at once.
class Runner {
 public:
  explicit Runner(Config config);
  // Runs on the caller's thread and calls OnEvent there; every failure is in the record.
  testrun::Run Run(const base::Context& ctx, const domain::TestCase& tc,
                   const Options& options) const;

 private:
  Config config_;
};

std::unique_ptr<Runner> New(Config config);

}  // namespace tavlen::testrun
