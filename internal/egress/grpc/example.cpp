#include "internal/egress/grpc/proto_registry.hpp"

namespace tavlen::egress::grpc {
namespace {

// A message that contains itself (Struct -> Value -> Struct) would expand without end: a message
// already being expanded on the current path, or one nested deeper than this, is written as {}.
constexpr int kMaxExampleDepth = 8;
// Messages whose every level holds several fields of the next grow exponentially; an example
// stops at this many values (fields included) or bytes of names, and what is left is written as
// {} as a cycle is. Real examples stay far below both.
constexpr size_t kMaxExampleValues = 10'000;
constexpr size_t kMaxExampleBytes = 256 * 1024;

// The messages being expanded, outermost first, and what the example holds so far.
struct Path {
  std::vector<const pb::Descriptor*> open;
  size_t values = 0;
  size_t bytes = 0;

  // Counts what the example is about to hold; false once it holds too much.
  bool Take(size_t n, size_t size) {
    values += n;
    bytes += size;
    return values <= kMaxExampleValues && bytes <= kMaxExampleBytes;
  }
};

nlohmann::json ExampleMessage(const pb::Descriptor* message, Path& path);

nlohmann::json SampleValue(const pb::FieldDescriptor* field, Path& path) {
  using T = pb::FieldDescriptor;
  switch (field->type()) {
    case T::TYPE_DOUBLE:
    case T::TYPE_FLOAT:
      return 123.456;
    case T::TYPE_INT32:
    case T::TYPE_INT64:
    case T::TYPE_UINT32:
    case T::TYPE_UINT64:
    case T::TYPE_SINT32:
    case T::TYPE_SINT64:
    case T::TYPE_FIXED32:
    case T::TYPE_FIXED64:
    case T::TYPE_SFIXED32:
    case T::TYPE_SFIXED64:
      return 123;
    case T::TYPE_BOOL:
      return true;
    case T::TYPE_STRING:
      return "string";
    case T::TYPE_BYTES:
      return "bytes";
    case T::TYPE_ENUM: {
      const pb::EnumDescriptor* e = field->enum_type();
      return e->value_count() > 0 ? e->value(0)->name() : std::string();
    }
    case T::TYPE_MESSAGE:
      return ExampleMessage(field->message_type(), path);
    default:
      return "string";
  }
}

std::string SampleKey(const pb::FieldDescriptor* key) {
  using T = pb::FieldDescriptor;
  switch (key->type()) {
    case T::TYPE_INT64:
    case T::TYPE_UINT64:
    case T::TYPE_FIXED64:
    case T::TYPE_SFIXED64:
    case T::TYPE_SINT64:
      return "123456789";
    case T::TYPE_INT32:
    case T::TYPE_UINT32:
    case T::TYPE_FIXED32:
    case T::TYPE_SFIXED32:
    case T::TYPE_SINT32:
      return "123";
    case T::TYPE_STRING:
      return "key_string";
    default:
      return "key";
  }
}

nlohmann::json ExampleMessage(const pb::Descriptor* message, Path& path) {
  nlohmann::json out = nlohmann::json::object();
  if (static_cast<int>(path.open.size()) > kMaxExampleDepth ||
      std::find(path.open.begin(), path.open.end(), message) != path.open.end() ||
      !path.Take(1, 0)) {
    return out;
  }
  path.open.push_back(message);
  for (int i = 0; i < message->field_count(); ++i) {
    const pb::FieldDescriptor* field = message->field(i);
    // A server refuses a message with two members of one oneof set: the first stands for all.
    // (A proto3 optional field sits in a oneof of its own and is always written.)
    if (const pb::OneofDescriptor* oneof = field->real_containing_oneof();
        oneof != nullptr && oneof->field(0) != field) {
      continue;
    }
    // Counted, and written even past the budget: only the messages on the path finish theirs.
    path.Take(1, field->name().size());
    if (field->is_map()) {
      const pb::Descriptor* entry = field->message_type();
      nlohmann::json m = nlohmann::json::object();
      m[SampleKey(entry->map_key())] = SampleValue(entry->map_value(), path);
      out[field->name()] = std::move(m);
    } else if (field->is_repeated()) {
      out[field->name()] = nlohmann::json::array({SampleValue(field, path)});
    } else {
      out[field->name()] = SampleValue(field, path);
    }
  }
  path.open.pop_back();
  return out;
}

}  // namespace

nlohmann::json GenerateExampleJSON(const pb::Descriptor* message) {
  Path path;
  return ExampleMessage(message, path);
}

}  // namespace tavlen::egress::grpc
