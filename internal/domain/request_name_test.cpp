/*
 * Pins down how request names, automatic names and targets are derived, mostly through tables of
 * inputs and expected texts. The requests come from the New functions, so several expected values
 * depend on the default URLs and address set there. Changing one of those defaults means updating
 * the tables here.
 */
#include "internal/domain/request_name.hpp"

#include <gtest/gtest.h>

namespace tavlen::domain {
namespace {

TEST(RequestNameTest, UrlDisplayForm) {
  struct Case {
    const char* url;
    const char* want;
  };
  const Case cases[] = {
      {"http://localhost:8443/v1/items/?page=2", "localhost:8443/v1/items"},
      {"{{base}}/items/", "{{base}}/items"},
      {"  https://example.com/  ", "example.com"},
      {"https://example.com", "example.com"},
      {"https://user:pw@api.test/a%20b/c#frag", "api.test/a%20b/c"},
      {"https://api.test/a//", "api.test/a/"},
      {"wss://echo.test/ws/echo", "echo.test/ws/echo"},
      {"/relative/path/?x=1", "/relative/path"},
      {"{{scheme}}://{{host}}/x?y#z", "{{host}}/x"},
      {"http://[::1", "[::1"},
      {"ftp://files.test:21", "files.test:21"},
      {"///", ""},
      {"   ", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    // The input is added to the message because the loop runs many rows through this one check.
    EXPECT_EQ(urlDisplayFromString(c.url), c.want) << c.url;
  }
}

Request Http(std::string name, std::string method, std::string url) {
  Request r = NewHTTPRequest(std::move(name));
  // NewHTTPRequest has already emplaced the HTTP part, so the dereference is valid; a test that
  // needs the part absent resets it afterwards.
  r.Spec.HTTP->Method = std::move(method);
  r.Spec.HTTP->URL = std::move(url);
  return r;
}

TEST(RequestNameTest, AutoNameAndTargetPerProtocol) {
  Request grpc = NewGRPCRequest("New Request");
  Request grpc_method = NewGRPCRequest("");
  grpc_method.Spec.GRPC->LasSelectedMethod = "  users.v1.Users/Get ";
  // The parts are held by value, so resetting the copy's part leaves grpc intact for its own row.
  Request grpc_bare = grpc;
  grpc_bare.Spec.GRPC.reset();
  Request gql = NewGraphQLRequest("");
  Request ws = NewWebSocketRequest("");
  // The trailing slash and outer blanks tell the two results apart: the automatic name drops the
  // slash and the scheme, while the target only loses the blanks.
  ws.Spec.WebSocket->URL = " ws://localhost:9000/socket/ ";
  Request ws_bare = ws;
  ws_bare.Spec.WebSocket.reset();
  Request http_empty = Http("", "DELETE", "  ");
  Request http_bare = Http("", "GET", "x");
  http_bare.Spec.HTTP.reset();
  Request other = Http("", "GET", "https://h.test/x");
  // A type that matches no known protocol, with the HTTP part still in place, exercises the final
  // fallback of both functions.
  other.MetaData.Type = "soap";

  struct Case {
    const char* label;
    const Request* req;
    const char* auto_name;
    const char* target;
  };
  Request http = Http("", "POST", " https://api.test/v1/orders/?a=1 ");
  // The rows hold pointers to the local requests above, so those must be declared before the table
  // and outlive the loop.
  const Case cases[] = {
      {"grpc without method", &grpc, "New Request", "localhost:8090"},
      {"grpc with method", &grpc_method, "users.v1.Users/Get", "localhost:8090 users.v1.Users/Get"},
      {"grpc without part", &grpc_bare, "New Request", ""},
      {"graphql", &gql, "example.com/graphql", "https://example.com/graphql"},
      {"websocket", &ws, "localhost:9000/socket", "ws://localhost:9000/socket/"},
      {"websocket without part", &ws_bare, "New Request", ""},
      {"http", &http, "api.test/v1/orders", "POST https://api.test/v1/orders/?a=1"},
      {"http with empty url", &http_empty, "New Request", ""},
      {"http without part", &http_bare, "New Request", ""},
      {"other type reads the http part", &other, "h.test/x", "GET https://h.test/x"},
      {"absent", nullptr, "New Request", ""},
  };
  for (const Case& c : cases) {
    // Names the failing row for both checks below, including the row whose request is null.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(RequestAutoName(c.req), c.auto_name);
    EXPECT_EQ(RequestTarget(c.req), c.target);
  }
}

TEST(RequestNameTest, DisplayNameUsesTheAutoNameForBlankOrDefaultNames) {
  struct Case {
    const char* name;
    bool uses_auto;
    const char* display;
    const char* info;
  };
  // The URL stays at the default of NewHTTPRequest, so each automatic row displays "example.com".
  // The last row separates the two readers: the display name is trimmed, but RequestInfoNameValue
  // returns the text as stored.
  const Case cases[] = {
      {"", true, "example.com", ""},
      {"   ", true, "example.com", ""},
      {"New Request", true, "example.com", ""},
      {"  New Request  ", true, "example.com", ""},
      {"new request", false, "new request", "new request"},
      {"  Orders  ", false, "Orders", "  Orders  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request r = NewHTTPRequest(c.name);
    EXPECT_EQ(RequestUsesAutoName(c.name), c.uses_auto);
    EXPECT_EQ(RequestDisplayName(&r), c.display);
    EXPECT_EQ(RequestInfoNameValue(&r), c.info);
  }
  // Without a request the label still has text to show, while the stored name is empty.
  EXPECT_EQ(RequestDisplayName(nullptr), "New Request");
  EXPECT_EQ(RequestInfoNameValue(nullptr), "");
}

TEST(RequestNameTest, SetRequestInfoNameStoresBlankAsNewRequest) {
  Request r = NewHTTPRequest("x");
  SetRequestInfoName(&r, "  Orders ");
  // The name keeps its blanks, which shows that trimming serves only the blank test and not the
  // stored value.
  EXPECT_EQ(r.MetaData.Name, "  Orders ");
  SetRequestInfoName(&r, " \t");
  EXPECT_EQ(r.MetaData.Name, "New Request");
  // There is no result to compare; the call just has to return without touching the null pointer.
  SetRequestInfoName(nullptr, "ignored");
}

}  // namespace
}  // namespace tavlen::domain
