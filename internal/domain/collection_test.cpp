#include "internal/domain/collection.hpp"

#include <gtest/gtest.h>

#include "base/encoding.hpp"
#include "internal/domain/proto_file.hpp"
#include "internal/domain/workspace.hpp"

namespace tavlen::domain {
namespace {

Collection Orders() {
  Collection col = NewCollection("Orders");
  col.Spec.Notes = "Shared by the shop team.\nAsk before changing.";
  KeyValue h;
  h.ID = "h1";
  h.Key = "X-Team";
  h.Value = "shop";
  h.Enable = true;
  col.Spec.Headers = {h};
  col.Spec.Auth.Type = "token";
  col.Spec.Auth.TokenAuth = TokenAuth{"{{token}}"};
  for (const char* name : {"List", "Create"}) {
    Request r = NewHTTPRequest(name);
    r.CollectionID = col.ID();
    r.CollectionName = col.GetName();
    col.AddRequest(r);
  }
  return col;
}

TEST(CollectionTest, WrittenWithAnEmptyRequestList) {
  Collection col = Orders();
  col.MetaData.ID = "c1";
  std::string text = *col.MarshalYaml();
  EXPECT_EQ(text,
            "apiVersion: v1\n"
            "kind: Collection\n"
            "metadata:\n"
            "  id: c1\n"
            "  name: Orders\n"
            "spec:\n"
            "  requests: []\n"
            "  headers:\n"
            "    - id: h1\n"
            "      key: X-Team\n"
            "      value: shop\n"
            "      enable: true\n"
            "  auth:\n"
            "    type: token\n"
            "    tokenAuth:\n"
            "      token: \"{{token}}\"\n"
            "  notes: |-\n"
            "    Shared by the shop team.\n"
            "    Ask before changing.\n");
  EXPECT_EQ(col.Spec.Requests.size(), 2u);

  auto back = Collection::UnmarshalYaml(text);
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_TRUE(back->Spec.Requests.empty());
  EXPECT_EQ(*back->MarshalYaml(), text);
  col.Spec.Requests.clear();
  EXPECT_EQ(*back, col);
}

TEST(CollectionTest, CloneNamesTheCopyAndMovesRequestsIntoIt) {
  Collection src = Orders();
  Collection copy = src.Clone();
  EXPECT_EQ(copy.GetName(), "Orders(copy)");
  EXPECT_NE(copy.ID(), src.ID());
  EXPECT_TRUE(base::IsUUID(copy.ID()));
  EXPECT_EQ(copy.Spec.Notes, src.Spec.Notes);
  EXPECT_EQ(copy.Spec.Headers, src.Spec.Headers);
  EXPECT_EQ(copy.Spec.Auth, src.Spec.Auth);
  ASSERT_EQ(copy.Spec.Requests.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const Request& c = copy.Spec.Requests[i];
    const Request& s = src.Spec.Requests[i];
    EXPECT_EQ(c.GetName(), s.GetName());
    EXPECT_NE(c.ID(), s.ID());
    EXPECT_EQ(c.CollectionID, copy.ID());
    EXPECT_EQ(c.CollectionName, "Orders(copy)");
    EXPECT_EQ(s.CollectionID, src.ID());
  }
  copy.Spec.Headers[0].Value = "changed";
  copy.Spec.Auth.TokenAuth->Token = "changed";
  copy.Spec.Requests[0].Spec.HTTP->URL = "changed";
  EXPECT_EQ(src.Spec.Headers[0].Value, "shop");
  EXPECT_EQ(src.Spec.Auth.TokenAuth->Token, "{{token}}");
  EXPECT_NE(src.Spec.Requests[0].Spec.HTTP->URL, "changed");

  Collection bare = NewCollection("Empty");
  EXPECT_TRUE(bare.Clone().Spec.Auth.IsEmpty());
}

TEST(CollectionTest, AddRemoveAndFindRequests) {
  Collection col = Orders();
  std::string first = col.Spec.Requests[0].ID();
  ASSERT_NE(col.FindRequestByID(first), nullptr);
  EXPECT_EQ(col.FindRequestByID(first)->GetName(), "List");
  EXPECT_EQ(col.FindRequestByID("missing"), nullptr);

  Request stranger = NewHTTPRequest("Other");
  col.RemoveRequest(stranger);
  EXPECT_EQ(col.Spec.Requests.size(), 2u);

  Request same_id = stranger;
  same_id.MetaData.ID = first;
  col.RemoveRequest(same_id);
  ASSERT_EQ(col.Spec.Requests.size(), 1u);
  EXPECT_EQ(col.Spec.Requests[0].GetName(), "Create");
}

TEST(DocumentYamlTest, WorkspaceAndProtoFileRoundTrip) {
  Workspace ws = NewWorkspace("New Space");
  EXPECT_TRUE(base::IsUUID(ws.ID()));
  ws.MetaData.ID = "w1";
  std::string text = *ws.MarshalYaml();
  EXPECT_EQ(text, "apiVersion: v1\nkind: Workspace\nmetadata:\n  id: w1\n  name: New Space\n");
  EXPECT_EQ(*Workspace::UnmarshalYaml(text), ws);
  ws.SetName("Renamed");
  EXPECT_EQ(ws.GetName(), "Renamed");
  EXPECT_EQ(ws.GetKind(), "Workspace");

  ProtoFile pf;
  pf.ApiVersion = "v1";
  pf.Kind = "ProtoFile";
  pf.MetaData = {"p1", "users.proto"};
  pf.Spec = {"protos/users.proto", false, "users.v1", {"users.v1.Users"}};
  text = *pf.MarshalYaml();
  EXPECT_EQ(text,
            "apiVersion: v1\n"
            "kind: ProtoFile\n"
            "metadata:\n"
            "  id: p1\n"
            "  name: users.proto\n"
            "spec:\n"
            "  path: protos/users.proto\n"
            "  isImportPath: false\n"
            "  package: users.v1\n"
            "  services:\n"
            "    - users.v1.Users\n");
  EXPECT_EQ(*ProtoFile::UnmarshalYaml(text), pf);
}

TEST(DocumentYamlTest, WrongKindIsRefusedAndMissingKindAccepted) {
  auto check = [](auto result, const char* want) {
    if (!want) {
      EXPECT_TRUE(result) << result.error().Message();
      return;
    }
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().Message().find(want), std::string::npos) << result.error().Message();
  };
  check(Workspace::UnmarshalYaml("kind: Collection\n"),
        "field \"kind\": expected \"Workspace\", found \"Collection\"");
  check(Collection::UnmarshalYaml("kind: Workspace\n"),
        "field \"kind\": expected \"Collection\", found \"Workspace\"");
  check(ProtoFile::UnmarshalYaml("kind: TestCase\n"), "expected \"ProtoFile\"");
  check(ProtoFile::UnmarshalYaml("kind: ProtoFile\nspec: {isImportPath: perhaps}\n"),
        "field \"spec.isImportPath\": expected true or false");
  check(Collection::UnmarshalYaml("kind: Collection\nspec: {requests: [{metadata: []}]}\n"),
        "field \"spec.requests[0].metadata\": expected a mapping");
  check(Workspace::UnmarshalYaml("metadata: {id: w, name: n}\n"), nullptr);
}

}  // namespace
}  // namespace tavlen::domain
