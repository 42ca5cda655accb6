#pragma once

// Private to this package: the registry's protobuf side. Only this package's .cpp files include
// it, so protobuf headers reach no other package.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/descriptor_database.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "internal/egress/grpc/service.hpp"

namespace tavlen::egress::grpc {

namespace pb = google::protobuf;

class Registry {
 public:
  // Dependencies are resolved among the given files, whatever their order; a file named twice
  // counts once. An unresolvable or inconsistent set is an error.
  static base::Result<RegistryPtr> Build(const std::vector<pb::FileDescriptorProto>& files);

  const pb::DescriptorPool& Pool() const { return *pool_; }
  // Every file, in the order given to Build.
  const std::vector<const pb::FileDescriptor*>& Files() const { return files_; }

 private:
  Registry() = default;
  pb::SimpleDescriptorDatabase db_;
  std::unique_ptr<pb::DescriptorPool> pool_;
  std::vector<const pb::FileDescriptor*> files_;
};

// The file then, depth first in import order, each of its dependencies, each path once.
void walkFileDescriptors(std::set<std::string>& seen, const pb::FileDescriptor* file,
                         std::vector<pb::FileDescriptorProto>& out);

// The method of this path ("/pkg.Service/Method", the leading "/" optional).
base::Result<const pb::MethodDescriptor*> findMethod(const Registry& registry,
                                                     std::string_view path);

// A method and the registry that holds it (and so keeps it alive).
struct MethodRef {
  RegistryPtr registry;
  const pb::MethodDescriptor* method = nullptr;
};

// The method of this path in the registry the request's id caches; loads one when none is.
base::Result<MethodRef> methodDescFrom(Service& service, const domain::Request& request,
                                       const domain::Environment* environment,
                                       std::string_view path);

// An example object of the message: every field with a sample value.
nlohmann::json GenerateExampleJSON(const pb::Descriptor* message);
nlohmann::json GenerateExampleJSON(const pb::Descriptor* message, ExampleBudget& budget);
// That example as text: keys sorted, two-space indent, no final newline.
base::Result<std::string> ExampleText(const pb::Descriptor* message);
base::Result<std::string> ExampleText(const pb::Descriptor* message, ExampleBudget& budget);

}  // namespace tavlen::egress::grpc
