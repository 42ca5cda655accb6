/*
 * Carries out HTTP requests with libcurl and turns the outcome into a LocalResponse or an error
 * that names the method and URL. Both public calls make their own easy handle and pass it to
 * Perform, which sets the options, runs the transfer and words the failure. While libcurl runs,
 * its callbacks fill one Exchange on Perform's stack and watch the caller's context. The checked
 * variant calls Perform twice on the same handle, since the open connection belongs to the handle.
 */
#include "internal/scripting/local_http.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "base/format.hpp"
#include "base/http_text.hpp"
#include "base/strconv.hpp"
#include "base/strings.hpp"

namespace tavlen::scripting {
namespace {

// The once_flag lets threads make their first exchange at the same moment: one runs
// curl_global_init and the others wait until it is done.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Cleaning up the handle also closes the connection it kept, so no connection outlives the public
// call that opened it.
struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// What the callbacks of one transfer share with Perform. The pointers are borrowed, and
// status_seen decides later whether a failure counts as one of reading the body.
struct Exchange {
  const base::Context* ctx = nullptr;
  const LocalRequest* request = nullptr;
  LocalResponse response;
  bool status_seen = false;
  bool stopped_by_reader = false;
};

// Returning anything but size * n would make libcurl end the transfer, so a line that cannot be
// parsed is skipped and still counted as consumed.
size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  std::string_view line(data, size * n);
  // "HTTP/1.1 503 Service Unavailable\r\n"; interim 1xx answers come first and are replaced.
  if (line.substr(0, 5) == "HTTP/") {
    line = base::TrimRight(line, "\r\n");
    std::string_view version, rest;
    // "HTTP/1.1 503 Service Unavailable" gives the code "503" and the reason "Service
    // Unavailable"; with "HTTP/1.1 503" the second Cut fails, so the whole rest is the code and
    // the standard reason is filled in.
    if (base::Cut(line, " ", &version, &rest)) {
      std::string_view code, reason;
      if (!base::Cut(rest, " ", &code, &reason)) code = rest;
      auto status = base::ParseInt(code);
      if (status && *status >= 100 && *status <= 999) {
        x->response.Status = static_cast<int>(*status);
        x->response.StatusLine = reason.empty() ? base::StatusLine(x->response.Status)
                                                : std::string(code) + " " + std::string(reason);
        x->status_seen = true;
        x->response.Headers.clear();
      }
    }
  } else {
    std::string_view name, value;
    // The blank line that ends the headers has no colon and is dropped here.
    if (base::Cut(line, ":", &name, &value)) {
      x->response.Headers.emplace_back(std::string(name),
                                       std::string(base::Trim(value, " \t\r\n")));
    }
  }
  return size * n;
}

// A short count tells libcurl to stop. It then reports a plain write error, so stopped_by_reader
// records that the reader wanted the stop.
size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  std::string_view piece(data, size * n);
  if (x->request->OnBody) {
    if (!x->request->OnBody(piece)) {
      x->stopped_by_reader = true;
      return 0;
    }
  } else {
    x->response.Body.append(piece);
  }
  return size * n;
}

// A nonzero return ends the transfer with CURLE_ABORTED_BY_CALLBACK; this is how a cancelled
// context interrupts a blocking curl_easy_perform.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* x = static_cast<Exchange*>(user);
  return x->ctx->Done() ? 1 : 0;
}

// "POST" becomes "Post", and an empty method reads as "Get".
std::string ErrorOp(std::string_view method) {
  if (method.empty()) return "Get";
  return std::string(1, method[0]) + base::ToLowerASCII(method.substr(1));
}

// libcurl asks this callback for a socket when it needs a new connection; the refusal surfaces as
// CURLE_COULDNT_CONNECT, which Perform rewords.
curl_socket_t NoNewSocket(void*, curlsocktype, curl_sockaddr*) { return CURL_SOCKET_BAD; }

// One exchange on the handle. reuse_only: over the connection the handle already holds, never a
// new one.
base::Result<LocalResponse> Perform(CURL* h, const base::Context& ctx, const LocalRequest& request,
                                    bool reuse_only) {
  const std::string op = base::Sprintf("%s %q", ErrorOp(request.Method), request.URL);
  if (auto err = ctx.Err()) return base::Fail(base::Errorf("%s: %w", op, *err));
  Exchange x;
  x.ctx = &ctx;
  x.request = &request;
  char errbuf[CURL_ERROR_SIZE] = {};

  // Without this libcurl may use signals for time-outs, which does not suit a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  if (!request.CACert.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, request.CACert.c_str());
  if (!request.ClientCert.empty()) {
    curl_easy_setopt(h, CURLOPT_SSLCERT, request.ClientCert.c_str());
  }
  if (!request.ClientKey.empty()) curl_easy_setopt(h, CURLOPT_SSLKEY, request.ClientKey.c_str());
  curl_easy_setopt(h, CURLOPT_URL, request.URL.c_str());
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // The "*" matches every host, so proxy variables in the environment have no effect either.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &x);
  // Progress reporting is off by default, and OnProgress would then not be called.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &x);
  if (!request.UnixSocket.empty()) {
    curl_easy_setopt(h, CURLOPT_UNIX_SOCKET_PATH, request.UnixSocket.c_str());
  }
  if (reuse_only) curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, NoNewSocket);
  long timeout_ms = static_cast<long>(request.Timeout.count());
  if (auto deadline = ctx.Deadline()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *deadline - base::Context::Clock::now());
    // An expired deadline must not become 0, which libcurl takes as no limit. With a Timeout of
    // 5000 ms and 1200 ms left, 1200 is used; with 300 ms past the deadline, 1.
    const long left_ms = std::max<long>(1, static_cast<long>(left.count()));
    if (timeout_ms == 0 || left_ms < timeout_ms) timeout_ms = left_ms;
  }
  if (timeout_ms > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);

  if (request.Method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (request.Method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.Method.c_str());
  }
  if (request.HasBody) {
    // libcurl keeps only the pointer, so request.Body must stay unchanged until the transfer ends.
    // The explicit size lets the body contain zero bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.Body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body.size()));
  }

  curl_slist* list = nullptr;
  for (const auto& [name, value] : request.Headers) {
    list = curl_slist_append(list, (name + ": " + value).c_str());
  }
  // libcurl adds these on its own; the peers want neither.
  list = curl_slist_append(list, "Expect:");
  // libcurl does not copy the list, so it has to live until curl_easy_perform returns.
  std::unique_ptr<curl_slist, SlistDeleter> headers(list);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  const CURLcode rc = curl_easy_perform(h);
  // An HTTP error status such as 503 is a success here; judging the status is left to the caller.
  if (rc == CURLE_OK) return std::move(x.response);

  std::string reason = errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc);
  if (reuse_only && rc == CURLE_COULDNT_CONNECT) {
    reason = "the peer closed the connection it was checked on";
  }
  std::optional<base::Error> kind;
  if (rc == CURLE_ABORTED_BY_CALLBACK && ctx.Err()) kind = *ctx.Err();
  // The request's own Timeout and the context's deadline share one libcurl timer and so end with
  // the same kind. A caller that must tell them apart looks at its context.
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    kind = base::Error(base::kDeadlineExceeded);
    reason = "context deadline exceeded (Client.Timeout exceeded while awaiting headers)";
    if (x.status_seen)
      reason =
          "context deadline exceeded (Client.Timeout or context cancellation while reading body)";
  }
  if (x.stopped_by_reader) reason = "the reader stopped the transfer";
  base::Error err =
      kind ? base::Errorf("%s: %s: %w", op, reason, *kind) : base::Error(op + ": " + reason);
  // A cancellation before any status line needs no libcurl wording, so the text is just the
  // operation and the context's error.
  if (kind && !x.status_seen && rc == CURLE_ABORTED_BY_CALLBACK) {
    err = base::Errorf("%s: %w", op, *kind);
  }
  if (x.status_seen) err = err.WithKind(kBodyReadFailed);
  return base::Fail(err);
}

}  // namespace

base::Result<LocalResponse> LocalExchange(const base::Context& ctx, const LocalRequest& request) {
  GlobalInit();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) {
    return base::Fail(base::Sprintf("%s %q: libcurl could not make a transfer handle",
                                    ErrorOp(request.Method), request.URL));
  }
  return Perform(easy.get(), ctx, request, false);
}

base::Result<LocalResponse> LocalExchangeChecked(
    const base::Context& ctx, const LocalRequest& first,
    const std::function<base::Status(const LocalResponse&)>& check, const LocalRequest& second) {
  GlobalInit();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) {
    return base::Fail(base::Sprintf("%s %q: libcurl could not make a transfer handle",
                                    ErrorOp(first.Method), first.URL));
  }
  auto answer = Perform(easy.get(), ctx, first, false);
  if (!answer) return answer;
  // A refused answer returns here, before anything of the second request has been sent.
  TAVLEN_TRY(check(*answer));
  // The options go, the connection stays.
  curl_easy_reset(easy.get());
  return Perform(easy.get(), ctx, second, true);
}

}  // namespace tavlen::scripting
