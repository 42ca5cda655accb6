/*
 * Maps an auth record to a YAML mapping and back. The type and the three credential parts are
 * handled independently: neither direction looks at the type to decide which parts to process, so
 * a part that belongs to another type is still written and read.
 */
#include "internal/domain/auth.hpp"

namespace tavlen::domain {

using base::yaml::MapBuilder;
using base::yaml::Node;
using base::yaml::Reader;

Node AuthToYaml(const Auth& auth) {
  MapBuilder b;
  b.Text("type", auth.Type);
  if (auth.BasicAuth) {
    b.Value("basicAuth", MapBuilder()
                             .Text("username", auth.BasicAuth->Username)
                             .Text("password", auth.BasicAuth->Password)
                             .Build());
  }
  if (auth.TokenAuth) {
    b.Value("tokenAuth", MapBuilder().Text("token", auth.TokenAuth->Token).Build());
  }
  // The key is apiKey, without the Auth ending its siblings have, and ReadAuth looks up the same
  // name.
  if (auth.APIKeyAuth) {
    b.Value("apiKey", MapBuilder()
                          .Text("key", auth.APIKeyAuth->Key)
                          .Text("value", auth.APIKeyAuth->Value)
                          .Build());
  }
  return b.Build();
}

void ReadAuth(const Reader& r, Auth& auth) {
  r["type"] >> auth.Type;
  r["basicAuth"].ReadOptional(auth.BasicAuth, [](const Reader& p, BasicAuth& a) {
    p["username"] >> a.Username;
    p["password"] >> a.Password;
  });
  r["tokenAuth"].ReadOptional(auth.TokenAuth,
                              [](const Reader& p, TokenAuth& a) { p["token"] >> a.Token; });
  r["apiKey"].ReadOptional(auth.APIKeyAuth, [](const Reader& p, APIKeyAuth& a) {
    p["key"] >> a.Key;
    p["value"] >> a.Value;
  });
}

}  // namespace tavlen::domain
