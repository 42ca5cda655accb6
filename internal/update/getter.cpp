/*
 * Runs one GET through libcurl's easy interface and feeds the response to a ResponseSink. Get
 * keeps a Transfer on its stack, and libcurl hands it back to the header, write and progress
 * callbacks while curl_easy_perform blocks. A callback can only tell libcurl to abort, so the
 * sink's error or its wish to stop is noted in the Transfer. Get reads those notes after the
 * transfer to choose its result.
 */
#include "internal/update/getter.hpp"

#include <curl/curl.h>

#include <chrono>
#include <mutex>

#include "base/format.hpp"
#include "base/http_text.hpp"
#include "base/strconv.hpp"
#include "base/strings.hpp"

namespace tavlen::update {
namespace {

// libcurl's global set-up has to come before the first handle; call_once makes concurrent first
// calls wait until it is done.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The state of a single Get. The pointers are borrowed and must outlive the transfer.
struct Transfer {
  CURL* curl = nullptr;
  const base::Context* context = nullptr;
  ResponseSink* sink = nullptr;
  std::string status;  // of the latest response whose status line arrived
  bool head_sent = false;
  bool stopped = false;  // the sink ended the transfer
  std::optional<base::Error> sink_error;

  // The final response's head, once: at its first body bytes or at the end of the transfer.
  bool SendHead() {
    // Only the first call can report a refusal. OnWrite then returns 0, which ends the transfer,
    // so no later chunk asks again.
    if (head_sent) return true;
    head_sent = true;
    ResponseHead head;
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    head.StatusCode = static_cast<int>(code);
    head.Status = status.empty() ? base::StatusLine(head.StatusCode) : status;
    // libcurl also uses -1 for an unknown length, so the value is passed on as it is.
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    head.ContentLength = length;
    if (!sink->OnHead(head)) stopped = true;
    return !stopped;
  }
};

// "HTTP/1.1 403 Forbidden" gives "403 Forbidden"; a line without a reason (HTTP/2) gives the
// standard text for its code.
std::string StatusOf(std::string_view line) {
  line = base::TrimSpace(line);
  auto sp = line.find(' ');
  if (sp == std::string_view::npos) return "";
  std::string_view rest = base::TrimSpace(line.substr(sp + 1));
  // With no second space find gives npos and code is the whole rest, as for "HTTP/2 200"; the
  // equal sizes below detect that.
  std::string_view code = rest.substr(0, rest.find(' '));
  auto n = base::ParseInt(code, 10, 32);
  // An empty result makes SendHead fall back to the text for the code libcurl parsed.
  if (!n) return "";
  if (code.size() == rest.size()) return base::StatusLine(static_cast<int>(*n));
  return std::string(rest);
}

// Called for every header line of every response, redirects included, so a later status line
// overwrites an earlier one. Returning less than the full size would abort the transfer.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) t->status = StatusOf(line);
  return size * count;
}

size_t OnWrite(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  // libcurl does not pass on the body of a redirect it follows, so the first bytes here belong to
  // the final response.
  if (!t->SendHead()) return 0;
  auto more = t->sink->OnBody(std::string_view(data, size * count));
  if (!more) {
    t->sink_error = more.error();
    return 0;
  }
  if (!*more) {
    t->stopped = true;
    return 0;
  }
  return size * count;
}

// A non-zero result aborts the transfer; Get then reports the context's own error.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->context->Done() ? 1 : 0;
}

class CurlGetter final : public Getter {
 public:
  base::Status Get(const base::Context& context, const std::string& url,
                   const std::vector<std::pair<std::string, std::string>>& headers,
                   ResponseSink& sink) override {
    GlobalInit();
    auto fail = [&](const base::Error& cause) {
      return base::Fail(base::Errorf("%s %q: %w", "Get", url, cause));
    };
    // Tested before there is a handle or a list, so this return has nothing to free.
    if (auto err = context.Err()) return fail(*err);
    CURL* curl = curl_easy_init();
    if (!curl) return fail(base::Error("cannot start a transfer"));
    curl_slist* list = nullptr;
    for (const auto& [name, value] : headers) {
      // libcurl copies the text, so the temporary may go; the list itself must last until the
      // transfer is over.
      list = curl_slist_append(list, (name + ": " + value).c_str());
    }
    Transfer t;
    t.curl = curl;
    t.context = &context;
    t.sink = &sink;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    // Keeps libcurl from using signals for time-outs, which do not mix with threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    // Progress calls are off by default; without this line OnProgress would never run.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    // The progress callback sees a stalled transfer only about once a second; the deadline itself
    // is handed to libcurl so that it ends on time.
    auto deadline = context.Deadline();
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline -
                                                                        base::Context::Clock::now())
                      .count();
      // To libcurl 0 means no limit, so a deadline that has passed or is under a millisecond away
      // becomes 1.
      curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(left, 1)));
    }
    CURLcode rc = curl_easy_perform(curl);
    // A response without a body never reaches OnWrite, so its head is delivered here, while the
    // handle can still be queried.
    if (rc == CURLE_OK) t.SendHead();
    curl_easy_cleanup(curl);
    curl_slist_free_all(list);

    // Comes first because libcurl reports only a write error for it. The sink's error goes back
    // without the "Get" prefix.
    if (t.sink_error) return base::Fail(*t.sink_error);
    if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && t.stopped)) return base::Ok();
    if (auto err = context.Err()) return fail(*err);
    // The time left was cut to whole milliseconds, so libcurl may stop just before the context's
    // deadline; the 5 ms allow for that.
    if (rc == CURLE_OPERATION_TIMEDOUT && deadline &&
        base::Context::Clock::now() >= *deadline - std::chrono::milliseconds(5)) {
      return fail(base::Error(base::kDeadlineExceeded));
    }
    return fail(base::Error(curl_easy_strerror(rc)));
  }
};

}  // namespace

std::unique_ptr<Getter> NewDefaultGetter() { return std::make_unique<CurlGetter>(); }

}  // namespace tavlen::update
