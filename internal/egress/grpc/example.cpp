#include "internal/egress/grpc/proto_registry.hpp"

namespace tavlen::egress::grpc {
namespace {

// A message that contains itself (Struct -> Value -> Struct) would expand without end: a message
// already being expanded on the current path, or one nested deeper than this, is written as {}.
constexpr int kMaxExampleDepth = 8;
// Messages whose every level holds several fields of the next grow exponentially; one example
// stops at this many values (fields included) or bytes of names, and what is left is not
// written. Real examples stay far below both.
constexpr size_t kMaxExampleValues = 10'000;
constexpr size_t kMaxExampleBytes = 256 * 1024;

// The messages being expanded, outermost first, and the budget the example draws on.
struct Path {
  std::vector<const pb::Descriptor*> open;
  ExampleBudget& budget;

  bool Take(size_t n, size_t size) { return budget.Take(n, size); }
};

// None once the budget is spent: the caller writes nothing in its place.
std::optional<nlohmann::json> ExampleMessage(const pb::Descriptor* message, Path& path);

std::optional<nlohmann::json> SampleValue(const pb::FieldDescriptor* field, Path& path) {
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

std::optional<nlohmann::json> ExampleMessage(const pb::Descriptor* message, Path& path) {
  nlohmann::json out = nlohmann::json::object();
  if (static_cast<int>(path.open.size()) > kMaxExampleDepth ||
      std::find(path.open.begin(), path.open.end(), message) != path.open.end()) {
    return out;
  }
  if (!path.Take(1, 0)) return std::nullopt;
  path.open.push_back(message);
  for (int i = 0; i < message->field_count(); ++i) {
    const pb::FieldDescriptor* field = message->field(i);
    // A server refuses a message with two members of one oneof set: the first stands for all.
    // (A proto3 optional field sits in a oneof of its own and is always written.)
    if (const pb::OneofDescriptor* oneof = field->real_containing_oneof();
        oneof != nullptr && oneof->field(0) != field) {
      continue;
    }
    if (!path.Take(1, field->name().size())) break;
    const pb::FieldDescriptor* sampled =
        field->is_map() ? field->message_type()->map_value() : field;
    std::optional<nlohmann::json> value = SampleValue(sampled, path);
    if (!value) break;
    if (field->is_map()) {
      nlohmann::json m = nlohmann::json::object();
      m[SampleKey(field->message_type()->map_key())] = std::move(*value);
      out[field->name()] = std::move(m);
    } else if (field->is_repeated()) {
      out[field->name()] = nlohmann::json::array({std::move(*value)});
    } else {
      out[field->name()] = std::move(*value);
    }
  }
  path.open.pop_back();
  return out;
}

}  // namespace

bool ExampleBudget::Take(size_t n, size_t size) {
  if (cut) return false;
  if (n > maxValues - values || size > maxBytes - bytes) {
    cut = true;
    return false;
  }
  values += n;
  bytes += size;
  return true;
}

nlohmann::json GenerateExampleJSON(const pb::Descriptor* message) {
  ExampleBudget budget{.maxValues = kMaxExampleValues, .maxBytes = kMaxExampleBytes};
  return GenerateExampleJSON(message, budget);
}

nlohmann::json GenerateExampleJSON(const pb::Descriptor* message, ExampleBudget& budget) {
  Path path{.open = {}, .budget = budget};
  return ExampleMessage(message, path).value_or(nlohmann::json::object());
}

}  // namespace tavlen::egress::grpc
