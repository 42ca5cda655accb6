/*
 * Sends one gRPC request whose message types are known only at run time: a JSON body goes out as
 * protobuf, and the reply comes back as JSON with its metadata, status and timeline. SendObject
 * merges collection and variable values into a copy of the request, dials a channel, looks up the
 * method while the connection is being made, then runs a unary or server-streaming call on a
 * completion queue of its own. Two recorders work from other threads and are read after the call:
 * an interceptor notes the moments of the RPC, and a shared watcher thread notes those of the
 * connection. A process-wide table of running calls lets other threads cancel by request id, and
 * it must drop a call before that call's context is destroyed.
 */
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/unknown_field_set.h>
#include <google/protobuf/util/json_util.h>
#include <grpc/grpc.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/support/client_interceptor.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "base/background.hpp"
#include "base/encoding.hpp"
#include "base/file.hpp"
#include "base/format.hpp"
#include "base/strings.hpp"
#include "internal/egress/grpc/connection.hpp"
#include "internal/egress/grpc/proto_registry.hpp"
#include "internal/util/body_format.hpp"
#include "internal/util/pretty_json.hpp"
#include "internal/variables/variables.hpp"
#include "internal/version/agent_name.hpp"

namespace tavlen::egress::grpc {

// Written by the interceptor on library threads and read by SendObject once the call has returned;
// both hold it through shared pointers. A moment equal to Moment{} has not happened.
struct CallMoments {
  std::mutex mu;
  // All guarded by mu.
  Moment rpcBegin, outHeader, inHeader, inPayload, rpcEnd;
  std::string method;
  std::string err;
};

namespace {

// The largest whole number of MiB whose byte count fits an int, which is what the channel
// arguments take: 2047 * 1048576 = 2146435072, while 2048 would give 2147483648, one over the
// limit.
constexpr int64_t kMaxMessageMB = 2047;
// The deadline used when the request sets no positive time-out.
constexpr auto kNoTimeout = std::chrono::hours(2);

// The calls under way by request id, so that an editor or quitting can cancel them: without a
// time-out a call runs for hours.
struct ActiveCalls {
  std::mutex mu;
  // A multimap, because one request may have several calls running at once. The contexts are not
  // owned: each belongs to the send that registered it.
  std::multimap<std::string, ::grpc::ClientContext*, std::less<>> calls;  // guarded by mu
  bool refuse = false;                                                    // guarded by mu
  // Sends under way, by request, and those of them cancelled before their call started: the
  // call is cancelled as it starts.
  std::map<std::string, int, std::less<>> sending;     // guarded by mu
  // A mark leaves when a call of that id registers, or when the last send of that id ends.
  std::set<std::string, std::less<>> cancelledEarly;  // guarded by mu
};

ActiveCalls& activeCalls() {
  // Never destroyed: a call may still end while the program exits.
  static auto* calls = new ActiveCalls;
  return *calls;
}

// Registered for the call's whole run; a call started while calls are refused is cancelled now.
class CallRegistration {
 public:
  CallRegistration(std::string id, ::grpc::ClientContext* ctx) {
    ActiveCalls& a = activeCalls();
    std::lock_guard lock(a.mu);
    // The mark is used up by the first call to register, so it does not cancel a later call with
    // the same id.
    const bool cancelled = a.cancelledEarly.erase(id) > 0;
    it_ = a.calls.emplace(std::move(id), ctx);
    // A context cancelled before its call starts remembers it, and the call is cancelled as soon
    // as it begins.
    if (a.refuse || cancelled) ctx->TryCancel();
  }
  // Erasing under the lock keeps the cancel functions from using a context that is about to go.
  // The registration must therefore be destroyed before its context.
  ~CallRegistration() {
    ActiveCalls& a = activeCalls();
    std::lock_guard lock(a.mu);
    a.calls.erase(it_);
  }
  // A copy would erase the same iterator a second time.
  CallRegistration(const CallRegistration&) = delete;
  CallRegistration& operator=(const CallRegistration&) = delete;

 private:
  std::multimap<std::string, ::grpc::ClientContext*, std::less<>>::iterator it_;
};

// A call's client context for as long as the call runs, for a cancel from another thread.
class CancelLink {
 public:
  explicit CancelLink(::grpc::ClientContext* ctx) : ctx_(ctx) {}
  // The lock is held across TryCancel, so the context cannot be destroyed in the middle of it.
  void Cancel() {
    std::lock_guard lock(mu_);
    if (ctx_) ctx_->TryCancel();
  }
  // Waits for a Cancel in progress; afterwards Cancel does nothing. Must run before the context is
  // destroyed.
  void Cut() {
    std::lock_guard lock(mu_);
    ctx_ = nullptr;
  }

 private:
  std::mutex mu_;
  ::grpc::ClientContext* ctx_;  // guarded by mu_
};

// The steady clock keeps the differences between moments right when the wall clock is set.
// Deadlines use the system clock and are not comparable with these values.
Moment Now() { return std::chrono::steady_clock::now(); }

// Records the call's moments; the library calls it from its own threads.
class TraceInterceptor : public ::grpc::experimental::Interceptor {
 public:
  // The library creates the interceptor as the RPC is created, so this moment stands for the start
  // of the RPC.
  TraceInterceptor(::grpc::experimental::ClientRpcInfo* info, std::shared_ptr<CallMoments> m)
      : m_(std::move(m)) {
    std::lock_guard lock(m_->mu);
    m_->rpcBegin = Now();
    m_->method = info->method() ? info->method() : "";
  }

  void Intercept(::grpc::experimental::InterceptorBatchMethods* methods) override {
    using H = ::grpc::experimental::InterceptionHookPoints;
    // Taken before the lock, so that waiting for it does not shift the recorded time.
    const Moment now = Now();
    {
      std::lock_guard lock(m_->mu);
      // One batch can reach several hook points at once, so each is tested on its own rather than
      // in an else chain.
      if (methods->QueryInterceptionHookPoint(H::PRE_SEND_INITIAL_METADATA)) m_->outHeader = now;
      if (methods->QueryInterceptionHookPoint(H::POST_RECV_INITIAL_METADATA)) m_->inHeader = now;
      // Only the first message counts, however many a stream brings. At the end of a stream this
      // hook runs with a null message, which is no payload.
      if (methods->QueryInterceptionHookPoint(H::POST_RECV_MESSAGE) && methods->GetRecvMessage() &&
          m_->inPayload == Moment{}) {
        m_->inPayload = now;
      }
      if (methods->QueryInterceptionHookPoint(H::POST_RECV_STATUS)) {
        m_->rpcEnd = now;
        // With an OK status err stays empty.
        if (const ::grpc::Status* st = methods->GetRecvStatus(); st && !st->ok()) {
          m_->err = base::Sprintf("rpc error: code = %s desc = %s", StatusName(st->error_code()),
                                  st->error_message());
        }
      }
    }
    // The batch stands still until Proceed is called. The lock is released first, since the
    // library carries on with its own work from here.
    methods->Proceed();
  }

 private:
  std::shared_ptr<CallMoments> m_;
};

class TraceInterceptorFactory : public ::grpc::experimental::ClientInterceptorFactoryInterface {
 public:
  explicit TraceInterceptorFactory(std::shared_ptr<CallMoments> m) : m_(std::move(m)) {}
  ::grpc::experimental::Interceptor* CreateClientInterceptor(
      ::grpc::experimental::ClientRpcInfo* info) override {
    // The library takes ownership of the interceptor. Interceptors from one factory write to the
    // same moments, so a channel is meant to carry one call.
    return new TraceInterceptor(info, m_);
  }

 private:
  std::shared_ptr<CallMoments> m_;
};

// The connection moments of one send's channel: when it left its first state and when it became
// READY. A channel that never became ready has neither.
struct WatchRecord {
  std::mutex mu;
  // Signalled after each notification the watcher handles; ConnectionMoments waits on it.
  std::condition_variable cv;
  // All guarded by mu.
  Moment left, ready;
  bool done = false;  // the send no longer waits: stop watching
};

// One thread watches the connectivity of every send's channel through the library's state-change
// notifications, so that a send starts no thread of its own.
class ConnectivityWatcher {
 public:
  // The thread starts with the first send and is joined when the program's statics are destroyed.
  static ConnectivityWatcher& Get() {
    static ConnectivityWatcher watcher;
    return watcher;
  }

  std::shared_ptr<WatchRecord> Watch(const std::shared_ptr<::grpc::Channel>& channel) {
    auto record = std::make_shared<WatchRecord>();
    // GetState(false) reads the state without starting a connection. The notification waits for
    // the channel to leave exactly this state, so Watch must come before the call that makes the
    // channel connect.
    Arm(new Pending{channel, record, channel->GetState(false)});
    return record;
  }

 private:
  // A notification in flight; the tag the queue hands back.
  struct Pending {
    // Keeps the channel alive while a notification for it is in flight, even after the send has
    // let go of it.
    std::shared_ptr<::grpc::Channel> channel;
    std::shared_ptr<WatchRecord> record;
    // The state the channel has to leave for the notification to report a change.
    grpc_connectivity_state state;
  };

  // A notification gives up at its deadline and is armed again while the send waits, so that a
  // channel that never connects is held at most this long after its send.
  static constexpr auto kRearm = std::chrono::milliseconds(100);

  ConnectivityWatcher() : thread_([this] { Run(); }) {}
  ~ConnectivityWatcher() {
    {
      // The flag and the shutdown change together under the lock that Arm takes, so no
      // notification can be added to a queue already shut down.
      std::lock_guard lock(armMu_);
      stopping_ = true;
      cq_.Shutdown();
    }
    // Joined without the lock: Run may be inside Arm waiting for it, and would then never finish.
    thread_.join();
  }

  // A queue that is shutting down takes no new notification.
  void Arm(Pending* p) {
    // Takes ownership of p. From a successful arming until Run gets it back as a tag, the queue is
    // the only holder.
    std::lock_guard lock(armMu_);
    if (stopping_) {
      delete p;
      return;
    }
    p->channel->NotifyOnStateChange(p->state, std::chrono::system_clock::now() + kRearm, &cq_, p);
  }

  void Run() {
    void* tag = nullptr;
    bool changed = false;
    // Returns false only when the queue is shut down and empty, so notifications still in flight
    // at exit come through here and are freed.
    while (cq_.Next(&tag, &changed)) {
      // Freed at the end of the round unless it is armed again.
      std::unique_ptr<Pending> p(static_cast<Pending*>(tag));
      const Moment now = Now();
      // Read afresh, since the channel may have moved on since the notification was queued.
      grpc_connectivity_state state = p->channel->GetState(false);
      bool again = false;
      {
        std::lock_guard lock(p->record->mu);
        // changed is false when the deadline passed without a change. Only the first real change
        // sets the moment.
        if (changed && p->record->left == Moment{}) p->record->left = now;
        // Going from idle to connecting sets left and arms again; the later change to READY sets
        // ready and ends the watch. If the channel is already READY at the first change, both get
        // the same moment.
        if (state == GRPC_CHANNEL_READY && p->record->left != Moment{}) {
          p->record->ready = now;
        } else if (!p->record->done) {
          again = true;
        }
      }
      p->record->cv.notify_all();
      if (again) {
        // The next notification has to wait for a change from the state just seen, not from the
        // old one.
        p->state = state;
        Arm(p.release());
      }
    }
  }

  std::mutex armMu_;
  bool stopping_ = false;  // guarded by armMu_
  ::grpc::CompletionQueue cq_;
  // Declared last: the thread runs as soon as it is constructed and uses the members above.
  std::thread thread_;
};

// Stops the watch on every way out of a send.
struct WatchGuard {
  std::shared_ptr<WatchRecord> record;
  ~WatchGuard() {
    std::lock_guard lock(record->mu);
    // Without this, a send that returns early, say because its method is not found, would have its
    // notification armed again every 100 ms for as long as its channel does not become ready.
    record->done = true;
  }
};

// The moments once the call returned. A channel that is READY may not have been reported yet:
// wait briefly for the notification that is on its way.
std::pair<Moment, Moment> ConnectionMoments(WatchRecord& record, ::grpc::Channel& channel) {
  std::unique_lock lock(record.mu);
  if (record.ready == Moment{} && channel.GetState(false) == GRPC_CHANNEL_READY) {
    // The wait releases the lock, which the watcher needs to store the moment. After 200 ms the
    // connection counts as unreported.
    record.cv.wait_for(lock, std::chrono::milliseconds(200),
                       [&] { return record.ready != Moment{}; });
  }
  record.done = true;
  // Both moments or neither, so that the caller need test only one of them.
  if (record.ready == Moment{}) return {Moment{}, Moment{}};
  return {record.left, record.ready};
}

// For example "rpc error: code = NotFound desc = no such user". The interceptor builds the same
// text for the timeline.
std::string StatusError(const ::grpc::Status& st) {
  return base::Sprintf("rpc error: code = %s desc = %s", StatusName(st.error_code()),
                       st.error_message());
}

// The error names the code and the message; its detail holds them for the editor, with the rich
// status when one came.
base::Error CallError(const ::grpc::Status& st) {
  auto detail = std::make_shared<CallStatus>();
  detail->Code = st.error_code();
  detail->Message = st.error_message();
  // Empty when the server sent no details or they do not parse; the code and message above are
  // there either way.
  detail->Rich = DecodeRichStatus(st.error_details());
  return base::Error(StatusError(st)).WithDetail(std::move(detail));
}

// The file named by OpenSSL's environment variable goes before its built-in default; a variable
// set to nothing counts as unset. An unreadable file gives an empty string, with which gRPC falls
// back to its own default roots.
std::string SystemRoots() {
  const char* env = std::getenv(X509_get_default_cert_file_env());
  std::string file = env && *env ? env : X509_get_default_cert_file();
  auto text = base::ReadFile(file);
  return text ? *text : std::string();
}

std::string OpenSSLError(std::string_view what) {
  // Takes the oldest error of this thread's queue and drops the rest, so that they do not turn up
  // in a later, unrelated message.
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string(what);
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return base::Sprintf("%s: %s", what, buf);
}

// Whether the text holds at least one PEM certificate.
bool HoldsPEMCertificate(const std::string& pem) {
  // The BIO reads the string in place without copying, so the text must outlive it.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return false;
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  bool ok = cert != nullptr;
  X509_free(cert);
  BIO_free(bio);
  // A failed read leaves an entry in the thread's error queue, which the next OpenSSLError would
  // report as its own.
  ERR_clear_error();
  return ok;
}

base::Status CheckKeyPair(const std::string& cert_pem, const std::string& key_pem) {
  BIO* cbio = BIO_new_mem_buf(cert_pem.data(), static_cast<int>(cert_pem.size()));
  // Reads only the first certificate. In a chain file that is the client's own, the one the key
  // has to match.
  X509* cert = cbio ? PEM_read_bio_X509(cbio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(cbio);
  if (!cert)
    return base::Fail(OpenSSLError("tls: failed to find any PEM data in certificate input"));
  BIO* kbio = BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size()));
  EVP_PKEY* key = kbio ? PEM_read_bio_PrivateKey(kbio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(kbio);
  if (!key) {
    X509_free(cert);
    return base::Fail(OpenSSLError("tls: failed to find any PEM data in key input"));
  }
  // Compares the public key in the certificate with the one belonging to the private key.
  bool match = X509_check_private_key(cert, key) == 1;
  EVP_PKEY_free(key);
  X509_free(cert);
  ERR_clear_error();
  if (!match) return base::Fail("tls: private key does not match public key");
  return base::Ok();
}

base::Result<std::shared_ptr<::grpc::ChannelCredentials>> Credentials(
    const domain::GRPCSettings& s) {
  // Plain text: the certificate settings are not looked at.
  if (s.Insecure) return ::grpc::InsecureChannelCredentials();
  ::grpc::SslCredentialsOptions opts;
  // True when exactly one of the two is set. Both or neither is accepted.
  if (s.ClientCertFile.empty() != s.ClientKeyFile.empty()) {
    return base::Fail("mutual TLS needs both a client certificate and a client key");
  }
  if (!s.ClientCertFile.empty()) {
    auto cert = base::ReadFile(s.ClientCertFile);
    if (!cert) return base::Fail(cert.error());
    auto key = base::ReadFile(s.ClientKeyFile);
    if (!key) return base::Fail(key.error());
    // Checked here so that a bad pair gives a clear error before there is a channel, not a failed
    // handshake later.
    TAVLEN_TRY(CheckKeyPair(*cert, *key));
    opts.pem_cert_chain = *cert;
    opts.pem_private_key = *key;
  }
  // The user's root file is added to the system roots and does not replace them, so servers with
  // public certificates still verify.
  opts.pem_root_certs = SystemRoots();
  if (!s.RootCertFile.empty()) {
    auto roots = base::ReadFile(s.RootCertFile);
    if (!roots) return base::Fail(roots.error());
    if (!HoldsPEMCertificate(*roots)) {
      return base::Fail(
          base::Sprintf("trusted root certificate %s holds no PEM certificate", s.RootCertFile));
    }
    // Without the line break, the last END line of one file and the first BEGIN line of the other
    // would run together and neither could be read.
    if (!opts.pem_root_certs.empty() && opts.pem_root_certs.back() != '\n') {
      opts.pem_root_certs += '\n';
    }
    opts.pem_root_certs += *roots;
  }
  return ::grpc::SslCredentials(opts);
}

::grpc::ByteBuffer Serialize(const pb::Message& message) {
  std::string bytes;
  message.SerializeToString(&bytes);
  ::grpc::Slice slice(bytes);
  // The slice has its own copy of the bytes and the buffer holds a reference to it, so the local
  // string may go.
  return ::grpc::ByteBuffer(&slice, 1);
}

base::Status Parse(const ::grpc::ByteBuffer& buffer, pb::Message* message) {
  // A message can arrive in several slices; they are joined before parsing.
  std::vector<::grpc::Slice> slices;
  if (!buffer.Dump(&slices).ok()) return base::Fail("could not read the response message");
  std::string bytes;
  for (const auto& s : slices) bytes.append(reinterpret_cast<const char*>(s.begin()), s.size());
  // Fails on malformed bytes, and also when a required proto2 field is missing.
  if (!message->ParseFromString(bytes)) {
    return base::Fail(base::Sprintf("could not decode the response as %s",
                                    message->GetDescriptor()->full_name()));
  }
  return base::Ok();
}

// The message in the canonical JSON mapping, indented by two spaces.
base::Result<std::string> MessageJSON(const pb::Message& message) {
  std::string compact;
  // The default options write names in lowerCamelCase, so user_id becomes "userId", and leave out
  // fields without presence that hold their default value.
  pb::util::JsonPrintOptions opts;
  auto st = pb::util::MessageToJsonString(message, &compact, opts);
  if (!st.ok()) return base::Fail(std::string(st.message()));
  return util::PrettyJSON(compact, 2);
}

std::map<std::string, std::vector<std::string>> MetadataMap(
    const std::multimap<::grpc::string_ref, ::grpc::string_ref>& md) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& [k, v] : md) {
    const std::string_view key(k.data(), k.size());
    // The library's strings point into the call's context, so they are copied. A repeated key
    // gathers its values in the order the multimap holds them.
    out[std::string(key)].push_back(MetadataValueText(key, std::string_view(v.data(), v.size())));
  }
  return out;
}

bool LegalKey(const std::string& key) {
  // The library's check takes a slice, which holds a copy and has to be released again.
  grpc_slice s = grpc_slice_from_copied_buffer(key.data(), key.size());
  bool ok = grpc_header_key_is_legal(s) != 0;
  grpc_slice_unref(s);
  return ok;
}

bool LegalValue(const std::string& key, const std::string& value) {
  // Binary values may hold any byte. The suffix is matched in lower case, so callers lower the key
  // first.
  if (key.ends_with("-bin")) return true;
  grpc_slice s = grpc_slice_from_copied_buffer(value.data(), value.size());
  bool ok = grpc_header_nonbin_value_is_legal(s) != 0;
  grpc_slice_unref(s);
  return ok;
}

// Waits for the one operation in flight on a call's own queue.
bool Await(::grpc::CompletionQueue& cq) {
  // The tag is not looked at, because callers never have more than one operation in flight. False
  // means that the operation failed or that the queue is shut down.
  void* tag = nullptr;
  bool ok = false;
  if (!cq.Next(&tag, &ok)) return false;
  return ok;
}

void Drain(::grpc::CompletionQueue& cq) {
  // A completion queue must be shut down and emptied before it is destroyed; Next returns false
  // once nothing is left.
  cq.Shutdown();
  void* tag;
  bool ok;
  while (cq.Next(&tag, &ok)) {
  }
}

// At most one of status and err is set, and text is filled only when neither is.
struct CallResult {
  std::string text;
  std::optional<::grpc::Status> status;  // the call's failure, if any
  std::optional<base::Error> err;        // a failure of our own (decoding, JSON)
};

CallResult invokeUnary(const Connection* conn, ::grpc::ClientContext& ctx, const std::string& path,
                       const pb::Message& request, const pb::MethodDescriptor* method,
                       pb::DynamicMessageFactory& factory) {
  if (!conn || !conn->channel) return {"", std::nullopt, base::Error("no connection")};
  ::grpc::GenericStub stub(conn->channel);
  ::grpc::CompletionQueue cq;
  ::grpc::ByteBuffer req = Serialize(request);
  auto call = stub.PrepareUnaryCall(&ctx, path, req, &cq);
  call->StartCall();
  ::grpc::ByteBuffer resp;
  ::grpc::Status status;
  // The queue gets its only tagged operation here: StartCall of a unary call has none.
  call->Finish(&resp, &status, reinterpret_cast<void*>(1));
  // The result is not needed, since the outcome of the call is in status.
  Await(cq);
  Drain(cq);
  // Looked at before parsing: a failed call has no reply to decode.
  if (!status.ok()) return {"", status, std::nullopt};
  std::unique_ptr<pb::Message> out(factory.GetPrototype(method->output_type())->New());
  if (auto st = Parse(resp, out.get()); !st) return {"", std::nullopt, st.error()};
  auto json = MessageJSON(*out);
  if (!json) return {"", std::nullopt, json.error()};
  return {std::move(*json), std::nullopt, std::nullopt};
}

CallResult invokeServerStream(const Connection* conn, ::grpc::ClientContext& ctx,
                              const std::string& path, const pb::Message& request,
                              const pb::MethodDescriptor* method,
                              pb::DynamicMessageFactory& factory) {
  if (!conn || !conn->channel) return {"", std::nullopt, base::Error("no connection")};
  ::grpc::GenericStub stub(conn->channel);
  ::grpc::CompletionQueue cq;
  auto stream = stub.PrepareCall(&ctx, path, &cq);
  void* tag = reinterpret_cast<void*>(1);
  CallResult result;
  std::string text;
  // Called on each path once the call has started. When a step fails, only Finish tells the
  // reason.
  auto finish = [&]() {
    ::grpc::Status status;
    stream->Finish(&status, tag);
    Await(cq);
    return status;
  };
  stream->StartCall(tag);
  // Each step needs the one before it to have completed. After a failure the rest, including the
  // read loop, is skipped and finish collects the status.
  bool ok = Await(cq);
  if (ok) {
    stream->Write(Serialize(request), tag);
    ok = Await(cq);
  }
  if (ok) {
    stream->WritesDone(tag);
    ok = Await(cq);
  }
  const pb::Message* prototype = factory.GetPrototype(method->output_type());
  // The newest messages within the byte bound; a watch may stream for hours.
  std::deque<std::string> kept;
  size_t kept_bytes = 0;
  int64_t dropped = 0;
  // Read once, so that a change of the setting does not affect a running stream. A negative value
  // counts as zero, which keeps just the newest message.
  const size_t bound = static_cast<size_t>(std::max<int64_t>(StreamTextBytes.load(), 0));
  for (int i = 0; ok; ++i) {
    ::grpc::ByteBuffer buf;
    stream->Read(&buf, tag);
    // False at the normal end of the stream as well as on an error; the status from finish tells
    // them apart.
    if (!Await(cq)) break;
    std::unique_ptr<pb::Message> msg(prototype->New());
    auto st = Parse(buf, msg.get());
    base::Result<std::string> json =
        st ? MessageJSON(*msg) : base::Result<std::string>(base::Fail(st.error()));
    if (!json) {
      // Cancelled on every way out: the server stops sending.
      ctx.TryCancel();
      result.err = json.error();
      break;
    }
    // Numbers count the messages received, from 0, so after drops the first one kept still shows
    // its true place.
    kept.push_back(base::Sprintf("// Message %d:\n%s\n\n", i, *json));
    kept_bytes += kept.back().size();
    // The newest message stays even when it alone is over the bound.
    while (kept_bytes > bound && kept.size() > 1) {
      kept_bytes -= kept.front().size();
      kept.pop_front();
      ++dropped;
    }
  }
  if (dropped > 0) {
    // The bound covers the messages only; this line comes on top of it.
    text = base::Sprintf("// %d earlier messages dropped: only the newest %d bytes are kept\n\n",
                         dropped, bound);
  }
  for (const std::string& m : kept) text += m;
  ::grpc::Status status = finish();
  Drain(cq);
  // Our own error goes first: the status would only show the cancellation made above because of
  // it.
  if (result.err) return result;
  if (!status.ok()) {
    result.status = status;
    return result;
  }
  result.text = std::move(text);
  return result;
}

}  // namespace

// Lists what would be sent, in sending order: the enabled rows, then the authorization entry. It
// stops at the first illegal key or value, and binary values stay raw.
base::Result<std::vector<std::pair<std::string, std::string>>> outgoingMetadata(
    const domain::GRPCRequestSpec& spec) {
  std::vector<std::pair<std::string, std::string>> out;
  auto add = [&](std::string key, const std::string& value) -> base::Status {
    // HTTP/2 allows only lower-case header names, so a key typed as "X-Env" goes out as "x-env".
    key = base::ToLowerASCII(key);
    if (!LegalKey(key)) return base::Fail(base::Sprintf("invalid metadata key %q", key));
    if (!LegalValue(key, value)) {
      return base::Fail(base::Sprintf("invalid metadata value for key %q", key));
    }
    out.emplace_back(std::move(key), value);
    return base::Ok();
  };
  for (const auto& row : spec.Metadata) {
    if (row.Enable) TAVLEN_TRY(add(row.Key, row.Value));
  }
  if (auto auth = prepareAuth(spec)) TAVLEN_TRY(add(auth->Key, auth->Value));
  return out;
}

std::string StatusName(int64_t code) {
  // The position is the code, so the order must not change: 5 gives "NotFound", 16
  // "Unauthenticated", and 17 falls through to "Code(17)".
  static constexpr std::string_view kNames[] = {
      "OK",       "Canceled",       "Unknown",          "InvalidArgument",   "DeadlineExceeded",
      "NotFound", "AlreadyExists",  "PermissionDenied", "ResourceExhausted", "FailedPrecondition",
      "Aborted",  "OutOfRange",     "Unimplemented",    "Internal",          "Unavailable",
      "DataLoss", "Unauthenticated"};
  if (code >= 0 && code < static_cast<int64_t>(std::size(kNames))) {
    return std::string(kNames[code]);
  }
  return base::Sprintf("Code(%d)", code);
}

std::optional<RichStatus> DecodeRichStatus(std::string_view bytes) {
  // The parser takes its length as an int, so a longer input is turned away before the cast.
  if (bytes.empty() || bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    return std::nullopt;
  }
  // Read field by field: the message type is not in the program's descriptors.
  pb::UnknownFieldSet fields;
  if (!fields.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) return std::nullopt;
  RichStatus out;
  // Unknown fields and wrong wire types are passed over. When field 1 or 2 is repeated, the last
  // one counts.
  for (int i = 0; i < fields.field_count(); ++i) {
    const pb::UnknownField& f = fields.field(i);
    if (f.number() == 1 && f.type() == pb::UnknownField::TYPE_VARINT) {
      // A negative int32 travels as a 64-bit varint with its sign extended; the cast brings it
      // back.
      out.Code = static_cast<int32_t>(f.varint());
    } else if (f.number() == 2 && f.type() == pb::UnknownField::TYPE_LENGTH_DELIMITED) {
      out.Message = f.length_delimited();
    } else if (f.number() == 3 && f.type() == pb::UnknownField::TYPE_LENGTH_DELIMITED) {
      // Details past the limit are counted but not parsed, so a long list cannot grow the result.
      if (out.DetailTypes.size() >= kMaxDetailTypes) {
        ++out.MoreDetails;
        continue;
      }
      // A detail is an Any: its type URL is field 1.
      pb::UnknownFieldSet any;
      const std::string& raw = f.length_delimited();
      // One malformed detail discards the whole status, not just itself.
      if (!any.ParseFromArray(raw.data(), static_cast<int>(raw.size()))) return std::nullopt;
      std::string type;
      for (int j = 0; j < any.field_count(); ++j) {
        const pb::UnknownField& a = any.field(j);
        if (a.number() == 1 && a.type() == pb::UnknownField::TYPE_LENGTH_DELIMITED) {
          type = a.length_delimited();
        }
      }
      // Added even when the detail has no type URL, as an empty string, so the entries match the
      // details sent.
      out.DetailTypes.push_back(std::move(type));
    }
  }
  return out;
}

std::string MetadataValueText(std::string_view key, std::string_view value) {
  return key.ends_with("-bin") ? base::Base64Encode(value) : std::string(value);
}

CallSizeOptions callSizeOptions(const domain::GRPCSettings& s) {
  CallSizeOptions out;
  // Zero or less leaves the option unset, and Dial then keeps the library's own limit.
  if (s.MaxReceiveMessageSizeMB > 0) {
    // Limited before multiplying, so the product cannot overflow: 4 gives 4194304 bytes, and 5000
    // is cut to 2047 and gives 2146435072.
    out.MaxReceiveBytes = std::min(s.MaxReceiveMessageSizeMB, kMaxMessageMB) * 1048576;
  }
  if (s.MaxSendMessageSizeMB > 0) {
    out.MaxSendBytes = std::min(s.MaxSendMessageSizeMB, kMaxMessageMB) * 1048576;
  }
  return out;
}

std::vector<domain::KeyValue> mergeMetadata(const std::vector<domain::KeyValue>& collection,
                                            const std::vector<domain::KeyValue>& request) {
  std::set<std::string> keys;
  for (const auto& row : request) {
    // Disabled rows do not count, so switching off a request row lets the collection's row through
    // again.
    if (row.Enable) keys.insert(base::ToLowerASCII(row.Key));
  }
  std::vector<domain::KeyValue> out;
  for (const auto& row : collection) {
    // A collection "X-Env: a" gives way to a request "x-env: b", because keys are compared without
    // regard to case. Rows that repeat a key within one list are all kept.
    if (row.Enable && !keys.contains(base::ToLowerASCII(row.Key))) out.push_back(row);
  }
  for (const auto& row : request) {
    if (row.Enable) out.push_back(row);
  }
  return out;
}

// Gives an entry only when the type and its matching data are both there. An inherited type that
// was not replaced by the collection's gives none.
std::optional<AuthMetadata> prepareAuth(const domain::GRPCRequestSpec& spec) {
  const domain::Auth& a = spec.Auth;
  if (a.Type == domain::kAuthToken && a.TokenAuth) {
    return AuthMetadata{"authorization", base::Sprintf("Bearer %s", a.TokenAuth->Token)};
  }
  if (a.Type == domain::kAuthBasic && a.BasicAuth) {
    return AuthMetadata{"authorization", "Basic " + base::Base64Encode(a.BasicAuth->Username + ":" +
                                                                       a.BasicAuth->Password)};
  }
  if (a.Type == domain::kAuthAPIKey && a.APIKeyAuth) {
    return AuthMetadata{base::ToLowerASCII(a.APIKeyAuth->Key), a.APIKeyAuth->Value};
  }
  return std::nullopt;
}

Service::Service(std::shared_ptr<RegistryCache> registries)
    : protoFilesRegistry_(registries ? std::move(registries) : std::make_shared<RegistryCache>()) {}

Service::~Service() = default;

std::unique_ptr<Service> NewDirect(std::shared_ptr<Service::RegistryCache> registries) {
  return std::make_unique<Service>(std::move(registries));
}

base::Result<ConnectionPtr> Service::Dial(const domain::GRPCRequestSpec& spec,
                                          GRPCTraceCollector* trace) const {
  // Never used, so it never connects.
  std::call_once(anchorOnce_, [this] {
    anchor_ = ::grpc::CreateChannel("127.0.0.1:9", ::grpc::InsecureChannelCredentials());
  });
  auto creds = Credentials(spec.Settings);
  // Bad certificate settings end here, before a channel is created.
  if (!creds) return base::Fail(creds.error());
  ::grpc::ChannelArguments args;
  args.SetUserAgentPrefix(version::GetAgentName());
  if (!spec.Settings.NameOverride.empty()) {
    // The name checked against the server's certificate, in place of the one from the address.
    args.SetSslTargetNameOverride(spec.Settings.NameOverride);
  }
  CallSizeOptions sizes = callSizeOptions(spec.Settings);
  if (sizes.MaxReceiveBytes)
    args.SetMaxReceiveMessageSize(static_cast<int>(*sizes.MaxReceiveBytes));
  if (sizes.MaxSendBytes) args.SetMaxSendMessageSize(static_cast<int>(*sizes.MaxSendBytes));
  // Each connection is its own: no subchannel shared with another send's channel.
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  auto conn = std::make_shared<Connection>();
  std::vector<std::unique_ptr<::grpc::experimental::ClientInterceptorFactoryInterface>> factories;
  // Without a collector, moments stays null and the channel has no interceptor.
  if (trace) {
    conn->moments = std::make_shared<CallMoments>();
    factories.push_back(std::make_unique<TraceInterceptorFactory>(conn->moments));
  }
  // Creating the channel does not connect it; that begins when a state is requested with
  // connecting allowed, or with the first call.
  conn->channel = ::grpc::experimental::CreateCustomChannelWithInterceptors(
      spec.ServerInfo.Address, *creds, args, std::move(factories));
  if (!conn->channel) return base::Fail(base::Sprintf("cannot dial %q", spec.ServerInfo.Address));
  return conn;
}

base::Result<Response> Service::SendObject(const domain::Request* request,
                                           const domain::Environment* environment,
                                           const domain::Collection* collection) {
  // With no owner to end it, such a send is stopped only through the table of calls or by its
  // deadline.
  return SendObject(base::BackgroundContext(), request, environment, collection);
}

base::Result<Response> Service::SendObject(const base::Context& owner,
                                           const domain::Request* request,
                                           const domain::Environment* environment,
                                           const domain::Collection* collection) {
  if (!request || !request->Spec.GRPC) return base::Fail("request not found");
  // The merging and variable substitution below change this copy and not the caller's request.
  domain::Request copy = request->Clone();
  // Set explicitly after cloning, because the call is registered under this id and CancelCalls
  // looks for it.
  copy.MetaData.ID = request->MetaData.ID;
  copy.CollectionID = request->CollectionID;
  domain::GRPCRequestSpec& spec = *copy.Spec.GRPC;
  if (collection) {
    // Done before the variables are applied, so that variables in the collection's headers and
    // auth are replaced too.
    spec.Metadata = mergeMetadata(collection->Spec.Headers, spec.Metadata);
    if (spec.Auth.Type == domain::kAuthInherit) spec.Auth = collection->Spec.Auth.Clone();
  }
  std::optional<domain::Environment> env;
  if (environment) env = *environment;
  const variables::VariableMap vars = variables::GetVariables();
  variables::ApplyToGRPCRequest(&vars, &spec);
  // The environment's own values may contain variables, so they are resolved first and only then
  // applied to the request.
  if (env) {
    variables::ApplyToEnv(&vars, &env->Spec);
    env->ApplyToGRPCRequest(&spec);
  }

  const std::string path = spec.LasSelectedMethod;
  if (path.empty()) return base::Fail("no method selected");

  auto trace = NewGRPCTraceCollector(spec.ServerInfo.Address, spec.Settings.Insecure);
  auto conn = Dial(spec, trace.get());
  if (!conn) return base::Fail(conn.error());
  // The connection is made while the method is looked up and the body read.
  std::shared_ptr<WatchRecord> watch = ConnectivityWatcher::Get().Watch((*conn)->channel);
  // The watch is armed before the connection is asked for in the next step, so the channel's first
  // change of state can be seen.
  WatchGuard watchGuard{watch};
  (*conn)->channel->GetState(true);

  auto method = methodDescFrom(*this, copy, env ? &*env : nullptr, path);
  if (!method) return base::Fail(method.error());
  const pb::MethodDescriptor* md = method->method;
  // The path on the wire names the method found, with its one leading slash, however the request
  // stores it: a server matches the path as sent.
  const std::string wire_path = "/" + md->service()->full_name() + "/" + md->name();

  // The factory owns the prototypes behind the messages, and the registry in method owns the
  // descriptors. Both are declared before input and so outlive it.
  pb::DynamicMessageFactory factory(&method->registry->Pool());
  std::unique_ptr<pb::Message> input(factory.GetPrototype(md->input_type())->New());
  std::string body = spec.Body;
  // A blank body stands for a message with no fields set.
  if (base::TrimSpace(body).empty()) body = "{}";
  pb::util::JsonParseOptions parse;
  // A body written for a newer or older message still goes out, without the fields this type does
  // not have.
  parse.ignore_unknown_fields = true;
  if (auto st = pb::util::JsonStringToMessage(body, input.get(), parse); !st.ok()) {
    // The parser puts the field's location before its text, and ": " where it has none.
    std::string message(st.message());
    if (message.starts_with(": ")) message.erase(0, 2);
    return base::Fail(message);
  }
  // Only proto2 has required fields; a proto3 message passes unless it holds a proto2 one.
  if (!input->IsInitialized()) {
    return base::Fail(
        base::Sprintf("required fields not set: %s", input->InitializationErrorString()));
  }

  ::grpc::ClientContext ctx;
  std::map<std::string, std::vector<std::string>> outgoing;
  auto add = [&](std::string key, const std::string& value) -> base::Status {
    key = base::ToLowerASCII(key);
    if (!LegalKey(key)) return base::Fail(base::Sprintf("invalid metadata key %q", key));
    if (!LegalValue(key, value)) {
      return base::Fail(base::Sprintf("invalid metadata value for key %q", key));
    }
    // The context gets the raw value, since the library encodes binary metadata itself. The map
    // beside it holds readable text for the response.
    ctx.AddMetadata(key, value);
    outgoing[key].push_back(MetadataValueText(key, value));
    return base::Ok();
  };
  for (const auto& row : spec.Metadata) {
    if (row.Enable) TAVLEN_TRY(add(row.Key, row.Value));
  }
  // Added after the rows without replacing them: a row with the same key is sent as well.
  if (auto auth = prepareAuth(spec)) TAVLEN_TRY(add(auth->Key, auth->Value));

  const auto limit = spec.Settings.TimeoutMilliseconds > 0
                         ? std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::milliseconds(spec.Settings.TimeoutMilliseconds))
                         : std::chrono::duration_cast<std::chrono::nanoseconds>(kNoTimeout);
  // The time runs from here, so the method lookup is not counted but any remaining wait for the
  // connection is.
  ctx.set_deadline(std::chrono::system_clock::now() + limit);
  // A cancel that came while the method was being looked up takes effect here. Declared after ctx,
  // so it leaves the table before ctx is destroyed.
  CallRegistration registration(copy.MetaData.ID, &ctx);
  // The owner's end (its workspace left) cancels the call wherever it is. The link is cut before
  // ctx goes, so a cancel that comes late touches nothing.
  auto link = std::make_shared<CancelLink>(&ctx);
  // Declared after the registration and ctx, so the link is cut first on the way out.
  struct CutOnExit {
    std::shared_ptr<CancelLink> link;
    ~CutOnExit() { link->Cut(); }
  } cut{link};
  const base::Context stop = owner.WithCancel();
  // The callback holds the link and not the context, because it may run after this function has
  // returned.
  stop.OnDone([link] { link->Cancel(); });

  Response resp;
  resp.RequestMetadata = domain::MetadataToKeyValue(outgoing);

  const Moment start = Now();
  CallResult result = md->server_streaming()
                          ? invokeServerStream(conn->get(), ctx, wire_path, *input, md, factory)
                          : invokeUnary(conn->get(), ctx, wire_path, *input, md, factory);
  const Moment end = Now();
  const auto [connBegin, connReady] = ConnectionMoments(*watch, *(*conn)->channel);

  // The collector learns what the interceptor saw; the headers went out and came in only on a
  // connection that became ready.
  {
    // Set because Dial was given a collector. The lock is needed even now, as the interceptor
    // writes from library threads.
    CallMoments& m = *(*conn)->moments;
    std::lock_guard lock(m.mu);
    const bool ready = connReady != Moment{};
    if (ready) {
      trace->ConnBegin(connBegin);
      trace->ConnEnd(connReady);
    }
    if (m.rpcBegin != Moment{}) trace->RPCBegin(m.rpcBegin, m.method);
    if (ready && m.outHeader != Moment{}) trace->OutHeader(m.outHeader);
    if (ready && m.inHeader != Moment{}) trace->InHeader(m.inHeader);
    if (ready && m.inPayload != Moment{}) trace->InPayload(m.inPayload);
    if (m.rpcEnd != Moment{}) trace->RPCEnd(m.rpcEnd, m.err);
  }

  int64_t code = 0;
  if (result.status) {
    code = result.status->error_code();
    resp.Error = CallError(*result.status);
  } else if (result.err) {
    // The call itself did not fail but its reply could not be decoded or printed; that is shown as
    // code 2, "Unknown".
    code = 2;
    resp.Error = *result.err;
  }
  resp.Body = result.text;
  resp.Size = static_cast<int64_t>(resp.Body.size());
  util::BodyFormat format = util::ApplyBodyFormat("application/json", resp.Body);
  resp.BodyKind = std::move(format.Kind);
  resp.Pretty = std::move(format.Pretty);
  resp.JSON = std::move(format.JSON);
  resp.IsJSON = format.IsJSON;
  // The server's metadata may be read only once the call has finished, which both invoke functions
  // wait for.
  resp.ResponseMetadata = domain::MetadataToKeyValue(MetadataMap(ctx.GetServerInitialMetadata()));
  resp.Trailers = domain::MetadataToKeyValue(MetadataMap(ctx.GetServerTrailingMetadata()));
  resp.StatusCode = code;
  resp.StatueCode = code;
  resp.Status = StatusName(code);
  resp.TimePassed = std::chrono::duration_cast<base::Duration>(end - start);
  resp.Timeline = trace->Steps();
  return resp;
}

void CancelCalls(std::string_view request_id) {
  ActiveCalls& a = activeCalls();
  std::lock_guard lock(a.mu);
  auto [from, to] = a.calls.equal_range(request_id);
  // With no call registered yet, the cancel is remembered only while a send is under way.
  // Otherwise the mark would stay and stop a send made later.
  if (from == to && a.sending.find(request_id) != a.sending.end()) {
    a.cancelledEarly.emplace(request_id);
  }
  for (auto it = from; it != to; ++it) it->second->TryCancel();
}

SendScope::SendScope(std::string request_id) : id_(std::move(request_id)) {
  ActiveCalls& a = activeCalls();
  std::lock_guard lock(a.mu);
  // A count and not a flag, since the same request can be sent twice at once. A new entry starts
  // at 0.
  a.sending[id_]++;
}

SendScope::~SendScope() {
  ActiveCalls& a = activeCalls();
  std::lock_guard lock(a.mu);
  auto it = a.sending.find(id_);
  // With two sends, the first to end takes the count from 2 to 1 and leaves everything in place;
  // the second reaches 0 and cleans up.
  if (it == a.sending.end() || --it->second > 0) return;
  a.sending.erase(it);
  // A send that failed before its call started never used the mark; left behind, it would cancel
  // the next one.
  if (auto c = a.cancelledEarly.find(id_); c != a.cancelledEarly.end()) a.cancelledEarly.erase(c);
}

void CancelAllCalls() {
  ActiveCalls& a = activeCalls();
  std::lock_guard lock(a.mu);
  // Reaches only the calls registered now; later ones run normally, unlike after RefuseCalls.
  for (auto& [id, ctx] : a.calls) ctx->TryCancel();
}

void RefuseCalls(bool refuse) {
  ActiveCalls& a = activeCalls();
  std::lock_guard lock(a.mu);
  // Changed under the lock that registration takes, so a new call either sees the flag and cancels
  // itself or is already in the table for the loop below. Passing false only lets new calls run
  // again.
  a.refuse = refuse;
  if (!refuse) return;
  for (auto& [id, ctx] : a.calls) ctx->TryCancel();
}

}  // namespace tavlen::egress::grpc
