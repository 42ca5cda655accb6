/*
 * Checks that a pasted curl command is recognised and fills the request, using a fake clipboard
 * that counts reads and a reporter that records what the editor says. The first test calls
 * pastedCurl directly with a table of clipboard and field texts. The other two open an editor on a
 * stored request and drive it through urlChanged, as the URL field would, then compare the spec,
 * the form state and the recorded toasts and errors. Each of them closes its editor at the end.
 */
#include <gtest/gtest.h>

#include "base/strings.hpp"
#include "ui/container/http/http.hpp"
#include "ui/container/kv_table.hpp"
#include "ui/testkit/editor_kit.hpp"
#include "zelk/uitest/fakes.hpp"

namespace tavlen::ui::container::httpc {
namespace {

// A clipboard that counts its reads.
struct CountingClipboard final : zelk::input::Clipboard {
  // Tests set this directly, which leaves reads untouched.
  std::string text;
  int reads = 0;
  std::string Get() override {
    ++reads;
    return text;
  }
  void Set(std::string_view t) override { text = std::string(t); }
};

// Backslashes continue the command over three lines, and the last newline is one that pastedCurl
// trims away.
const char* kThreeLines =
    "curl -X POST https://api.test/items \\\n"
    "  -H 'Content-Type: application/json' \\\n"
    "  -d '{\"name\":\"pen\"}'\n";

TEST(HttpCurlTest, PastedCommandIsFoundOnlyWhenItCameFromTheClipboard) {
  struct Case {
    const char* name;
    std::string clipboard;  // "-" : no clipboard
    std::string field;
    bool found;
    int reads;
  };
  const std::vector<Case> cases = {
      {"three lines into an empty field", kThreeLines,
       "curl -X POST https://api.test/items \\", true, 1},
      {"into a field that held a URL", "curl https://b.test/x",
       "https://a.test/curl https://b.test/x", true, 1},
      {"typing curl with a longer command on the clipboard", kThreeLines, "curl", false, 1},
      {"ordinary typing never reads the clipboard", kThreeLines, "https://api.test/it", false, 0},
      {"no clipboard", "-", "curl https://x", false, 0},
      {"curlx is not a command", "curlx", "curlx", false, 1},
      {"curl alone", "  curl \n", "curl", true, 1},
  };
  // The "-" marker becomes a null pointer, so clip is not reached and its count stays 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingClipboard clip;
    clip.text = c.clipboard;
    auto got = pastedCurl(c.clipboard == "-" ? nullptr : &clip, c.field);
    EXPECT_EQ(got.has_value(), c.found);
    if (got) EXPECT_EQ(*got, std::string(base::TrimSpace(c.clipboard)));
    EXPECT_EQ(clip.reads, c.reads);
  }
}

// Sets both kinds of data: name, description, variables and scripts, which a curl command cannot
// express and which must survive, and a URL and an X-Old header, which must be replaced.
domain::Request Stored() {
  domain::Request r = domain::NewHTTPRequest("Create item");
  r.MetaData.Description = "makes one";
  r.Spec.HTTP->URL = "https://old.test/";
  domain::HTTPRequest& p = *r.Spec.HTTP->Request;
  p.Variables = {domain::Variable{.ID = "v1", .TargetEnvVariable = "id", .Enable = true}};
  p.PreRequest.Type = "python";
  p.PreRequest.Script = "tavlen.log('pre')\n";
  p.PostRequest.Type = "python";
  p.PostRequest.Script = "tavlen.log('post')\n";
  p.Headers = {{.ID = "old", .Key = "X-Old", .Value = "1", .Enable = true}};
  return r;
}

TEST(HttpCurlTest, FillKeepsWhatTheCommandDoesNotSay) {
  testkit::RecordingReporter rep;
  // Only the reporter is set, so the toasts, errors and dirty changes can be read back from rep.
  Deps deps;
  deps.Report = rep.Reporter();
  const domain::Request stored = Stored();
  auto ed = Container::Open(stored, deps);
  CountingClipboard clip;
  clip.text = kThreeLines;
  // The field gets just the first line, as a single-line input would, while the clipboard holds
  // all three. The header and body checked below can therefore come only from the clipboard.
  ed->urlChanged(&clip, "curl -X POST https://api.test/items \\");

  const domain::HTTPRequestSpec& h = *ed->req.Spec.HTTP;
  EXPECT_EQ(h.Method, "POST");
  EXPECT_EQ(h.URL, "https://api.test/items");
  auto rows = DumpKV(*ed->headers);
  // One row means that X-Old is gone: headers are replaced, not merged.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Key, "Content-Type");
  EXPECT_EQ(rows[0].Value, "application/json");
  EXPECT_EQ(h.Request->Body.Data, R"({"name":"pen"})");
  EXPECT_EQ(std::string(ed->bodyEd->Bytes()), R"({"name":"pen"})");
  // What a command cannot say stays.
  EXPECT_EQ(ed->req.MetaData.Name, "Create item");
  EXPECT_EQ(ed->req.MetaData.Description, "makes one");
  EXPECT_EQ(h.Request->Variables, stored.Spec.HTTP->Request->Variables);
  EXPECT_EQ(h.Request->PreRequest, stored.Spec.HTTP->Request->PreRequest);
  EXPECT_EQ(h.Request->PostRequest, stored.Spec.HTTP->Request->PostRequest);
  EXPECT_EQ(ed->ID(), stored.ID());
  EXPECT_TRUE(ed->Dirty());
  // Many fields change, yet the dirty state is reported a single time.
  EXPECT_EQ(rep.dirty, std::vector<bool>{true});
  EXPECT_EQ(rep.toasts, std::vector<std::string>{"Request filled from curl command"});
  EXPECT_TRUE(rep.errors.empty()) << rep.errors.front();
  // The send takes the body editor's text.
  ed->flush();
  EXPECT_EQ(ed->req.Spec.HTTP->Request->Body.Data, R"({"name":"pen"})");
  // The auth form follows the command's auth.
  clip.text = "curl -u ann:pw https://x.test/";
  // A second paste into the same editor also has to rebuild the auth form, so its state is checked
  // before flush() and the stored password after it.
  ed->urlChanged(&clip, clip.text);
  EXPECT_EQ(ed->authState.Type, "basic");
  EXPECT_EQ(ed->authState.User, "ann");
  ed->flush();
  ASSERT_TRUE(ed->req.Spec.HTTP->Request->Auth.BasicAuth);
  EXPECT_EQ(ed->req.Spec.HTTP->Request->Auth.BasicAuth->Password, "pw");
  ed->Close();
}

TEST(HttpCurlTest, ACommandThatFailsIsReportedOnce) {
  testkit::RecordingReporter rep;
  Deps deps;
  deps.Report = rep.Reporter();
  auto ed = Container::Open(Stored(), deps);
  CountingClipboard clip;
  clip.text = "curl";
  ed->urlChanged(&clip, "curl");
  // A bare "curl" counts as a command but does not parse, so the error is reported and the typed
  // text stays as the URL.
  EXPECT_EQ(rep.errors, std::vector<std::string>{"curl command has no URL"});
  EXPECT_EQ(ed->req.Spec.HTTP->URL, "curl");
  EXPECT_EQ(ed->rejectedCurl, "curl");
  // The clipboard still holds "curl", which occurs in both texts, so pastedCurl finds it again.
  // applyCurl sees that it equals rejectedCurl and returns before parsing, which keeps the error
  // count at 1 while the URL follows the typing.
  ed->urlChanged(&clip, "curl h");
  ed->urlChanged(&clip, "curl ht");
  EXPECT_EQ(rep.errors.size(), 1u);
  EXPECT_EQ(ed->req.Spec.HTTP->URL, "curl ht");
  EXPECT_TRUE(rep.toasts.empty());

  // Typing "curl" with a longer command on the clipboard is an ordinary edit; so is any edit
  // without a clipboard.
  clip.text = kThreeLines;
  ed->urlChanged(&clip, "https://x.test/curl");
  EXPECT_EQ(ed->req.Spec.HTTP->URL, "https://x.test/curl");
  // Without a clipboard even a complete command is taken as plain URL text, and the method staying
  // GET shows that nothing was parsed.
  ed->urlChanged(nullptr, kThreeLines);
  EXPECT_EQ(ed->req.Spec.HTTP->URL, kThreeLines);
  EXPECT_EQ(ed->req.Spec.HTTP->Method, "GET");
  EXPECT_TRUE(rep.toasts.empty());
  ed->Close();
}

}  // namespace
}  // namespace tavlen::ui::container::httpc
