#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/channel.hpp"
#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/domain/global_config.hpp"
#include "internal/domain/request.hpp"
#include "internal/egress/response.hpp"
#include "internal/egress/websocket/session.hpp"
#include "ui/container/auth_form.hpp"
#include "ui/container/container.hpp"
#include "ui/container/cookies_tab.hpp"
#include "ui/container/timeline.hpp"
#include "ui/vars/vars.hpp"
#include "zelk/highlight/highlighter.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/ui/table/table.hpp"
#include "zelk/ui/widgets/tabs.hpp"

// The WebSocket request editor: a working copy of a stored request, a live session opened on a
// background thread, the log of its events and the panes around them.
namespace tavlen::ui::container::websocket {

using Event = egress::websocket::Event;
using Session = egress::websocket::Session;

// The log keeps this many of the newest events; the editor's queue keeps as many per frame.
inline constexpr size_t kMaxLogEntries = 5000;
// The payload bytes the log and the queue of a tab hold together: a message may be 32 MiB, and
// a tab in the background drains nothing.
inline constexpr int64_t kMaxLogBytes = int64_t{64} << 20;

using connState = int;
inline constexpr connState stateIdle = 0;
inline constexpr connState stateConnecting = 1;
inline constexpr connState stateConnected = 2;

// What a connect thread hands back.
struct connectResult {
  int64_t attempt = 0;
  std::shared_ptr<Session> session;
  std::optional<egress::Response> resp;
  std::optional<base::Error> err;
};

// The bytes an event holds for the byte bound.
int64_t eventBytes(const Event& ev);

struct logEntry {
  int64_t seq = 0;
  Event ev;
  // The entry's table row, made once when it is added: the payload may be megabytes and the
  // rows are rebuilt after every batch.
  zelk::ui::TableRow row;
};

// The events of one editor's connections, newest first in a table with the selected one in full
// below it. UI thread only.
class messageLog {
 public:
  void init(const std::string& requestID);
  // Events dropped before they reached the log still advance the numbering and the counters;
  // droppedForSize of them went for the byte bound and are shown as dropped.
  void add(const std::vector<Event>& batch, int64_t droppedSent = 0, int64_t droppedReceived = 0,
           int64_t droppedOther = 0, int64_t droppedForSize = 0);
  void clear();
  zelk::ui::ViewPtr view(const zelk::theme::Theme& th, zelk::ui::Ctx& ctx, const Deps& deps);
  std::pair<int64_t, int64_t> counts() const { return {sent, received}; }
  size_t len() const { return entries.size(); }
  void close();
  const logEntry* entry() const;
  void rebuild();
  void showDetail();

  std::string id;
  std::deque<logEntry> entries;
  int64_t nextSeq = 0;
  int64_t sent = 0;
  int64_t received = 0;
  // Payload bytes held by entries.
  int64_t bytes = 0;
  // Events dropped for the byte bound since the last clear.
  int64_t dropped = 0;
  zelk::ui::TablePtr table;
  zelk::ui::EditorPtr detail;
  int64_t selected = 0;
  std::string filter;
};

zelk::icons::Icon eventIcon(const Event& ev);
std::string eventSize(const Event& ev);
// The one-line text of an event's "msg" cell.
std::string preview(const Event& ev);
// The text on one line: runs of white space become one blank, cut after 200 code points + "…".
std::string oneLine(std::string_view text);
// The canonical hex dump: offset, 16 bytes in two groups of eight, the printable characters.
std::string hexDump(std::string_view data);
struct detail {
  std::string text;
  bool json = false;
};
// The detail editor's text of an event, and whether it is highlighted as JSON.
detail detailOf(const Event& ev);
// "HH:MM:SS.mmm" in local time.
std::string localClock(base::Time t);

// The subprotocols a comma separated text names: trimmed, empty ones left out, in order.
std::vector<std::string> splitList(std::string_view text);
// Whole seconds of a settings number field, cut towards zero and held within 0..3600.
int64_t wholeSeconds(double v);

// The message bar's responsive state: the level it is drawn at (0 widest, 4 most compact), the
// width its content needed at each level (0: not measured) and the body text size they hold for.
struct msgBar {
  int level = 0;
  std::array<float, 5> fit{};
  float size = 0;
};

// The level the bar moves to once it has been laid out at level built, W wide, needing need:
// back to the widest measured level that fits, else on to the next one that may.
int nextBarLevel(msgBar& bar, int built, float width, float need);

// "JSON", "Binary", or "Text" for anything else.
std::string formatLabel(std::string_view format);

class Container final : public container::Container,
                        public container::TabIconer,
                        public container::TabTooltiper {
 public:
  static std::unique_ptr<Container> Open(const domain::Request& stored, Deps deps);
  ~Container() override;

  void Close() override;
  bool Dirty() override;
  std::string ID() override { return req.ID(); }
  container::Kind Kind() override { return std::string(kKindRequestWebSocket); }
  zelk::ui::ViewPtr Layout(zelk::ui::Ctx& ctx) override;
  base::Status Save() override;
  void Send() override;
  std::string Title() override;
  std::pair<zelk::icons::Icon, zelk::render::Color> TabIcon(
      const zelk::theme::Theme& theme) override;
  std::string TabTooltip() override;

  void markDirty();
  void flush();
  void connect();
  void disconnect();
  void sendDraft();
  void sendMessage(const std::string& format, const std::string& text);
  void setFormat(const std::string& format);
  zelk::ui::EditorPtr newMessageEditor(std::string_view text);
  // Takes what the background threads left, never waiting; now is the frame clock's time.
  void drain(zelk::ui::TimePoint now);
  void handleConnect(connectResult r, zelk::ui::TimePoint now);
  std::string statusText(zelk::ui::TimePoint now) const;
  zelk::render::Color statusStyle(const zelk::theme::Theme& th) const;
  static std::string handshakeHeaders(const egress::Response& resp);

  // The message bar and the saved messages.
  std::vector<zelk::ui::ViewPtr> messagePane(zelk::ui::Ctx& ctx, const zelk::theme::Theme& th);
  zelk::ui::ViewPtr messageBar(zelk::ui::Ctx& ctx, const zelk::theme::Theme& th);
  zelk::ui::TablePtr newSavedTable();
  void loadSaved();
  void saveDraft();
  void sendSaved(const std::string& id);
  void loadSavedIntoEditor(const std::string& id);
  void deleteSaved(const std::string& id);
  zelk::ui::ViewPtr savedPane(const zelk::theme::Theme& th);
  domain::WebSocketMessage* savedMessage(const std::string& id);

  // The view's pieces.
  zelk::ui::ViewPtr view(zelk::ui::Ctx& ctx);
  zelk::ui::ViewPtr connectButton(const std::string& id);
  zelk::ui::ViewPtr reqPane(const zelk::theme::Theme& th, zelk::ui::Ctx& ctx);
  zelk::ui::ViewPtr settingsPane(const zelk::theme::Theme& th, const std::string& id,
                                 domain::WebSocketRequestSpec& spec);
  zelk::ui::ViewPtr respPane(const zelk::theme::Theme& th, zelk::ui::Ctx& ctx);

  domain::WebSocketRequestSpec& spec() { return *req.Spec.WebSocket; }

  // What the session's threads share with the editor: the newest events since the last frame,
  // at most kMaxLogEntries of them and, with the log's bytes, kMaxLogBytes (the newest event is
  // always kept), with a count of those dropped. Guarded by mu.
  struct inbox {
    std::mutex mu;
    std::deque<Event> pending;
    int64_t pendingBytes = 0;
    // What the log held after the last drain; written by the UI thread.
    int64_t logBytes = 0;
    int64_t droppedSent = 0;
    int64_t droppedReceived = 0;
    int64_t droppedOther = 0;
    int64_t droppedForSize = 0;
    Deps deps;
    void put(const Event& ev);
  };
  // One session's writer: messages go out in the order they were given.
  struct outgoing {
    std::string format;
    std::string text;
  };
  struct sessionLink;

  domain::Request req;
  Deps deps;
  bool dirty = false;
  zelk::ui::EditorPtr msgEd;
  zelk::ui::EditorPtr descEd;
  zelk::ui::TablePtr headers;
  zelk::ui::TablePtr saved;
  ::tavlen::ui::vars::Source varSrc;
  zelk::ui::EditorPtr preScript;
  AuthState authState;
  std::vector<zelk::ui::TabModel> reqTabs;
  std::vector<zelk::ui::TabModel> respTabs;
  int64_t reqActive = 0;
  int64_t respActive = 0;
  connState state = stateIdle;
  std::shared_ptr<sessionLink> session;
  std::optional<base::Context> cancel;
  int64_t attempt = 0;
  std::shared_ptr<base::Channel<connectResult>> results;
  std::shared_ptr<base::Channel<base::Error>> sendErrs;
  zelk::ui::TimePoint connected{};
  std::shared_ptr<inbox> events;
  messageLog log;
  std::optional<egress::Response> handshake;
  zelk::ui::EditorPtr respHdrEd;
  TimelineState timeline;
  CookiesState cookies;
  std::string errText;
  msgBar bar;
  // The global configuration, read every frame for the split's axis.
  std::function<domain::GlobalConfig()> config;

 private:
  Container() = default;
  bool closed_ = false;
};

// Closes a session on a thread of its own; the caller never waits for the close handshake.
void closeInBackground(std::shared_ptr<Container::sessionLink> link);

}  // namespace tavlen::ui::container::websocket
