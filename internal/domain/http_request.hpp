#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/yaml.hpp"
#include "internal/domain/auth.hpp"
#include "internal/domain/key_value.hpp"
#include "internal/domain/last_used_environment.hpp"
#include "internal/domain/post_request.hpp"
#include "internal/domain/pre_request.hpp"
#include "internal/domain/variable.hpp"

namespace tavlen::domain {

inline constexpr std::string_view kBodyNone = "none";
inline constexpr std::string_view kBodyJSON = "json";
inline constexpr std::string_view kBodyXML = "xml";
inline constexpr std::string_view kBodyText = "text";
inline constexpr std::string_view kBodyFormData = "formData";
inline constexpr std::string_view kBodyBinary = "binary";
inline constexpr std::string_view kBodyURLEncoded = "urlencoded";

inline constexpr std::string_view kFormFieldText = "text";
inline constexpr std::string_view kFormFieldFile = "file";

struct FormField {
  std::string ID;
  std::string Type;
  std::string Key;
  std::string Value;
  std::vector<std::string> Files;
  bool Enable = false;

  bool operator==(const FormField&) const = default;
};

struct FormData {
  std::vector<FormField> Fields;

  bool operator==(const FormData&) const = default;
};

struct Body {
  std::string Type;
  std::string Data;
  domain::FormData FormData;
  std::vector<KeyValue> URLEncoded;
  std::string BinaryFilePath;

  domain::Body Clone() const { return *this; }
  bool operator==(const domain::Body&) const = default;
};

// A saved response example, carried unchanged.
struct HTTPResponse {
  std::vector<KeyValue> Headers;
  std::string Body;
  std::vector<KeyValue> Cookies;

  bool operator==(const HTTPResponse&) const = default;
};

struct HTTPRequest {
  std::vector<KeyValue> Headers;
  std::vector<KeyValue> PathParams;
  std::vector<KeyValue> QueryParams;
  domain::Body Body;
  domain::Auth Auth;
  std::vector<Variable> Variables;
  domain::PreRequest PreRequest;
  domain::PostRequest PostRequest;

  // New lists and body; the pre-request record's tunnel and trigger parts stay shared.
  HTTPRequest Clone() const { return *this; }
  bool operator==(const HTTPRequest&) const = default;
};

struct HTTPRequestSpec {
  std::string Method;
  std::string URL;
  domain::LastUsedEnvironment LastUsedEnvironment;
  std::optional<HTTPRequest> Request;
  std::vector<HTTPResponse> Responses;

  HTTPRequestSpec Clone() const { return *this; }
  // Copies of the record's actions; empty records without a request record.
  domain::PreRequest GetPreRequest() const;
  domain::PostRequest GetPostRequest() const;
  // The URL with "{key}" of every enabled path parameter, then of every enabled query parameter,
  // replaced by the row's value; plain text, no escaping.
  std::string RenderParams() const;

  bool operator==(const HTTPRequestSpec&) const = default;
};

base::yaml::Node HTTPRequestSpecToYaml(const HTTPRequestSpec& spec);
void ReadHTTPRequestSpec(const base::yaml::Reader& r, HTTPRequestSpec& spec);
void ReadFormField(const base::yaml::Reader& r, FormField& f);

}  // namespace tavlen::domain
