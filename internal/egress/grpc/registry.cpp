/*
 * Turns file descriptors into a registry and answers questions from it: the services it holds, the
 * method behind a call path and an example body for that method's input. Registry::Build does all
 * the building up front in a descriptor pool; the other functions read the finished pool. The
 * descriptors they pass around point into that pool, so the registry has to outlive them. Example
 * requests go from findMethod through ExampleText to Dump, and a failure at any stage comes back
 * as an error.
 */
#include <algorithm>
#include <map>

#include "base/format.hpp"
#include "base/strings.hpp"
#include "internal/egress/grpc/proto_registry.hpp"

namespace tavlen::egress::grpc {
namespace {

// The final dot limits the match to that package and those below it:
// "grpc.reflection.v1alpha.ServerReflection" matches, "grpc.reflectionx.Foo" does not.
constexpr std::string_view kReflectionPrefix = "grpc.reflection.";

// Keeps the pool's complaints as text for the returned error; without a collector the library
// would only log them.
class CollectErrors : public pb::DescriptorPool::ErrorCollector {
 public:
  void AddError(const std::string& filename, const std::string& element_name, const pb::Message*,
                ErrorLocation, const std::string& message) override {
    errors.push_back(base::Sprintf("%s: %s: %s", filename, element_name, message));
  }
  std::vector<std::string> errors;
};

}  // namespace

base::Result<RegistryPtr> Registry::Build(const std::vector<pb::FileDescriptorProto>& files) {
  std::shared_ptr<Registry> r(new Registry());
  // No fallback database: every file is built here, so lookups later never build (or fail) lazily
  // and the pool is only ever read once shared.
  r->pool_ = std::make_unique<pb::DescriptorPool>();
  // Points into files, which stays alive for the whole call. Of several files with one name the
  // first is used.
  std::map<std::string, const pb::FileDescriptorProto*> byName;
  std::vector<std::string> order;
  for (const auto& f : files) {
    if (byName.emplace(f.name(), &f).second) order.push_back(f.name());
  }
  std::set<std::string> visiting;
  // Builds a file after its imports, depth first, because the pool accepts a file only when its
  // dependencies are already in it. A std::function, so that the lambda can call itself.
  std::function<base::Status(const std::string&)> build =
      [&](const std::string& name) -> base::Status {
    // Also ends the walk for shared imports: if a and b both import c, the second visit to c stops
    // here.
    if (r->pool_->FindFileByName(name)) return base::Ok();
    auto it = byName.find(name);
    if (it == byName.end())
      return base::Status(base::Fail(base::Sprintf("could not resolve import %q", name)));
    // Reaching a name that was entered but is not in the pool means its own imports led back to
    // it, as in a -> b -> a. Names need no removal: a built file returns above, and a failure ends
    // the whole build.
    if (!visiting.insert(name).second) {
      return base::Status(base::Fail(base::Sprintf("import cycle through %q", name)));
    }
    for (const std::string& dep : it->second->dependency()) TAVLEN_TRY(build(dep));
    CollectErrors errs;
    if (!r->pool_->BuildFileCollectingErrors(*it->second, &errs)) {
      // The collector may have gathered nothing, and the error still needs a text.
      return base::Status(base::Fail(errs.errors.empty() ? base::Sprintf("could not build %q", name)
                                                         : base::Join(errs.errors, "\n")));
    }
    return base::Ok();
  };
  for (const std::string& name : order) {
    TAVLEN_TRY(build(name));
    // Keeps the input order, not the build order: if a imports b and both are given as a, b, the
    // pool builds b first but files_ holds a, b.
    r->files_.push_back(r->pool_->FindFileByName(name));
  }
  return RegistryPtr(std::move(r));
}

// Appends the file, then everything it imports, directly or not. Passing the same seen set to
// several calls gives each file once across all of them.
void walkFileDescriptors(std::set<std::string>& seen, const pb::FileDescriptor* file,
                         std::vector<pb::FileDescriptorProto>& out) {
  if (!seen.insert(file->name()).second) return;
  pb::FileDescriptorProto proto;
  file->CopyTo(&proto);
  out.push_back(std::move(proto));
  for (int i = 0; i < file->dependency_count(); ++i) {
    walkFileDescriptors(seen, file->dependency(i), out);
  }
}

std::vector<ServiceInfo> ServicesOf(const Registry& registry) {
  std::vector<ServiceInfo> out;
  for (const pb::FileDescriptor* file : registry.Files()) {
    for (int i = 0; i < file->service_count(); ++i) {
      const pb::ServiceDescriptor* s = file->service(i);
      ServiceInfo info{s->full_name(), s->name(), {}};
      for (int j = 0; j < s->method_count(); ++j) {
        const pb::MethodDescriptor* m = s->method(j);
        info.Methods.push_back(
            domain::GRPCMethod{base::Sprintf("/%s/%s", s->full_name(), m->name()), m->name(),
                               m->client_streaming(), m->server_streaming()});
      }
      out.push_back(std::move(info));
    }
  }
  return out;
}

std::vector<domain::GRPCService> parseRegistryFiles(const Registry& registry) {
  std::vector<domain::GRPCService> out;
  // The vector returned by ServicesOf lives until the loop ends, so names and methods can be moved
  // out of it.
  for (ServiceInfo& s : ServicesOf(registry)) {
    if (s.FullName.starts_with(kReflectionPrefix)) continue;
    std::stable_sort(s.Methods.begin(), s.Methods.end(),
                     [](const auto& a, const auto& b) { return a.Name < b.Name; });
    out.push_back(domain::GRPCService{std::move(s.Name), std::move(s.Methods)});
  }
  // Only the short name is compared, so services of the same name from different packages keep the
  // registry's order.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.Name < b.Name; });
  return out;
}

// Looks the method up by its dotted full name: "/pkg.Greeter/Hello" becomes "pkg.Greeter.Hello". A
// path already written with dots works too.
base::Result<const pb::MethodDescriptor*> findMethod(const Registry& registry,
                                                     std::string_view path) {
  std::string name(path.starts_with('/') ? path.substr(1) : path);
  if (size_t slash = name.find('/'); slash != std::string::npos) name[slash] = '.';
  const pb::DescriptorPool& pool = registry.Pool();
  if (const pb::MethodDescriptor* m = pool.FindMethodByName(name)) return m;
  // Tells a name that exists as something else from one that does not exist: "/pkg.Greeter" alone
  // gives "descriptor was not a method: service".
  std::string_view kind;
  if (pool.FindMessageTypeByName(name)) {
    kind = "message";
  } else if (pool.FindServiceByName(name)) {
    kind = "service";
  } else if (pool.FindEnumTypeByName(name)) {
    kind = "enum";
  } else if (pool.FindFieldByName(name)) {
    kind = "field";
  } else if (pool.FindEnumValueByName(name)) {
    kind = "enum value";
  }
  if (!kind.empty()) return base::Fail(base::Sprintf("app: descriptor was not a method: %s", kind));
  return base::Fail(base::Sprintf("app: failed to find descriptor: %s: not found", name));
}

base::Result<std::string> ExampleBodyForMethod(const Registry& registry, std::string_view path) {
  auto method = findMethod(registry, path);
  if (!method) return base::Fail(method.error());
  return ExampleText((*method)->input_type());
}

base::Result<std::string> ExampleBodyForMethod(const Registry& registry, std::string_view path,
                                               ExampleBudget& budget) {
  auto method = findMethod(registry, path);
  if (!method) return base::Fail(method.error());
  return ExampleText((*method)->input_type(), budget);
}

namespace {

// dump throws when a string is not valid UTF-8; the exception becomes an error here and does not
// reach the callers.
base::Result<std::string> Dump(const nlohmann::json& example) {
  try {
    return example.dump(2);
  } catch (const std::exception& e) {
    return base::Fail(base::Sprintf("failed to marshal to JSON: %s", e.what()));
  }
}

}  // namespace

base::Result<std::string> ExampleText(const pb::Descriptor* message) {
  return Dump(GenerateExampleJSON(message));
}

base::Result<std::string> ExampleText(const pb::Descriptor* message, ExampleBudget& budget) {
  return Dump(GenerateExampleJSON(message, budget));
}

}  // namespace tavlen::egress::grpc
