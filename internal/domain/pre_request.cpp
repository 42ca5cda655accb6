/*
 * Checks, compares and converts the action that precedes a send. Its tunnel and trigger settings
 * are shared const parts that may be null, so the code tests a pointer before it looks inside.
 * ReadPreRequest puts newly made parts in place of the old ones, and PreRequestToYaml writes just
 * the parts that are present. Neither conversion validates; DoablePreRequest does that separately.
 */
#include "internal/domain/pre_request.hpp"

namespace tavlen::domain {

using base::yaml::MapBuilder;
using base::yaml::Node;
using base::yaml::Reader;

// Flags takes no part in the check, so a tunnel without flags can be valid. A port left at its
// default of 0 fails.
bool SShTunnel::IsValid() const {
  return !Host.empty() && !User.empty() && !Password.empty() && !KeyPath.empty() && Port > 0 &&
         LocalPort > 0 && TargetPort > 0;
}

bool KubernetesTunnel::IsValid() const {
  return !Target.empty() && !TargetType.empty() && LocalPort > 0 && TargetPort > 0;
}

namespace {
template <class T>
bool SamePart(const std::shared_ptr<const T>& a, const std::shared_ptr<const T>& b) {
  // Equal pointers cover two cases at once: both parts absent, and two copies of a record that
  // share one part.
  if (a == b) return true;
  // Here at most one side is null. Testing both first keeps the dereference valid and makes a
  // present part differ from an absent one.
  return a && b && *a == *b;
}
}  // namespace

// A defaulted operator would compare the shared pointers by address, so two records read from the
// same text would differ. SamePart compares the contents instead.
bool PreRequest::operator==(const PreRequest& o) const {
  return Type == o.Type && Script == o.Script && SamePart(SShTunnel, o.SShTunnel) &&
         SamePart(KubernetesTunnel, o.KubernetesTunnel) &&
         SamePart(TriggerRequest, o.TriggerRequest);
}

bool DoablePreRequest(const PreRequest& pre) {
  if (pre.IsEmpty()) return false;
  // A trigger whose RequestID is "none" falls through to the last line, where its type is not
  // "python", so the result is false.
  if (pre.Type == kPreRequestTriggerRequest && pre.TriggerRequest &&
      pre.TriggerRequest->RequestID != "none") {
    return true;
  }
  if (pre.Type == kPreRequestSSHTunnel && pre.SShTunnel && pre.SShTunnel->IsValid()) return true;
  // The part has to match the type: a valid Kubernetes tunnel under type "python" does not count,
  // and the script decides then.
  if (pre.Type == kPreRequestK8sTunnel && pre.KubernetesTunnel && pre.KubernetesTunnel->IsValid()) {
    return true;
  }
  return pre.Type == kPreRequestPython && !pre.Script.empty();
}

Node PreRequestToYaml(const PreRequest& pre) {
  MapBuilder b;
  b.Text("type", pre.Type).Text("script", pre.Script);
  if (pre.SShTunnel) {
    const SShTunnel& t = *pre.SShTunnel;
    b.Value("sshTunnel", MapBuilder()
                             .Text("host", t.Host)
                             .Int("port", t.Port)
                             .Text("user", t.User)
                             .Text("password", t.Password)
                             .Text("keyPath", t.KeyPath)
                             .Int("localPort", t.LocalPort)
                             .Int("targetPort", t.TargetPort)
                             .Texts("flags", t.Flags)
                             .Build());
  }
  if (pre.KubernetesTunnel) {
    const KubernetesTunnel& t = *pre.KubernetesTunnel;
    // This key is not the type value, which is "k8sTunnel". ReadPreRequest looks the part up under
    // the same key, so the two must change together.
    b.Value("kubernetesTunnel", MapBuilder()
                                    .Text("target", t.Target)
                                    .Text("targetType", t.TargetType)
                                    .Int("localPort", t.LocalPort)
                                    .Int("targetPort", t.TargetPort)
                                    .Build());
  }
  if (pre.TriggerRequest) {
    b.Value("triggerRequest", MapBuilder()
                                  .Text("collectionID", pre.TriggerRequest->CollectionID)
                                  .Text("requestID", pre.TriggerRequest->RequestID)
                                  .Build());
  }
  return b.Build();
}

namespace {
// Reads a part that may be absent into a fresh immutable record.
template <class T, class F>
void ReadPart(const Reader& r, std::shared_ptr<const T>& out, F&& fn) {
  // The record is filled as a plain local value because the shared one is const and cannot be
  // changed once it is made.
  std::optional<T> part;
  r.ReadOptional(part, fn);
  // An absent part sets the pointer to null, so a PreRequest that is read into again does not keep
  // its earlier part.
  out = part ? std::make_shared<const T>(std::move(*part)) : nullptr;
}
}  // namespace

void ReadPreRequest(const Reader& r, PreRequest& pre) {
  r["type"] >> pre.Type;
  r["script"] >> pre.Script;
  ReadPart(r["sshTunnel"], pre.SShTunnel, [](const Reader& p, SShTunnel& t) {
    p["host"] >> t.Host;
    p["port"] >> t.Port;
    p["user"] >> t.User;
    p["password"] >> t.Password;
    p["keyPath"] >> t.KeyPath;
    p["localPort"] >> t.LocalPort;
    p["targetPort"] >> t.TargetPort;
    p["flags"] >> t.Flags;
  });
  ReadPart(r["kubernetesTunnel"], pre.KubernetesTunnel, [](const Reader& p, KubernetesTunnel& t) {
    p["target"] >> t.Target;
    p["targetType"] >> t.TargetType;
    p["localPort"] >> t.LocalPort;
    p["targetPort"] >> t.TargetPort;
  });
  ReadPart(r["triggerRequest"], pre.TriggerRequest, [](const Reader& p, TriggerRequest& t) {
    p["collectionID"] >> t.CollectionID;
    p["requestID"] >> t.RequestID;
  });
}

}  // namespace tavlen::domain
