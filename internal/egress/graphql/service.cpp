/*
 * Sends a stored GraphQL request as an HTTP POST. SendObject checks the request, copies it and the
 * environment, and merges in the collection; sendRequest then substitutes variables, builds the
 * body and headers and hands the result to Send. Merging has to come before substitution so that
 * placeholders in the collection's headers and auth are filled too, and substitution before
 * RequestBody, which parses the variables text.
 */
#include "internal/egress/graphql/service.hpp"

#include <optional>

#include "base/background.hpp"
#include "base/format.hpp"
#include "base/url.hpp"
#include "internal/egress/graphql/body.hpp"
#include "internal/egress/http_client.hpp"
#include "internal/egress/http_send.hpp"
#include "internal/prefs/manager.hpp"
#include "internal/variables/variables.hpp"

namespace tavlen::egress::graphql {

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
  // Catches a null request as well as one of another kind, whose GraphQL part is not set.
  if (!request || !request->Spec.GraphQL) return base::Fail("invalid graphql request");
  domain::Request copy = request->Clone();
  copy.MetaData.ID = request->MetaData.ID;
  copy.CollectionID = request->CollectionID;
  copy.CollectionName = request->CollectionName;
  domain::GraphQLRequestSpec& spec = *copy.Spec.GraphQL;
  if (collection) {
    // A request row wins over a collection row of the same name.
    spec.Headers = domain::MergeHeaders(collection->Spec.Headers, spec.Headers);
    // A copy, so that substitution never writes into the collection.
    if (spec.Auth.Type == domain::kAuthInherit) spec.Auth = collection->Spec.Auth.Clone();
  }
  std::optional<domain::Environment> env;
  // Copied because sendRequest substitutes built-in values inside the environment itself; without
  // an environment a null pointer is passed on and that step is skipped.
  if (environment) env = *environment;
  return sendRequest(ctx, spec, env ? &*env : nullptr);
}

base::Result<Response> Service::sendRequest(const base::Context& ctx,
                                            domain::GraphQLRequestSpec& spec,
                                            domain::Environment* environment) {
  // Built-in values first, so that they win over environment keys of the same name.
  const variables::VariableMap vars = variables::GetVariables();
  variables::ApplyToGraphQLRequest(&vars, &spec);
  if (environment) {
    // Environment values may contain built-in variables themselves, so they are filled in before
    // the environment is applied to the request.
    variables::ApplyToEnv(&vars, &environment->Spec);
    environment->ApplyToGraphQLRequest(&spec);
  }

  auto body = RequestBody(spec.Query, spec.Variables);
  if (!body) return base::Fail(body.error());

  OutgoingRequest out;
  out.Context = ctx;
  out.Method = "POST";
  auto url = base::ParseUrl(base::SendableURL(spec.URL));
  if (!url) return base::Fail(url.error());
  out.URL = std::move(*url);
  // "host:" reads as the host with its default port.
  if (out.URL.host.ends_with(':')) out.URL.host.pop_back();
  out.Body = std::move(*body);

  out.Header.Set("Content-Type", "application/json");
  // Added, not set: a row of the user's own adds a second value beside the first.
  for (const domain::KeyValue& row : spec.Headers) {
    if (row.Enable) out.Header.Add(row.Key, row.Value);
  }
  // Runs after the header rows, so ApplyAuth works on a request that already carries them.
  if (!spec.Auth.IsEmpty()) ApplyAuth(spec.Auth, out);

  return Send(std::move(out), environment);
}

}  // namespace tavlen::egress::graphql
