#include "Tunk/wire/MessageEquality.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/unknown_field_set.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tunk::wire {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

std::vector<const FieldDescriptor*> fieldsByNumber(const Descriptor& descriptor) {
  std::vector<const FieldDescriptor*> fields;
  fields.reserve(static_cast<std::size_t>(descriptor.field_count()));
  for (int i = 0; i < descriptor.field_count(); ++i) fields.push_back(descriptor.field(i));
  std::ranges::sort(fields, {}, &FieldDescriptor::number);
  return fields;
}

std::string unknownBytes(const Message& message) {
  std::string bytes;
  message.GetReflection()->GetUnknownFields(message).SerializeToString(&bytes);
  return bytes;
}

// Element `index` of a repeated field, or the singular value when index < 0.
struct FieldValue {
  const Message& message;
  const FieldDescriptor& field;
  int index;

  const Reflection& reflection() const { return *message.GetReflection(); }
  bool repeated() const { return index >= 0; }

#define TUNK_FIELD_GETTER(Type, name)                                          \
  Type name() const {                                                          \
    return repeated() ? reflection().GetRepeated##name(message, &field, index) \
                      : reflection().Get##name(message, &field);               \
  }
  TUNK_FIELD_GETTER(std::int32_t, Int32)
  TUNK_FIELD_GETTER(std::int64_t, Int64)
  TUNK_FIELD_GETTER(std::uint32_t, UInt32)
  TUNK_FIELD_GETTER(std::uint64_t, UInt64)
  TUNK_FIELD_GETTER(float, Float)
  TUNK_FIELD_GETTER(double, Double)
  TUNK_FIELD_GETTER(bool, Bool)
  TUNK_FIELD_GETTER(int, EnumValue)
#undef TUNK_FIELD_GETTER

  const std::string& String(std::string& scratch) const {
    return repeated() ? reflection().GetRepeatedStringReference(message, &field, index, &scratch)
                      : reflection().GetStringReference(message, &field, &scratch);
  }
  const Message& SubMessage() const {
    return repeated() ? reflection().GetRepeatedMessage(message, &field, index)
                      : reflection().GetMessage(message, &field);
  }
};

bool valuesEqual(const FieldValue& a, const FieldValue& b) {
  switch (a.field.cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      return a.Int32() == b.Int32();
    case FieldDescriptor::CPPTYPE_INT64:
      return a.Int64() == b.Int64();
    case FieldDescriptor::CPPTYPE_UINT32:
      return a.UInt32() == b.UInt32();
    case FieldDescriptor::CPPTYPE_UINT64:
      return a.UInt64() == b.UInt64();
    case FieldDescriptor::CPPTYPE_FLOAT:
      return a.Float() == b.Float();
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return a.Double() == b.Double();
    case FieldDescriptor::CPPTYPE_BOOL:
      return a.Bool() == b.Bool();
    case FieldDescriptor::CPPTYPE_ENUM:
      return a.EnumValue() == b.EnumValue();
    case FieldDescriptor::CPPTYPE_STRING: {
      std::string scratchA, scratchB;
      return a.String(scratchA) == b.String(scratchB);
    }
    case FieldDescriptor::CPPTYPE_MESSAGE:
      return messagesEqual(a.SubMessage(), b.SubMessage());
  }
  return false;
}

bool fieldEqual(const Message& a, const Message& b, const FieldDescriptor& field) {
  const Reflection& reflection = *a.GetReflection();
  if (field.is_repeated()) {
    const int size = reflection.FieldSize(a, &field);
    if (size != reflection.FieldSize(b, &field)) return false;
    for (int i = 0; i < size; ++i) {
      if (!valuesEqual({a, field, i}, {b, field, i})) return false;
    }
    return true;
  }
  if (field.has_presence()) {
    const bool presentA = reflection.HasField(a, &field);
    if (presentA != reflection.HasField(b, &field)) return false;
    if (!presentA) return true;
  }
  return valuesEqual({a, field, -1}, {b, field, -1});
}

void combine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Floats that compare equal must hash equal: -0.0 hashes as 0.0.
template <class F>
std::size_t floatHash(F value) {
  return std::hash<F>{}(value == 0 ? F(0) : value);
}

std::size_t valueHash(const FieldValue& value) {
  switch (value.field.cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      return std::hash<std::int32_t>{}(value.Int32());
    case FieldDescriptor::CPPTYPE_INT64:
      return std::hash<std::int64_t>{}(value.Int64());
    case FieldDescriptor::CPPTYPE_UINT32:
      return std::hash<std::uint32_t>{}(value.UInt32());
    case FieldDescriptor::CPPTYPE_UINT64:
      return std::hash<std::uint64_t>{}(value.UInt64());
    case FieldDescriptor::CPPTYPE_FLOAT:
      return floatHash(value.Float());
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return floatHash(value.Double());
    case FieldDescriptor::CPPTYPE_BOOL:
      return std::hash<bool>{}(value.Bool());
    case FieldDescriptor::CPPTYPE_ENUM:
      return std::hash<int>{}(value.EnumValue());
    case FieldDescriptor::CPPTYPE_STRING: {
      std::string scratch;
      return std::hash<std::string_view>{}(value.String(scratch));
    }
    case FieldDescriptor::CPPTYPE_MESSAGE:
      return messageHash(value.SubMessage());
  }
  return 0;
}

// -0.0 is written but equals the unwritten 0.0, so it stays out of the hash.
bool holdsZeroFloat(const Message& message, const FieldDescriptor& field) {
  const Reflection& reflection = *message.GetReflection();
  switch (field.cpp_type()) {
    case FieldDescriptor::CPPTYPE_FLOAT:
      return reflection.GetFloat(message, &field) == 0;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return reflection.GetDouble(message, &field) == 0;
    default:
      return false;
  }
}

}  // namespace

bool messagesEqual(const Message& a, const Message& b) {
  if (a.GetDescriptor() != b.GetDescriptor()) return false;
  for (const FieldDescriptor* field : fieldsByNumber(*a.GetDescriptor())) {
    if (!fieldEqual(a, b, *field)) return false;
  }
  return unknownBytes(a) == unknownBytes(b);
}

std::size_t messageHash(const Message& message) {
  const Reflection& reflection = *message.GetReflection();
  std::size_t seed = std::hash<std::string_view>{}(message.GetDescriptor()->full_name());
  std::vector<const FieldDescriptor*> written;
  reflection.ListFields(message, &written);  // the fields the encoder writes, by number
  for (const FieldDescriptor* field : written) {
    if (!field->is_repeated()) {
      if (holdsZeroFloat(message, *field)) continue;
      combine(seed, static_cast<std::size_t>(field->number()));
      combine(seed, valueHash({message, *field, -1}));
      continue;
    }
    combine(seed, static_cast<std::size_t>(field->number()));
    const int size = reflection.FieldSize(message, field);
    combine(seed, static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) combine(seed, valueHash({message, *field, i}));
  }
  combine(seed, std::hash<std::string>{}(unknownBytes(message)));
  return seed;
}

}  // namespace tunk::wire
