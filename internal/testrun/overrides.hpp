#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/result.hpp"
#include "internal/domain/key_value.hpp"
#include "internal/domain/request.hpp"
#include "internal/domain/test_case.hpp"

// How a test step finds its request and changes the copy it sends.
namespace tavlen::testrun {

// How the runner finds requests; the catalog implements it. Both hand out copies, whose
// in-memory collection id and name are set.
class RequestSource {
 public:
  virtual ~RequestSource() = default;
  // Standalone requests, then each collection's, in order.
  virtual std::vector<domain::Request> AllRequests() = 0;
  virtual std::optional<domain::Request> RequestByID(std::string_view id) = 0;
};

// "collection/name" for a request of a collection, else its name.
std::string RefOf(const domain::Request& request);
// By id, else (id unknown but a reference given, or no id) by a reference that names exactly one.
base::Result<domain::Request> Resolve(RequestSource& source, std::string_view id,
                                      std::string_view ref);
// Resolve's error for an id and a reference; none when the request is found. source must
// outlive the function.
std::function<std::optional<base::Error>(std::string_view id, std::string_view ref)> Finder(
    RequestSource& source);

// Resolve's answer from the requests' ids and references alone, for checking many steps without
// copying a request for each: build it once, then Check every step.
class RequestIndex {
 public:
  void Add(const std::string& id, const std::string& ref);
  // Resolve's error for the id and reference over the added requests; none when found.
  std::optional<base::Error> Check(std::string_view id, std::string_view ref) const;

 private:
  std::unordered_set<std::string> ids_;
  std::unordered_map<std::string, int> refs_;
};

// The step's headers, query and body applied to the request copy by its type.
void applyOverrides(domain::Request* request, const domain::TestStepOverrides* overrides);
// The first entry of that key in any case gets the value and is enabled; else one is appended.
void setHeader(std::vector<domain::KeyValue>* headers, std::string_view key,
               std::string_view value);
// The URL with the query parameter set: a key present several times stays once, at its first
// place; the fragment is kept.
std::string setQuery(std::string_view url, std::string_view key, std::string_view value);
// Query-component escaping of everything but "{{…}}" placeholders.
std::string escapeQuery(std::string_view text);
// The first entry of exactly that key gets the value and is enabled; else one is appended.
void setParam(std::vector<domain::KeyValue>* params, std::string_view key, std::string_view value);

}  // namespace tavlen::testrun
