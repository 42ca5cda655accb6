#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/duration.hpp"
#include "base/result.hpp"
#include "base/yaml.hpp"
#include "internal/domain/metadata.hpp"

namespace tavlen::domain {

struct TestOptions {
  // Later steps still run after a failed step.
  bool ContinueOnFailure = false;
  // Default time limit of a step.
  base::Duration Timeout{0};
  // Environment changes made by the run are saved.
  bool PersistEnv = false;

  bool IsEmpty() const { return !ContinueOnFailure && Timeout.count() == 0 && !PersistEnv; }
  bool operator==(const TestOptions&) const = default;
};

struct TestVariableSource {
  // The process environment variable whose value the variable takes.
  std::string OsEnv;

  bool operator==(const TestVariableSource&) const = default;
};

// A variable of the run: either a value or a source.
struct TestVariable {
  std::string Key;
  std::string Value;
  std::optional<TestVariableSource> From;

  bool operator==(const TestVariable&) const = default;
};

// Names the stored request of a step: a request id, or a name ("request" or
// "collection/request").
struct TestRequestRef {
  std::string ID;
  std::string Ref;

  bool operator==(const TestRequestRef&) const = default;
};

struct TestKeyValue {
  std::string Key;
  std::string Value;

  bool operator==(const TestKeyValue&) const = default;
};

// Changes applied to the step's copy of the request.
struct TestStepOverrides {
  std::map<std::string, std::string> Variables;
  std::vector<TestKeyValue> Headers;
  std::vector<TestKeyValue> Query;
  std::string Body;

  bool operator==(const TestStepOverrides&) const = default;
};

struct TestRetry {
  // Further attempts after the first.
  int64_t Count = 0;
  base::Duration Delay{0};

  bool operator==(const TestRetry&) const = default;
};

struct TestAssertion {
  std::string Target;
  std::string Key;
  // A JSONPath expression.
  std::string Path;
  std::string Op;
  // The expected value exactly as the file gives it: false, 0 and "" are values, and a null
  // written in the file is kept as a null node. Absent when the file has no "value".
  std::optional<base::yaml::Node> Value;

  bool operator==(const TestAssertion&) const = default;
};

// Takes a value from the response into a run variable.
struct TestCapture {
  std::string Var;
  std::string From;
  std::string Key;
  std::string Path;

  bool operator==(const TestCapture&) const = default;
};

struct TestStep {
  // Unique within the test case.
  std::string ID;
  std::string Name;
  TestRequestRef Request;
  std::optional<TestStepOverrides> With;
  // Time limit of one attempt.
  base::Duration Timeout{0};
  std::optional<TestRetry> Retry;
  bool ContinueOnFailure = false;
  bool Disabled = false;
  std::vector<TestAssertion> Assert;
  std::vector<TestCapture> Capture;

  bool operator==(const TestStep&) const = default;
};

struct TestCaseSpec {
  std::string Description;
  std::vector<std::string> Tags;
  TestOptions Options;
  std::vector<TestVariable> Variables;
  std::vector<TestStep> Setup;
  std::vector<TestStep> Steps;
  // Run last, whatever happened before.
  std::vector<TestStep> Teardown;

  bool operator==(const TestCaseSpec&) const = default;
};

struct TestCase {
  std::string ApiVersion;
  std::string Kind;
  domain::MetaData MetaData;
  TestCaseSpec Spec;

  const std::string& ID() const { return MetaData.ID; }
  const std::string& GetKind() const { return Kind; }
  const std::string& GetName() const { return MetaData.Name; }
  void SetName(std::string name) { MetaData.Name = std::move(name); }
  base::Result<std::string> MarshalYaml() const;
  // A step must carry its "request" mapping (empty is fine); a file without one is refused.
  static base::Result<TestCase> UnmarshalYaml(std::string_view text);
  // As UnmarshalYaml, and a key the record does not have, at any depth, is an error naming it,
  // its path and its line. Any kind is read; the caller checks it.
  static base::Result<TestCase> UnmarshalYamlStrict(std::string_view text);

  // Setup, then steps, then teardown, in one new list.
  std::vector<TestStep> AllSteps() const;
  // A deep copy with a fresh id and the same name.
  TestCase Clone() const;

  bool operator==(const TestCase&) const = default;
};

TestCase NewTestCase(std::string name);

std::vector<TestStep> cloneSteps(const std::vector<TestStep>& steps);
// A deep copy of a value read from YAML.
base::yaml::Node cloneValue(const base::yaml::Node& value);

base::yaml::Node TestCaseToYaml(const TestCase& tc);
void ReadTestCase(const base::yaml::Reader& r, TestCase& tc);

}  // namespace tavlen::domain
