#include "Tunk/wire/ProtobufCodec.h"

#include <google/protobuf/io/coded_stream.h>
#include <grpcpp/support/proto_buffer_reader.h>

#include <cctype>
#include <climits>
#include <vector>

#include "Tunk/wire/RpcError.h"
#include "platform/unicode/Utf8.h"

namespace tunk::wire {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

bool stringFieldHoldsValidUtf8(const Message& message, const FieldDescriptor& field) {
  const Reflection& reflection = *message.GetReflection();
  std::string scratch;
  if (field.is_repeated()) {
    for (int i = 0, n = reflection.FieldSize(message, &field); i < n; ++i) {
      if (!platform::unicode::isValidUtf8(
              reflection.GetRepeatedStringReference(message, &field, i, &scratch))) {
        return false;
      }
    }
    return true;
  }
  return platform::unicode::isValidUtf8(reflection.GetStringReference(message, &field, &scratch));
}

bool messageFieldHoldsValidUtf8(const Message& message, const FieldDescriptor& field) {
  const Reflection& reflection = *message.GetReflection();
  if (field.is_repeated()) {
    for (int i = 0, n = reflection.FieldSize(message, &field); i < n; ++i) {
      if (!holdsValidUtf8(reflection.GetRepeatedMessage(message, &field, i))) return false;
    }
    return true;
  }
  return !reflection.HasField(message, &field) || holdsValidUtf8(reflection.GetMessage(message, &field));
}

[[noreturn]] void failDecoding(const Message& message) {
  throw RpcError(grpc::StatusCode::INVALID_ARGUMENT,
                 "Can't deserialize to message of type " + wireTypeName(*message.GetDescriptor()) + ".");
}

}  // namespace

std::string wireTypeName(const google::protobuf::Descriptor& descriptor) {
  std::string name;
  const std::string& package = descriptor.file()->package();
  bool wordStart = true;
  for (char c : package) {
    if (c == '.') {
      name += '_';
      wordStart = true;
    } else {
      name += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
      wordStart = false;
    }
  }
  if (!package.empty()) name += '_';
  // A nested message's name is its path below the package, joined by "_".
  std::string path = descriptor.full_name().substr(package.empty() ? 0 : package.size() + 1);
  for (char& c : path) {
    if (c == '.') c = '_';
  }
  return name + path;
}

bool holdsValidUtf8(const Message& message) {
  const google::protobuf::Descriptor& descriptor = *message.GetDescriptor();
  for (int i = 0; i < descriptor.field_count(); ++i) {
    const FieldDescriptor& field = *descriptor.field(i);
    if (field.type() == FieldDescriptor::TYPE_STRING) {
      if (!stringFieldHoldsValidUtf8(message, field)) return false;
    } else if (field.cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      if (!messageFieldHoldsValidUtf8(message, field)) return false;
    }
  }
  return true;
}

grpc::ByteBuffer encodeMessage(const Message& message) {
  std::string bytes;
  if (message.ByteSizeLong() > static_cast<std::size_t>(INT_MAX) || !holdsValidUtf8(message) ||
      !message.SerializeToString(&bytes)) {
    throw RpcError(grpc::StatusCode::INVALID_ARGUMENT,
                   "Can't serialize message of type " + wireTypeName(*message.GetDescriptor()) + ".");
  }
  grpc::Slice slice(std::move(bytes));
  return grpc::ByteBuffer(&slice, 1);
}

void decodeMessage(const grpc::ByteBuffer& bytes, Message& into) {
  // The reader needs a mutable buffer; copying a ByteBuffer only takes
  // references on its slices.
  grpc::ByteBuffer readable(bytes);
  grpc::ProtoBufferReader reader(&readable);
  if (!reader.status().ok()) {
    into.Clear();
    failDecoding(into);
  }
  google::protobuf::io::CodedInputStream input(&reader);
  if (!into.ParseFromCodedStream(&input) || !input.ConsumedEntireMessage()) {
    into.Clear();
    failDecoding(into);
  }
}

}  // namespace tunk::wire
