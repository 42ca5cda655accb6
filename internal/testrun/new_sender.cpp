/*
 * Builds a factory whose every call wires up a new sending service with its own in-memory cookie
 * store, so cookies from one run do not show up in another.
 */
#include "internal/testrun/new_sender.hpp"

#include "internal/cookies/store.hpp"

namespace tavlen::testrun {
namespace {

// Owns the run's cookie store beside the service that uses it; an abandoned send keeps both.
class ServiceSender : public Sender {
 public:
  ServiceSender(std::unique_ptr<cookies::Store> store, std::unique_ptr<sender::Service> service)
      : store_(std::move(store)), service_(std::move(service)) {}

  SendOutcome Send(const domain::Request& request, domain::Environment* environment,
                   const sender::Owner& owner) override {
    sender::SendResult r = service_->Send(&request, environment, owner);
    return {std::move(r.Response), std::move(r.Err)};
  }

 private:
  // Declared before service_ so that it is destroyed after it: the service holds a plain pointer
  // to this store.
  std::unique_ptr<cookies::Store> store_;
  std::unique_ptr<sender::Service> service_;
};

}  // namespace

SenderFactory NewSender(sender::RequestLookup lookup, sender::CollectionLookup collections,
                        sender::Scripts* scripts, std::shared_ptr<const egress::BodyFiles> files,
                        std::function<bool()> scripting_on) {
  // Captured values are copied into each service, so the factory can be called again; scripts is a
  // bare pointer and must outlive the senders.
  return [lookup = std::move(lookup), collections = std::move(collections), scripts,
          files = std::move(files),
          scripting_on = std::move(scripting_on)]() -> std::shared_ptr<Sender> {
    auto store = cookies::NewMemoryStore();
    auto service = sender::New(nullptr, lookup, collections, nullptr);
    service->SetCookieStore(store.get());
    service->SetExecutor(scripts);
    service->SetBodyFiles(files);
    // An empty function is not passed on, which leaves the service's own setting in place.
    if (scripting_on) service->SetScriptingEnabled(scripting_on);
    return std::make_shared<ServiceSender>(std::move(store), std::move(service));
  };
}

}  // namespace tavlen::testrun
