#include <gtest/gtest.h>

#include <set>

#include "base/encoding.hpp"
#include "internal/domain/auth.hpp"
#include "internal/domain/key_value.hpp"
#include "internal/domain/post_request.hpp"
#include "internal/domain/pre_request.hpp"
#include "internal/domain/url_params.hpp"

namespace tavlen::domain {
namespace {

KeyValue Row(std::string key, std::string value, bool enable = true) {
  KeyValue kv;
  kv.Key = std::move(key);
  kv.Value = std::move(value);
  kv.Enable = enable;
  return kv;
}

std::vector<std::string> Keys(const std::vector<KeyValue>& rows) {
  std::vector<std::string> out;
  for (const KeyValue& kv : rows) out.push_back(kv.Key + "=" + kv.Value);
  return out;
}

TEST(KeyValueTest, UsableAndAvailable) {
  KeyValue kv = Row("a", "1");
  EXPECT_TRUE(kv.Usable());
  EXPECT_TRUE(kv.Available());
  kv.Enable = false;
  EXPECT_FALSE(kv.Usable());
  EXPECT_TRUE(kv.Available());
  kv.Enable = true;
  kv.Locked = true;
  EXPECT_FALSE(kv.Usable());
  EXPECT_FALSE(kv.Available());
  kv.Locked = false;
  kv.Unset = true;
  EXPECT_FALSE(kv.Usable());
  EXPECT_FALSE(kv.Available());
}

TEST(KeyValueTest, MergeHeaders) {
  std::vector<KeyValue> collection = {Row("Accept", "json"), Row("X-Team", "core"),
                                      Row("X-Off", "1", false), Row("X-Team", "second")};
  std::vector<KeyValue> request = {Row("accept", "xml"), Row("Trace", "1", false)};
  EXPECT_EQ(Keys(MergeHeaders(collection, request)),
            (std::vector<std::string>{"X-Team=core", "X-Team=second", "accept=xml"}));

  // A disabled request header does not hide the collection's.
  std::vector<KeyValue> disabled_accept = {Row("Accept", "xml", false)};
  EXPECT_EQ(Keys(MergeHeaders({Row("ACCEPT", "json")}, disabled_accept)),
            (std::vector<std::string>{"ACCEPT=json"}));

  EXPECT_EQ(MergeHeaders({}, request), request);
  // Collection headers that are all disabled still drop the request's disabled rows.
  EXPECT_EQ(Keys(MergeHeaders({Row("A", "1", false)}, request)),
            (std::vector<std::string>{"accept=xml"}));
}

TEST(KeyValueTest, MetadataToKeyValueJoinsValues) {
  auto rows = MetadataToKeyValue({{"x-ids", {"1", "2"}}, {"x-one", {"a"}}, {"x-none", {}}});
  ASSERT_EQ(rows.size(), 3u);
  for (const KeyValue& kv : rows) {
    EXPECT_EQ(kv.ID, "");
    EXPECT_FALSE(kv.Enable);
  }
  std::vector<std::string> keys = Keys(rows);
  std::set<std::string> got(keys.begin(), keys.end());
  EXPECT_EQ(got, (std::set<std::string>{"x-ids=1,2", "x-one=a", "x-none="}));
}

TEST(UrlParamsTest, ParseQueryParams) {
  struct Case {
    const char* query;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"?a=1&b&c=2=3&d=", {"a=1", "d="}},
      {"a=%20x&&=v&e=f", {"a=%20x", "=v", "e=f"}},
      {"??a=1", {"?a=1"}},
      {"?", {}},
      {"", {}},
      {"{{k}}={{v}}", {"{{k}}={{v}}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    auto rows = ParseQueryParams(c.query);
    EXPECT_EQ(Keys(rows), c.want);
    std::set<std::string> ids;
    for (const KeyValue& kv : rows) {
      EXPECT_TRUE(kv.Enable);
      EXPECT_TRUE(base::IsUUID(kv.ID));
      ids.insert(kv.ID);
    }
    EXPECT_EQ(ids.size(), rows.size());
  }
}

TEST(UrlParamsTest, ParsePathParams) {
  struct Case {
    const char* path;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"/users/{id}/{{tenant}}/x{y", {"id="}},
      {"/a/{id}/b/{id}", {"id=", "id="}},
      {"{a}{b}", {"a=", "b="}},
      {"/{}/{x", {}},
      {"/{a{b}/c", {"b="}},
      {"/{{a}}/{b}", {"b="}},
      {"/{ spaced }", {" spaced ="}},
      {"", {}},
      {"{", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto rows = ParsePathParams(c.path);
    EXPECT_EQ(Keys(rows), c.want);
    for (const KeyValue& kv : rows) {
      EXPECT_TRUE(kv.Enable);
      EXPECT_TRUE(base::IsUUID(kv.ID));
    }
  }
}

TEST(UrlParamsTest, EncodeQueryParams) {
  EXPECT_EQ(EncodeQueryParams({Row("a", "1"), Row("b", ""), Row("c", "3", false)}), "a=1");
  EXPECT_EQ(EncodeQueryParams({Row("a", "x y"), Row("", "v"), Row("b", "&")}), "a=x y&b=&");
  EXPECT_EQ(EncodeQueryParams({}), "");
}

TEST(ActionsTest, DoablePreRequest) {
  auto trigger = [](std::string id) {
    return std::make_shared<const TriggerRequest>(TriggerRequest{"c", std::move(id)});
  };
  SShTunnel ssh{"h", 22, "u", "p", "k", 1, 2, {}};
  SShTunnel ssh_bad = ssh;
  ssh_bad.LocalPort = 0;
  KubernetesTunnel k8s{"svc/a", "service", 1, 2};

  struct Case {
    const char* label;
    PreRequest pre;
    bool want;
  };
  const Case cases[] = {
      {"empty", PreRequest{}, false},
      {"none", PreRequest{"none", "", nullptr, nullptr, nullptr}, false},
      {"trigger with request", PreRequest{"triggerRequest", "", nullptr, nullptr, trigger("r")},
       true},
      {"trigger with empty id", PreRequest{"triggerRequest", "", nullptr, nullptr, trigger("")},
       true},
      {"trigger none", PreRequest{"triggerRequest", "", nullptr, nullptr, trigger("none")}, false},
      {"trigger without part", PreRequest{"triggerRequest", "x", nullptr, nullptr, nullptr}, false},
      {"python", PreRequest{"python", "print(1)", nullptr, nullptr, nullptr}, true},
      {"python empty", PreRequest{"python", "", nullptr, nullptr, nullptr}, false},
      {"ssh", PreRequest{"sshTunnel", "", std::make_shared<const SShTunnel>(ssh), nullptr, nullptr},
       true},
      {"ssh invalid",
       PreRequest{"sshTunnel", "", std::make_shared<const SShTunnel>(ssh_bad), nullptr, nullptr},
       false},
      {"k8s",
       PreRequest{"k8sTunnel", "", nullptr, std::make_shared<const KubernetesTunnel>(k8s), nullptr},
       true},
      {"part of another type", PreRequest{"python", "", nullptr, nullptr, trigger("r")}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DoablePreRequest(c.pre), c.want) << c.label;
  }
}

TEST(ActionsTest, ValidityOfPartsAndPostRequests) {
  EXPECT_TRUE((TriggerRequest{"c", "r"}).IsValid());
  EXPECT_FALSE((TriggerRequest{"", "r"}).IsValid());
  EXPECT_FALSE((KubernetesTunnel{"t", "", 1, 1}).IsValid());

  struct Case {
    PostRequestSet set;
    bool want;
  };
  const Case sets[] = {
      {{"tok", 200, "responseBody", "$.t"}, true}, {{"tok", 200, "responseTrailers", ""}, true},
      {{"tok", 0, "responseBody", "$.t"}, false},  {{"tok", -1, "responseHeader", "X"}, false},
      {{"", 200, "responseBody", "$.t"}, false},   {{"tok", 200, "body", "$.t"}, false},
  };
  for (const Case& c : sets) {
    EXPECT_EQ(c.set.IsValid(), c.want) << c.set.Target << c.set.StatusCode << c.set.From;
    EXPECT_EQ((PostRequest{"setEnv", "", c.set}).IsValid(), c.want);
    EXPECT_EQ(DoablePostRequest(PostRequest{"setEnv", "", c.set}), c.want);
    EXPECT_FALSE((PostRequest{"python", "", c.set}).IsValid());
  }
  EXPECT_TRUE((PostRequest{"python", "x", {}}).IsValid());
  EXPECT_FALSE(DoablePostRequest(PostRequest{}));
  EXPECT_FALSE((PostRequest{"none", "x", {}}).IsValid());
}

TEST(ActionsTest, AuthCloneCopiesEveryPresentPart) {
  Auth a;
  a.Type = "basic";
  a.BasicAuth = BasicAuth{"u", "p"};
  a.TokenAuth = TokenAuth{"t"};
  Auth c = a.Clone();
  EXPECT_EQ(c, a);
  EXPECT_FALSE(c.APIKeyAuth);
  c.BasicAuth->Password = "changed";
  c.TokenAuth->Token = "changed";
  EXPECT_EQ(a.BasicAuth->Password, "p");
  EXPECT_EQ(a.TokenAuth->Token, "t");
  EXPECT_TRUE(Auth{}.IsEmpty());
  EXPECT_FALSE((Auth{"", std::nullopt, TokenAuth{}, std::nullopt}).IsEmpty());
}

}  // namespace
}  // namespace tavlen::domain
