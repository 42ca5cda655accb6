/*
 * Checks that requests pass between YAML text and Request objects without loss, and that defaults,
 * constructors, cloning and accessors give the expected content. MustLoad and MustSave wrap the
 * two directions and turn a failure into a test failure plus an empty value, so helpers can be
 * chained. Documents come from the testdata files, one for each of the four protocols, or are
 * written inline. The last tests feed a document to the YAML parser in pieces, with list decoders
 * registered beforehand, and look at which lists remain as nodes in the tree.
 */
#include "internal/domain/request.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/encoding.hpp"
#include "base/file.hpp"
#include "internal/domain/collection.hpp"
#include "internal/domain/environment.hpp"

namespace tavlen::domain {
namespace {

// A file that cannot be read fails the test under its name and gives an empty text, which MustLoad
// then reports as a bad document.
std::string ReadTestdata(const std::string& name) {
  auto text = base::ReadFile(std::string(TAVLEN_SOURCE_DIR) + "/internal/domain/testdata/" + name);
  EXPECT_TRUE(text) << name;
  return text ? *text : "";
}

// Asking for error() in the message is fine on success, because gtest evaluates the streamed text
// only when the expectation fails.
Request MustLoad(std::string_view text) {
  auto req = Request::UnmarshalYaml(text);
  EXPECT_TRUE(req) << req.error().Message();
  return req ? *req : Request{};
}

std::string MustSave(const Request& req) {
  auto text = req.MarshalYaml();
  EXPECT_TRUE(text);
  return text ? *text : "";
}

// The saved text must equal the file byte for byte, so the testdata files have to be in the
// emitter's own layout and field order. Changing how requests are written means changing these
// files as well.
TEST(RequestYamlTest, EachKindLoadsAndSavesToTheSameDocument) {
  for (const char* name : {"http.yaml", "grpc.yaml", "graphql.yaml", "websocket.yaml"}) {
    SCOPED_TRACE(name);
    std::string text = ReadTestdata(name);
    Request req = MustLoad(text);
    EXPECT_EQ(MustSave(req), text);
    EXPECT_EQ(MustLoad(MustSave(req)), req);
  }
}

// A round trip alone would not notice two fields swapped in both reading and writing. Looking at
// single values shows that each text lands in its proper member.
TEST(RequestYamlTest, LoadedDocumentHoldsEveryField) {
  Request req = MustLoad(ReadTestdata("http.yaml"));
  // The kinds of request are optional parts, so ASSERT stops the test before an empty one is
  // dereferenced below.
  ASSERT_TRUE(req.Spec.HTTP);
  ASSERT_TRUE(req.Spec.HTTP->Request);
  const HTTPRequest& r = *req.Spec.HTTP->Request;
  EXPECT_EQ(req.MetaData.Description, "Creates an order.\nNeeds a token.");
  EXPECT_EQ(r.Headers[1].Value, "yes");
  EXPECT_FALSE(r.Headers[1].Enable);
  EXPECT_EQ(r.PathParams[0].Value, "123");
  EXPECT_EQ(r.Body.FormData.Fields[0].Files,
            (std::vector<std::string>{"/tmp/a.png", "/tmp/b.png"}));
  // The field holds the word "null" as text and is not taken for a missing value.
  EXPECT_EQ(r.Body.FormData.Fields[1].Value, "null");
  EXPECT_TRUE(r.Body.URLEncoded[0].Secret);
  EXPECT_EQ(r.Auth.BasicAuth->Password, "123");
  EXPECT_EQ(r.Auth.TokenAuth->Token, "t0k3n");
  EXPECT_EQ(r.Variables[0].TargetEnvVariable, "token");
  EXPECT_EQ(r.Variables[0].OnStatusCode, 200);
  EXPECT_EQ(r.PreRequest.SShTunnel->Port, 22);
  EXPECT_EQ(r.PreRequest.KubernetesTunnel->TargetType, "service");
  EXPECT_EQ(r.PreRequest.TriggerRequest->RequestID, "r1");
  EXPECT_EQ(r.PostRequest.PostRequestSet.StatusCode, 201);
  EXPECT_EQ(req.Spec.HTTP->Responses[0].Body, "ok");

  Request grpc = MustLoad(ReadTestdata("grpc.yaml"));
  ASSERT_TRUE(grpc.Spec.GRPC);
  EXPECT_TRUE(grpc.Spec.GRPC->Services[0].Methods[0].IsStreamingServer);
  EXPECT_EQ(grpc.Spec.GRPC->Settings.MaxReceiveMessageSizeMB, 16);
  EXPECT_EQ(grpc.Spec.GRPC->Settings.MaxSendMessageSizeMB, 0);
  EXPECT_EQ(grpc.Spec.GRPC->Body, "{\"id\": 1}");

  Request ws = MustLoad(ReadTestdata("websocket.yaml"));
  ASSERT_TRUE(ws.Spec.WebSocket);
  // A subprotocol such as "1.0" looks like a number but must stay text, with its ".0".
  EXPECT_EQ(ws.Spec.WebSocket->Subprotocols, (std::vector<std::string>{"chat.v1", "1.0"}));
  EXPECT_EQ(ws.Spec.WebSocket->Settings.ConnectTimeoutSec, 10);
  EXPECT_EQ(ws.Spec.WebSocket->Settings.PingIntervalSec, 0);
  EXPECT_EQ(ws.Spec.WebSocket->Message, "{\"hello\": \"world\"}\n");
}

TEST(RequestYamlTest, NewRequestsAreWrittenWithNullsAndEmptyLists) {
  Request http = NewHTTPRequest("Orders");
  // A fixed id replaces the random one so that the whole text can be compared. It also keeps the
  // search for "c1" below dependable, as a random UUID could contain those characters by chance.
  http.MetaData.ID = "id-1";
  // Lists are written even when empty, as "[]", while optional parts that are not there, such as
  // basic auth, leave no key. The Content-Type row is present but disabled.
  EXPECT_EQ(MustSave(http),
            "apiVersion: v1\n"
            "kind: Request\n"
            "metadata:\n"
            "  id: id-1\n"
            "  name: Orders\n"
            "  type: http\n"
            "spec:\n"
            "  http:\n"
            "    method: GET\n"
            "    url: https://example.com\n"
            "    lastUsedEnvironment:\n"
            "      id: \"\"\n"
            "      name: \"\"\n"
            "    request:\n"
            "      headers:\n"
            "        - id: \"\"\n"
            "          key: Content-Type\n"
            "          value: application/json\n"
            "          enable: false\n"
            "      pathParams: []\n"
            "      queryParams: []\n"
            "      body:\n"
            "        type: \"\"\n"
            "        data: \"\"\n"
            "      auth:\n"
            "        type: \"\"\n"
            "      variables: []\n"
            "      preRequest:\n"
            "        type: \"\"\n"
            "        script: \"\"\n"
            "      postRequest:\n"
            "        type: \"\"\n"
            "        script: \"\"\n"
            "        set:\n"
            "          target: \"\"\n"
            "          statusCode: 0\n"
            "          from: \"\"\n"
            "          fromKey: \"\"\n"
            "    responses: []\n");

  // Without its request part the document says "request: null" instead of dropping the key. The
  // other protocols are treated differently: no trace of them is written.
  http.Spec.HTTP->Request.reset();
  http.CollectionID = "c1";
  http.CollectionName = "Shop";
  std::string text = MustSave(http);
  EXPECT_NE(text.find("    request: null\n"), std::string::npos) << text;
  // The collection's id and name are carried on the object in memory only, so neither may show up
  // in the saved text.
  EXPECT_EQ(text.find("c1"), std::string::npos);
  EXPECT_EQ(text.find("Shop"), std::string::npos);
  EXPECT_EQ(text.find("websocket"), std::string::npos);
  EXPECT_EQ(text.find("grpc"), std::string::npos);

  Request ws = NewWebSocketRequest("Chat");
  ws.MetaData.ID = "id-2";
  // A WebSocket request has no postRequest section. Its unset settings shrink to "{}", whereas the
  // gRPC settings checked below write their zero and empty values out.
  EXPECT_EQ(MustSave(ws),
            "apiVersion: v1\n"
            "kind: Request\n"
            "metadata:\n"
            "  id: id-2\n"
            "  name: Chat\n"
            "  type: websocket\n"
            "spec:\n"
            "  websocket:\n"
            "    url: wss://echo.websocket.org/ws/echo\n"
            "    headers: []\n"
            "    auth:\n"
            "      type: none\n"
            "    message: \"\"\n"
            "    messageFormat: text\n"
            "    settings: {}\n"
            "    lastUsedEnvironment:\n"
            "      id: \"\"\n"
            "      name: \"\"\n"
            "    preRequest:\n"
            "      type: none\n"
            "      script: \"\"\n");

  Request grpc = NewGRPCRequest("Users");
  text = MustSave(grpc);
  // The random id is left in place here because the search covers only the settings lines, not the
  // whole document.
  EXPECT_NE(
      text.find("      insecure: true\n      timeoutMilliseconds: 0\n      nameOverride: \"\"\n"
                "      rootCertFile: \"\"\n"),
      std::string::npos)
      << text;
}

// Puts the same awkward text into many fields at once, so a field that is written without proper
// quoting shows up as a difference after loading.
TEST(RequestYamlTest, TrickyTextsSurviveInEveryKindOfField) {
  // Written plainly, many of these would change on reading: "yes" and "on" can turn into booleans,
  // "0x1F" and "1e3" into numbers, "~" into null, and "# not a comment" would vanish. Others test
  // outer spaces, leading and trailing line breaks, a carriage return and text beyond ASCII.
  const std::string texts[] = {
      "yes",
      "No",
      "on",
      "123",
      "-1.5",
      "0x1F",
      "1e3",
      "",
      "null",
      "~",
      "true",
      " lead",
      "trail ",
      "a: b",
      "# not a comment",
      "- item",
      "{\"json\": [1, 2]}",
      "line one\nline two",
      "ends with newline\n",
      "\n\nleading blank lines",
      "tab\tinside",
      "caf\xc3\xa9 \xf0\x9f\x98\x80 \xe6\x97\xa5\xe6\x9c\xac",
      "{{base}}/v1/{id}",
      "2024-01-02",
      "back\\slash \"quoted\"",
      "cr\r\nlf",
  };
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    Request req = NewHTTPRequest(t);
    req.MetaData.Description = t;
    HTTPRequestSpec& http = *req.Spec.HTTP;
    http.URL = t;
    http.Method = t;
    // Both references point into req itself, so the assignments below fill the object that is
    // saved.
    HTTPRequest& r = *http.Request;
    KeyValue header;
    header.ID = header.Key = header.Value = t;
    r.Headers.push_back(header);
    r.Body.Data = t;
    FormField field;
    field.Type = "file";
    field.Key = field.Value = t;
    field.Files = {t};
    r.Body.FormData.Fields.push_back(field);
    r.Auth.BasicAuth = BasicAuth{t, t};
    r.PreRequest.Script = t;
    r.PostRequest.PostRequestSet.FromKey = t;
    Variable var;
    var.ID = var.TargetEnvVariable = var.From = var.JsonPath = t;
    r.Variables.push_back(var);
    // Whole objects are compared, so the id and the fields left alone must come back unchanged
    // too.
    Request back = MustLoad(MustSave(req));
    EXPECT_EQ(back, req);

    // A second request covers what HTTP lacks: a plain list of texts in Subprotocols, and saved
    // messages whose four fields all hold the text.
    Request ws = NewWebSocketRequest("ws");
    ws.Spec.WebSocket->Subprotocols = {t, t};
    ws.Spec.WebSocket->Message = t;
    ws.Spec.WebSocket->SavedMessages.push_back({t, t, t, t});
    EXPECT_EQ(MustLoad(MustSave(ws)), ws);
  }
}

// Unknown keys are skipped at the top, in the metadata and inside a part, so a document with more
// fields than the program knows still loads. Loading alone fills no gaps: Method stays empty until
// SetDefaultValues is called.
TEST(RequestYamlTest, ReadingIgnoresUnknownKeysAndLeavesMissingOnesEmpty) {
  Request req = MustLoad(
      "apiVersion: v1\n"
      "kind: Request\n"
      "extra: [1, 2]\n"
      "metadata: {id: a, name: b, type: http, color: red}\n"
      "spec:\n"
      "  http:\n"
      "    url: https://x.test\n"
      "    future: {deep: true}\n");
  ASSERT_TRUE(req.Spec.HTTP);
  EXPECT_EQ(req.Spec.HTTP->URL, "https://x.test");
  EXPECT_EQ(req.Spec.HTTP->Method, "");
  EXPECT_FALSE(req.Spec.HTTP->Request);
  EXPECT_FALSE(req.Spec.GRPC);
  EXPECT_FALSE(req.Spec.WebSocket);
}

// A reader must learn which field is wrong, so the messages give the full path with list
// positions, as in "spec.http.request.headers[0].enable".
TEST(RequestYamlTest, BadDocumentsGiveErrorsNamingTheField) {
  struct Case {
    const char* text;
    const char* want;  // part of the error text
  };
  // Scalars are judged by how they are written: a quoted "5" is text and refused where an integer
  // belongs. The "maybe" case also expects the line, and its flag stands on the sixth line of the
  // text. The last document has an alias inside the very node it refers to, which must end in an
  // error and not in endless nesting.
  const Case cases[] = {
      {"apiVersion: v1\nkind: Request\nmetadata: [\n", "yaml: line"},
      {"kind: Request\n\tbad: tab\n", "yaml:"},
      {"", "empty document"},
      {"just text\n", "expected a Request document"},
      {"- a\n- b\n", "expected a Request document"},
      {"kind: Collection\nmetadata: {id: x}\n",
       "field \"kind\": expected \"Request\", found \"Collection\""},
      {"kind: [Request]\n", "field \"kind\": expected text"},
      {"kind: Request\nmetadata: text\n", "field \"metadata\": expected a mapping"},
      {"kind: Request\nmetadata: {name: [a]}\n", "field \"metadata.name\": expected text"},
      {"kind: Request\nspec:\n  http:\n    request:\n      headers:\n        - enable: maybe\n",
       "field \"spec.http.request.headers[0].enable\": expected true or false, found \"maybe\" "
       "(line 6)"},
      {"kind: Request\nspec:\n  http:\n    request:\n      headers: {a: b}\n",
       "field \"spec.http.request.headers\": expected a list"},
      {"kind: Request\nspec:\n  grpc:\n    settings:\n      timeoutMilliseconds: soon\n",
       "field \"spec.grpc.settings.timeoutMilliseconds\": expected an integer"},
      {"kind: Request\nspec:\n  grpc:\n    settings:\n      timeoutMilliseconds: \"5\"\n",
       "field \"spec.grpc.settings.timeoutMilliseconds\": expected an integer"},
      {"kind: Request\nspec:\n  http:\n    request:\n      preRequest:\n        sshTunnel: 5\n",
       "field \"spec.http.request.preRequest.sshTunnel\": expected a mapping"},
      {"kind: Request\nspec:\n  websocket:\n    subprotocols: chat\n",
       "field \"spec.websocket.subprotocols\": expected a list"},
      {"kind: Request\nspec:\n  graphql:\n    variables: {first: 1}\n",
       "field \"spec.graphql.variables\": expected text"},
      {"kind: Request\nspec: {grpc: {services: [{methods: [{IsStreamingClient: 2}]}]}}\n",
       "field \"spec.grpc.services[0].methods[0].IsStreamingClient\""},
      {"kind: Request\na: &x [*x]\n", "yaml:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto req = Request::UnmarshalYaml(c.text);
    // ASSERT ends the test if the document loads after all, since there would be no error to read
    // on the next line.
    ASSERT_FALSE(req);
    EXPECT_NE(req.error().Message().find(c.want), std::string::npos) << req.error().Message();
  }
}

TEST(RequestDefaultsTest, FillsTheGapsPerProtocol) {
  // Fills defaults on a freshly loaded document, so the cases below begin with gaps as they appear
  // in files. An id already there is kept; a missing one is generated.
  auto load = [](const std::string& text) {
    Request req = MustLoad(text);
    req.SetDefaultValues();
    return req;
  };

  Request keeps_id = load("metadata: {id: my-id, type: http}\nspec: {http: {request: {}}}\n");
  EXPECT_EQ(keeps_id.MetaData.ID, "my-id");

  // The request part is there but empty, so auth and both actions are entirely empty and get the
  // type "none". A missing method and URL are filled as well.
  Request http = load("metadata: {type: http}\nspec: {http: {request: {}}}\n");
  EXPECT_TRUE(base::IsUUID(http.MetaData.ID));
  EXPECT_EQ(http.Spec.HTTP->Method, "GET");
  EXPECT_EQ(http.Spec.HTTP->URL, kPlaceholderHTTPURL);
  EXPECT_EQ(http.Spec.HTTP->Request->Auth.Type, "none");
  EXPECT_EQ(http.Spec.HTTP->Request->PreRequest.Type, "none");
  EXPECT_EQ(http.Spec.HTTP->Request->PostRequest.Type, "none");

  // A record that has something of its own is not entirely empty and keeps what it has.
  Request basic = load(
      "metadata: {type: http}\nspec: {http: {method: PUT, url: /x, request: {auth: {type: basic}, "
      "preRequest: {script: x}, postRequest: {set: {statusCode: 200}}}}}\n");
  EXPECT_EQ(basic.Spec.HTTP->Method, "PUT");
  EXPECT_EQ(basic.Spec.HTTP->URL, "/x");
  EXPECT_EQ(basic.Spec.HTTP->Request->Auth.Type, "basic");
  // The type "basic" alone makes the auth count as filled. No empty credentials are invented for
  // it.
  EXPECT_FALSE(basic.Spec.HTTP->Request->Auth.BasicAuth);
  // A script without a type blocks the default: the type stays empty and does not become "none". A
  // status code does the same for the post-request below.
  EXPECT_EQ(basic.Spec.HTTP->Request->PreRequest.Type, "");
  EXPECT_EQ(basic.Spec.HTTP->Request->PostRequest.Type, "");

  // An empty tokenAuth is still a part that is present, so Auth::IsEmpty is false and the type is
  // left alone.
  Request token_only =
      load("metadata: {type: http}\nspec: {http: {request: {auth: {tokenAuth: {}}}}}\n");
  EXPECT_EQ(token_only.Spec.HTTP->Request->Auth.Type, "");

  // For gRPC the server address gets a default, but the types of auth and actions stay empty,
  // unlike in the other three protocols.
  Request grpc = load("metadata: {type: grpc}\nspec: {grpc: {}}\n");
  EXPECT_EQ(grpc.Spec.GRPC->ServerInfo.Address, "localhost:8090");
  EXPECT_EQ(grpc.Spec.GRPC->Auth.Type, "");
  EXPECT_EQ(grpc.Spec.GRPC->PreRequest.Type, "");
  EXPECT_EQ(grpc.Spec.GRPC->PostRequest.Type, "");

  Request gql = load("metadata: {type: graphql}\nspec: {graphql: {}}\n");
  EXPECT_EQ(gql.Spec.GraphQL->URL, kPlaceholderGraphQLURL);
  EXPECT_EQ(gql.Spec.GraphQL->Variables, "{}");
  EXPECT_EQ(gql.Spec.GraphQL->Auth.Type, "none");
  EXPECT_EQ(gql.Spec.GraphQL->PreRequest.Type, "none");
  EXPECT_EQ(gql.Spec.GraphQL->PostRequest.Type, "none");

  // The document has no spec at all, so the WebSocket part has to be created before its fields can
  // be filled.
  Request ws = load("metadata: {type: websocket}\n");
  ASSERT_TRUE(ws.Spec.WebSocket);
  EXPECT_EQ(ws.Spec.WebSocket->URL, kEchoWebSocketURL);
  EXPECT_EQ(ws.Spec.WebSocket->MessageFormat, "text");
  EXPECT_EQ(ws.Spec.WebSocket->Auth.Type, "none");
  EXPECT_EQ(ws.Spec.WebSocket->PreRequest.Type, "none");

  // A type the program does not know is kept and no part is made for it, so nothing is invented
  // for such a document.
  Request other = load("metadata: {type: soap}\n");
  EXPECT_EQ(other.MetaData.Type, "soap");
  EXPECT_EQ(other.Spec, RequestSpec{});
}

// When the type is missing it is taken from the part that is present, and when the part is missing
// it is made from the type.
TEST(RequestDefaultsTest, CompletesDocumentsMissingTheirTypeOrPart) {
  struct Case {
    const char* text;
    const char* type;
  };
  // With neither type nor part the request becomes "http", and "http" also wins when both http and
  // grpc are present. An http part without a request, as in "{url: /x}", gets one.
  const Case cases[] = {
      {"metadata: {name: x}\n", "http"},
      {"spec: {grpc: {}}\n", "grpc"},
      {"spec: {graphql: {url: /q}}\n", "graphql"},
      {"spec: {websocket: {}}\n", "websocket"},
      {"spec: {http: {}, grpc: {}}\n", "http"},
      {"metadata: {type: http}\n", "http"},
      {"metadata: {type: http}\nspec: {http: {url: /x}}\n", "http"},
      {"metadata: {type: grpc}\n", "grpc"},
      {"metadata: {type: graphql}\n", "graphql"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Request req = MustLoad(c.text);
    req.SetDefaultValues();
    EXPECT_EQ(req.MetaData.Type, c.type);
    // Copied into a std::string so that "==" compares the characters; on the char pointers it
    // would compare addresses.
    std::string type = c.type;
    if (type == "http") {
      ASSERT_TRUE(req.Spec.HTTP);
      ASSERT_TRUE(req.Spec.HTTP->Request);
      EXPECT_EQ(req.Spec.HTTP->Request->Auth.Type, "none");
    } else if (type == "grpc") {
      ASSERT_TRUE(req.Spec.GRPC);
      EXPECT_EQ(req.Spec.GRPC->ServerInfo.Address, "localhost:8090");
    } else if (type == "graphql") {
      ASSERT_TRUE(req.Spec.GraphQL);
      EXPECT_EQ(req.Spec.GraphQL->Variables, "{}");
    } else {
      ASSERT_TRUE(req.Spec.WebSocket);
    }
  }
}

TEST(RequestConstructorsTest, GiveTheDocumentedContent) {
  Request http = NewHTTPRequest("a");
  EXPECT_EQ(http.ApiVersion, "v1");
  EXPECT_EQ(http.Kind, "Request");
  EXPECT_TRUE(base::IsUUID(http.MetaData.ID));
  EXPECT_EQ(http.MetaData.Type, "http");
  // The size is asserted first because the header is indexed below. Comparing the whole row also
  // pins its empty id and its disabled state, which are the defaults of KeyValue.
  ASSERT_EQ(http.Spec.HTTP->Request->Headers.size(), 1u);
  KeyValue content_type;
  content_type.Key = "Content-Type";
  content_type.Value = "application/json";
  EXPECT_EQ(http.Spec.HTTP->Request->Headers[0], content_type);
  // A new HTTP request has an empty auth type and not "none", which NewWebSocketRequest writes and
  // SetDefaultValues fills in.
  EXPECT_EQ(http.Spec.HTTP->Request->Auth.Type, "");

  Request grpc = NewGRPCRequest("b");
  EXPECT_EQ(grpc.Spec.GRPC->ServerInfo.Address, "localhost:8090");
  EXPECT_TRUE(grpc.Spec.GRPC->Settings.Insecure);
  EXPECT_FALSE(grpc.Spec.HTTP);

  Request gql = NewGraphQLRequest("c");
  EXPECT_EQ(gql.Spec.GraphQL->Variables, "{}");
  EXPECT_EQ(gql.Spec.GraphQL->Query, "");

  // Two requests of the same name must still have different ids.
  EXPECT_NE(NewHTTPRequest("a").MetaData.ID, http.MetaData.ID);
}

// Clone gives a new id but keeps the collection the request belongs to. The data must be
// independent at every depth tried here, from header values down to the file list of a form field.
TEST(RequestCloneTest, CopyIsIndependentWithAFreshId) {
  Request src = MustLoad(ReadTestdata("http.yaml"));
  src.CollectionID = "col-1";
  src.CollectionName = "Shop";
  Request copy = src.Clone();
  EXPECT_NE(copy.MetaData.ID, src.MetaData.ID);
  EXPECT_TRUE(base::IsUUID(copy.MetaData.ID));
  EXPECT_EQ(copy.CollectionID, "col-1");
  EXPECT_EQ(copy.CollectionName, "Shop");
  // The ids are made equal so that one comparison covers the rest of the request. This has to
  // happen before the edits below.
  copy.MetaData.ID = src.MetaData.ID;
  EXPECT_EQ(copy, src);

  HTTPRequest& c = *copy.Spec.HTTP->Request;
  c.Headers[0].Value = "changed";
  c.Body.FormData.Fields[0].Files[0] = "/changed";
  c.Body.URLEncoded[0].Value = "changed";
  c.Auth.BasicAuth->Password = "changed";
  c.Auth.TokenAuth.reset();
  c.QueryParams.clear();
  // Read through the source after the copy was edited; any shared storage would show the changed
  // values here.
  const HTTPRequest& s = *src.Spec.HTTP->Request;
  EXPECT_EQ(s.Headers[0].Value, "application/json");
  EXPECT_EQ(s.Body.FormData.Fields[0].Files[0], "/tmp/a.png");
  EXPECT_EQ(s.Body.URLEncoded[0].Value, "b");
  EXPECT_EQ(s.Auth.BasicAuth->Password, "123");
  EXPECT_TRUE(s.Auth.TokenAuth);
  EXPECT_EQ(s.QueryParams.size(), 1u);

  // The pre-request parts are shared, which is safe because they cannot be edited in place.
  EXPECT_EQ(c.PreRequest.TriggerRequest, s.PreRequest.TriggerRequest);
  // Comparing shared pointers compares addresses, so equality here means the same object and not
  // merely equal content.
  EXPECT_EQ(c.PreRequest.SShTunnel, s.PreRequest.SShTunnel);
  // The pointed-to data is const, so an edit means putting in a new object. That replaces the
  // copy's pointer and leaves the source with "r1".
  c.PreRequest.TriggerRequest = std::make_shared<const TriggerRequest>(TriggerRequest{"c2", "r2"});
  EXPECT_EQ(s.PreRequest.TriggerRequest->RequestID, "r1");

  Request grpc = MustLoad(ReadTestdata("grpc.yaml"));
  Request grpc_copy = grpc.Clone();
  grpc_copy.Spec.GRPC->Services[0].Methods[0].Name = "changed";
  grpc_copy.Spec.GRPC->ServerInfo.ProtoFiles.push_back("more.proto");
  grpc_copy.Spec.GRPC->Auth.APIKeyAuth->Value = "changed";
  EXPECT_EQ(grpc.Spec.GRPC->Services[0].Methods[0].Name, "Get");
  EXPECT_EQ(grpc.Spec.GRPC->ServerInfo.ProtoFiles.size(), 1u);
  EXPECT_EQ(grpc.Spec.GRPC->Auth.APIKeyAuth->Value, "Bearer x");

  // A WebSocket clone gets a trigger part of its own.
  Request ws = MustLoad(ReadTestdata("websocket.yaml"));
  Request ws_copy = ws.Clone();
  // The addresses must differ while the contents, compared through the pointers just below, are
  // equal.
  EXPECT_NE(ws_copy.Spec.WebSocket->PreRequest.TriggerRequest,
            ws.Spec.WebSocket->PreRequest.TriggerRequest);
  EXPECT_EQ(*ws_copy.Spec.WebSocket->PreRequest.TriggerRequest,
            *ws.Spec.WebSocket->PreRequest.TriggerRequest);
  ws_copy.Spec.WebSocket->SavedMessages[0].Body = "changed";
  EXPECT_EQ(ws.Spec.WebSocket->SavedMessages[0].Body, "ping");
}

// The accessors let callers ask for actions and variables without knowing which protocol the
// request uses.
TEST(RequestAccessorsTest, ReachTheSharedParts) {
  Request http = MustLoad(ReadTestdata("http.yaml"));
  EXPECT_EQ(http.Spec.GetPreRequest().Type, "triggerRequest");
  EXPECT_EQ(http.Spec.GetPostRequest().Type, "setEnv");
  EXPECT_EQ(http.Spec.GetVariables().size(), 1u);
  EXPECT_NE(http.Spec.GetHTTP(), nullptr);
  // The getter of a protocol the request does not have returns null, so callers need to check the
  // pointer before using it.
  EXPECT_EQ(http.Spec.GetGRPC(), nullptr);

  Request grpc = MustLoad(ReadTestdata("grpc.yaml"));
  EXPECT_EQ(grpc.Spec.GetPreRequest().Type, "python");
  EXPECT_EQ(grpc.Spec.GetPostRequest().Type, "none");
  // A method is named by its full service name, a slash and the method name. Letter case matters,
  // as the next line shows.
  EXPECT_TRUE(grpc.Spec.GetGRPC()->HasMethod("users.v1.Users/Get"));
  EXPECT_FALSE(grpc.Spec.GetGRPC()->HasMethod("users.v1.Users/get"));

  Request gql = MustLoad(ReadTestdata("graphql.yaml"));
  EXPECT_EQ(gql.Spec.GetVariables()[0].TargetEnvVariable, "first");
  EXPECT_EQ(gql.Spec.GetPostRequest().Type, "python");

  Request ws = MustLoad(ReadTestdata("websocket.yaml"));
  EXPECT_EQ(ws.Spec.GetPreRequest().Type, "triggerRequest");
  // WebSocket requests have no post-request action or variables, so the accessors give empty
  // values, not errors.
  EXPECT_EQ(ws.Spec.GetPostRequest(), PostRequest{});
  EXPECT_TRUE(ws.Spec.GetVariables().empty());

  // The same holds for a spec without any protocol, and for an HTTP spec whose request part is
  // missing.
  RequestSpec none;
  EXPECT_EQ(none.GetPreRequest(), PreRequest{});
  HTTPRequestSpec bare;
  EXPECT_EQ(bare.GetPreRequest(), PreRequest{});
  EXPECT_EQ(bare.GetPostRequest(), PostRequest{});
}

// Replacement works on the text "{name}" wherever it occurs, path and query alike, and does not
// escape the value: "a b" keeps its space.
TEST(RequestAccessorsTest, RenderParamsReplacesSingleBracesOfEnabledRows) {
  HTTPRequestSpec spec;
  spec.URL = "/users/{id}/orders/{id}?q={q}&{{env}}";
  spec.Request.emplace();
  // The "env" row shows the effect on double braces: "{{env}}" contains "{env}", so it becomes
  // "{X}". A parameter that shares its name with an environment placeholder therefore takes that
  // placeholder's place.
  spec.Request->PathParams = {{"", "id", "7", true}, {"", "env", "X", true}};
  spec.Request->QueryParams = {{"", "q", "a b", true}};
  EXPECT_EQ(spec.RenderParams(), "/users/7/orders/7?q=a b&{X}");
  // A disabled row leaves its braces in the URL instead of putting in an empty text.
  spec.Request->PathParams[0].Enable = false;
  EXPECT_EQ(spec.RenderParams(), "/users/{id}/orders/{id}?q=a b&{X}");
}

// Lists of mappings left in a tree, outside any list ("spec.http.responses").
void ListsOfMappings(const base::yaml::Node& n, const std::string& path,
                     std::vector<std::string>& out) {
  // The first item is enough to tell a list of rows from a list of texts. The walk then goes on
  // through members only, so lists nested in list items are not reported.
  if (n.IsSequence() && !n.items().empty() && n.items()[0].IsMapping()) out.push_back(path);
  for (const auto& [key, value] : n.members()) {
    ListsOfMappings(value, path.empty() ? key : path + "." + key, out);
  }
}

// The rows of every kind of request are decoded while the document is read, none is left in the
// tree, and the request is the one the whole tree gives.
TEST(RequestYamlTest, RowsAreDecodedWhileTheDocumentIsRead) {
  // The kept paths are lists of mappings that AddRequestLists does not take over, such as stored
  // responses. They stay in the tree as nodes while rows like headers do not.
  struct Case {
    const char* name;
    std::vector<std::string> kept;
  } cases[] = {
      {"http.yaml", {"spec.http.responses"}},
      {"grpc.yaml", {"spec.grpc.services"}},
      {"graphql.yaml", {}},
      {"websocket.yaml", {"spec.websocket.savedMessages"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = ReadTestdata(c.name);
    // One ListDecoders object serves both steps and must outlive them: the parser decodes rows
    // with it, and the reader below needs it because those rows are no longer in the tree.
    base::yaml::ListDecoders lists;
    AddRequestLists(lists);
    size_t at = 0;
    auto tree = base::yaml::ParseStream(
        [&](char* buf, size_t n) -> base::Result<size_t> {
          // At most 64 bytes are handed over per call, so a document longer than that reaches the
          // parser in several reads. At the end of the text k is zero, which tells the parser that
          // the input is finished.
          size_t k = std::min({n, size_t(64), text.size() - at});
          std::copy_n(text.data() + at, k, buf);
          at += k;
          return k;
        },
        &lists);
    ASSERT_TRUE(tree) << tree.error().Message();
    std::vector<std::string> kept;
    ListsOfMappings(*tree, "", kept);
    EXPECT_EQ(kept, c.kept);
    base::yaml::DecodeErrors errors;
    Request req;
    ReadRequest(base::yaml::Reader(*tree, errors, &lists), req);
    // Read errors are collected in errors and do not stop ReadRequest, so this check has to come
    // before the result can be trusted.
    EXPECT_FALSE(errors.first);
    // The same text loaded through UnmarshalYaml must give an equal request, which shows that no
    // row was lost or misplaced.
    EXPECT_EQ(req, MustLoad(text));
  }
}

// Collections and environments leave none of their rows as nodes either.
TEST(RequestYamlTest, RowsOfCollectionsAndEnvironmentsAreDecodedWhileRead) {
  // The registering function is part of the case, so both document kinds run through the same
  // loop. In the collection, the headers of a request nested inside it count as well as its own.
  struct Case {
    void (*add)(base::yaml::ListDecoders&);
    std::string text;
  } cases[] = {
      {AddCollectionLists,
       "kind: Collection\nspec:\n  requests:\n  - metadata: {id: a}\n"
       "    spec: {http: {request: {headers: [{id: h, key: K}]}}}\n  headers:\n"
       "  - {id: h2, key: K2}\n"},
      {AddEnvironmentLists, "kind: Environment\nspec:\n  values:\n  - {id: v, key: K}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    base::yaml::ListDecoders lists;
    c.add(lists);
    bool given = false;
    auto tree = base::yaml::ParseStream(
        [&](char* buf, size_t) -> base::Result<size_t> {
          // std::exchange returns the old value and sets the flag, so the first call delivers the
          // text and the second reports the end with zero.
          if (std::exchange(given, true)) return size_t(0);
          std::copy(c.text.begin(), c.text.end(), buf);
          return c.text.size();
        },
        &lists);
    ASSERT_TRUE(tree) << tree.error().Message();
    std::vector<std::string> kept;
    ListsOfMappings(*tree, "", kept);
    // kept[0] is evaluated only when the expectation fails, and then the list has at least one
    // entry.
    EXPECT_TRUE(kept.empty()) << kept[0];
  }
}

}  // namespace
}  // namespace tavlen::domain
