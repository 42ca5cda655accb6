/*
 * Copies a WebSocket request spec and maps it to and from YAML. The writer and the reader spell
 * the same keys and leave headers, auth, the last used environment and the pre-request to helpers
 * of their own. Some keys are left out when their value is empty, zero or false, so the reader has
 * to cope with texts that lack them.
 */
#include "internal/domain/websocket_request.hpp"

#include <memory>

namespace tavlen::domain {

using base::yaml::MapBuilder;
using base::yaml::Node;
using base::yaml::Reader;

WebSocketRequestSpec WebSocketRequestSpec::Clone() const {
  WebSocketRequestSpec out = *this;
  if (PreRequest.TriggerRequest) {
    // Copying the struct copies the pointer, not the trigger it points to; without this step the
    // clone and its source would share one trigger object.
    out.PreRequest.TriggerRequest =
        std::make_shared<const domain::TriggerRequest>(*PreRequest.TriggerRequest);
  }
  return out;
}

Node WebSocketRequestSpecToYaml(const WebSocketRequestSpec& spec) {
  MapBuilder b;
  b.Text("url", spec.URL)
      .Value("headers", KeyValuesToYaml(spec.Headers))
      .Value("auth", AuthToYaml(spec.Auth))
      .TextsIfNotEmpty("subprotocols", spec.Subprotocols)
      .Text("message", spec.Message)
      .Text("messageFormat", spec.MessageFormat);
  // An empty list writes no key at all, not an empty sequence.
  if (!spec.SavedMessages.empty()) {
    Node saved = Node::Sequence();
    for (const WebSocketMessage& m : spec.SavedMessages) {
      saved.Append(MapBuilder()
                       .Text("id", m.ID)
                       .Text("name", m.Name)
                       .Text("body", m.Body)
                       .Text("format", m.Format)
                       .Build());
    }
    b.Value("savedMessages", std::move(saved));
  }
  // The settings mapping is written even when it has no entries; only the entries are conditional.
  // With ConnectTimeoutSec 30 and the rest at their defaults it holds just connectTimeoutSec: 30.
  b.Value("settings", MapBuilder()
                          .IntIfNotZero("connectTimeoutSec", spec.Settings.ConnectTimeoutSec)
                          .IntIfNotZero("pingIntervalSec", spec.Settings.PingIntervalSec)
                          .BoolIfTrue("compression", spec.Settings.Compression)
                          .Build())
      .Value("lastUsedEnvironment", LastUsedEnvironmentToYaml(spec.LastUsedEnvironment))
      .Value("preRequest", PreRequestToYaml(spec.PreRequest));
  return b.Build();
}

void ReadWebSocketRequestSpec(const Reader& r, WebSocketRequestSpec& spec) {
  r["url"] >> spec.URL;
  ReadKeyValues(r["headers"], spec.Headers);
  ReadAuth(r["auth"], spec.Auth);
  r["subprotocols"] >> spec.Subprotocols;
  r["message"] >> spec.Message;
  r["messageFormat"] >> spec.MessageFormat;
  r["savedMessages"].ReadList(spec.SavedMessages, [](const Reader& p, WebSocketMessage& m) {
    p["id"] >> m.ID;
    p["name"] >> m.Name;
    p["body"] >> m.Body;
    p["format"] >> m.Format;
  });
  Reader st = r["settings"];
  st["connectTimeoutSec"] >> spec.Settings.ConnectTimeoutSec;
  st["pingIntervalSec"] >> spec.Settings.PingIntervalSec;
  st["compression"] >> spec.Settings.Compression;
  ReadLastUsedEnvironment(r["lastUsedEnvironment"], spec.LastUsedEnvironment);
  ReadPreRequest(r["preRequest"], spec.PreRequest);
}

}  // namespace tavlen::domain
