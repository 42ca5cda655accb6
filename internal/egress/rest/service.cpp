#include "internal/egress/rest/service.hpp"

#include <optional>

#include "base/background.hpp"
#include "base/format.hpp"
#include "base/strings.hpp"
#include "base/url.hpp"
#include "internal/egress/errors.hpp"
#include "internal/egress/http_client.hpp"
#include "internal/egress/http_send.hpp"
#include "internal/egress/rest/body.hpp"
#include "internal/prefs/manager.hpp"
#include "internal/variables/variables.hpp"

namespace tavlen::egress::rest {

Service::Service() : HTTPProtocolClient([] { return prefs::GetGlobalConfig(); }) {}

Service::Service(ConfigSource config) : HTTPProtocolClient(std::move(config)) {}

base::Result<Response> Service::SendObject(const domain::Request* request,
                                           const domain::Environment* environment,
                                           const domain::Collection* collection) {
  return SendObject(base::BackgroundContext(), request, environment, collection);
}

base::Result<Response> Service::SendObject(const base::Context& ctx, const domain::Request* request,
                                           const domain::Environment* environment,
                                           const domain::Collection* collection) {
  if (!request || !request->Spec.HTTP) return base::Fail("invalid http request");
  domain::Request copy = request->Clone();
  copy.MetaData.ID = request->MetaData.ID;
  copy.CollectionID = request->CollectionID;
  copy.CollectionName = request->CollectionName;
  domain::HTTPRequestSpec& spec = *copy.Spec.HTTP;
  if (collection && spec.Request) {
    spec.Request->Headers = domain::MergeHeaders(collection->Spec.Headers, spec.Request->Headers);
    // A copy, so that substitution never writes into the collection.
    if (spec.Request->Auth.Type == domain::kAuthInherit) {
      spec.Request->Auth = collection->Spec.Auth.Clone();
    }
  }
  std::optional<domain::Environment> env;
  if (environment) env = *environment;
  return sendRequest(ctx, spec, env ? &*env : nullptr);
}

base::Result<Response> Service::sendRequest(const base::Context& ctx, domain::HTTPRequestSpec& spec,
                                            domain::Environment* environment) {
  // Built-in values first, so that they win over environment keys of the same name.
  const variables::VariableMap vars = variables::GetVariables();
  variables::ApplyToHTTPRequest(&vars, &spec);
  if (environment) {
    variables::ApplyToEnv(&vars, &environment->Spec);
    environment->ApplyToHTTPRequest(&spec);
  }

  OutgoingRequest out;
  out.Context = ctx;
  out.Method = spec.Method.empty() ? "GET" : spec.Method;
  if (!ValidMethod(out.Method)) {
    return base::Fail(
        base::Error(base::Sprintf("net/http: invalid method %q", out.Method), kInvalidRequest));
  }
  // A space or other byte typed into the URL, a row or a variable goes out escaped.
  auto url = base::ParseUrl(base::SendableURL(spec.URL));
  if (!url) return base::Fail(url.error());
  out.URL = std::move(*url);
  // "host:" reads as the host with its default port.
  if (out.URL.host.ends_with(':')) out.URL.host.pop_back();

  if (spec.Request) {
    const domain::HTTPRequest& r = *spec.Request;
    for (const domain::KeyValue& row : r.Headers) {
      if (row.Enable) out.Header.Add(row.Key, row.Value);
    }
    for (const domain::KeyValue& row : r.PathParams) {
      if (row.Enable) out.URL.path = base::ReplaceAll(out.URL.path, "{" + row.Key + "}", row.Value);
    }
    TAVLEN_TRY(applyBody(r, out, files_.get()));
    if (!r.Auth.IsEmpty()) ApplyAuth(r.Auth, out);
  }

  return Send(std::move(out), environment);
}

}  // namespace tavlen::egress::rest
