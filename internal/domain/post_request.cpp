/*
 * Checks the action that follows a send and converts it to and from YAML. DoablePostRequest rests
 * on the two IsValid methods; the conversions do not consult them, so an incomplete action can
 * still be written and read. A key changed in the writer must change in the reader too.
 */
#include "internal/domain/post_request.hpp"

namespace tavlen::domain {

using base::yaml::MapBuilder;
using base::yaml::Node;
using base::yaml::Reader;

bool PostRequestSet::IsValid() const {
  // StatusCode starts at 0, so a rule that was never given a status fails here. FromKey is not
  // checked: target "token", status 200 and from "responseBody" pass without one.
  if (Target.empty() || StatusCode <= 0) return false;
  return From == kPostRequestSetFromResponseHeader || From == kPostRequestSetFromResponseBody ||
         From == kPostRequestSetFromResponseCookie || From == kPostRequestSetFromResponseMetaData ||
         From == kPostRequestSetFromResponseTrailers;
}

bool PostRequest::IsValid() const {
  if (Type == kPostRequestSetEnv) return PostRequestSet.IsValid();
  return Type == kPostRequestPython && !Script.empty();
}

// An action of type "none" is not empty, yet it fails IsValid, so the result is false.
bool DoablePostRequest(const PostRequest& post) { return !post.IsEmpty() && post.IsValid(); }

Node PostRequestToYaml(const PostRequest& post) {
  const PostRequestSet& s = post.PostRequestSet;
  return MapBuilder()
      .Text("type", post.Type)
      .Text("script", post.Script)
      .Value("set", MapBuilder()
                        .Text("target", s.Target)
                        .Int("statusCode", s.StatusCode)
                        .Text("from", s.From)
                        .Text("fromKey", s.FromKey)
                        .Build())
      .Build();
}

void ReadPostRequest(const Reader& r, PostRequest& post) {
  r["type"] >> post.Type;
  r["script"] >> post.Script;
  Reader set = r["set"];
  set["target"] >> post.PostRequestSet.Target;
  set["statusCode"] >> post.PostRequestSet.StatusCode;
  set["from"] >> post.PostRequestSet.From;
  set["fromKey"] >> post.PostRequestSet.FromKey;
}

}  // namespace tavlen::domain
