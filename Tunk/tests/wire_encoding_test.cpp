// Golden bytes of the wire schema: what each message encodes to, and how
// decoding treats repeats, unknown records, presence and malformed input.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "Tunk/testing/WireBytes.h"
#include "Tunk/wire/MessageEquality.h"
#include "Tunk/wire/RpcError.h"
#include "proto/fleet/v1/fleet.pb.h"
#include "proto/lattix/v1/registration.pb.h"
#include "proto/lattix/v1/session.pb.h"

namespace tunk::wire {
namespace {

using namespace lattix::v1;
using testing::decodedFromHex;
using testing::encodedHex;

struct GoldenCase {
  const char* what;
  std::function<std::unique_ptr<google::protobuf::Message>()> make;
  const char* hex;
};

template <class M>
std::function<std::unique_ptr<google::protobuf::Message>()> build(std::function<void(M&)> fill) {
  return [fill] {
    auto message = std::make_unique<M>();
    fill(*message);
    return message;
  };
}

const char kNodeID[] = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

TEST(WireEncoding, MessagesEncodeToTheirGoldenBytesAndDecodeBack) {
  const GoldenCase cases[] = {
      {"register request with host and ports", build<RegisterRequest>([](auto& m) {
         m.set_host("127.0.0.1");
         m.set_grpc_port(47090);
         m.set_http_port(47081);
       }),
       "12 09 31 32 37 2e 30 2e 30 2e 31 18 f2 ef 02 20 e9 ef 02"},
      {"heartbeat answer", build<HeartbeatResponse>([](auto& m) { m.set_alive(true); }), "08 01"},
      {"availability false writes nothing",
       build<AvailabilityUpdateRequest>([](auto& m) { m.set_accepting_storage(false); }), ""},
      {"search request", build<LattixSearchRequest>([](auto& m) {
         m.set_top_k(5);
         m.set_query_text("abc");
       }),
       "28 05 42 03 61 62 63"},
      {"packed query embedding", build<LattixSearchRequest>([](auto& m) {
         m.add_query_embedding(1.0f);
         m.add_query_embedding(-2.5f);
       }),
       "0a 08 00 00 80 3f 00 00 20 c0"},
      {"negative int32 as ten-byte varint", build<LattixSearchRequest>([](auto& m) { m.set_top_k(-1); }),
       "28 ff ff ff ff ff ff ff ff ff 01"},
      {"float score", build<LattixPartitionResult>([](auto& m) { m.set_score(0.25f); }), "35 00 00 80 3e"},
      {"negative zero score is written", build<LattixPartitionResult>([](auto& m) { m.set_score(-0.0f); }),
       "35 00 00 00 80"},
      {"positive zero score is not", build<LattixPartitionResult>([](auto& m) { m.set_score(0.0f); }), ""},
      {"present empty trace", build<LattixSearchResponse>([](auto& m) { m.mutable_trace(); }), "12 00"},
      {"index answer", build<LattixIndexResponse>([](auto& m) {
         m.set_success(true);
         m.set_indexed_count(2);
       }),
       "08 01 10 02"},
      {"document with time", build<LattixDocument>([](auto& m) {
         m.set_id("abc");
         m.set_created_at(1);
       }),
       "0a 03 61 62 63 28 01"},
      {"negative int64 time", build<LattixDocument>([](auto& m) { m.set_created_at(-1); }),
       "28 ff ff ff ff ff ff ff ff ff 01"},
      {"library request", build<LattixLibraryRequest>([](auto& m) {
         m.set_include_available(true);
         m.set_limit(50);
       }),
       "10 01 18 32"},
      {"partition output embedding", build<LattixPartitionOutput>([](auto& m) {
         m.add_embedding(1.0f);
         m.add_embedding(0.5f);
       }),
       "1a 08 00 00 80 3f 00 00 00 3f"},
      {"double earnings", build<LattixGroup>([](auto& m) { m.set_total_earnings(2.5); }),
       "31 00 00 00 00 00 00 04 40"},
      {"content metadata", build<LattixDocumentContent>([](auto& m) { m.set_metadata("x"); }), "52 01 78"},
      {"graph stats", build<LattixGraphStats>([](auto& m) {
         m.set_entity_count(3);
         m.set_relationship_count(2);
       }),
       "08 03 10 02"},
      {"graph entity score", build<LattixGraphEntity>([](auto& m) { m.set_score(0.75f); }), "25 00 00 40 3f"},
      {"present empty stats", build<LattixGraphQueryResponse>([](auto& m) { m.mutable_stats(); }), "22 00"},
      {"repeated strings keep order and empties", build<LattixRemoveGroupsRequest>([](auto& m) {
         m.add_group_ids("b");
         m.add_group_ids("");
         m.add_group_ids("a");
       }),
       "12 01 62 12 00 12 01 61"},
      {"empty ping", build<LattixSessionMessage>([](auto& m) { m.mutable_ping(); }), "1a 00"},
      {"empty pong", build<LattixSessionMessage>([](auto& m) { m.mutable_pong(); }), "22 00"},
      {"node ping with its id", build<LattixSessionMessage>([](auto& m) {
         m.set_lattix_id(kNodeID);
         m.mutable_ping();
       }),
       "12 24 36 46 39 36 31 39 46 46 2d 38 42 38 36 2d 44 30 31 31 2d 42 34 32 44 2d 30 30 43 30 34 46 43 "
       "39 36 "
       "34 46 46 1a 00"},
      {"two-byte tag of member 23",
       build<LattixSessionMessage>([](auto& m) { m.mutable_update_group_request(); }), "ba 01 00"},
      {"two-byte tag of member 32",
       build<LattixSessionMessage>([](auto& m) { m.mutable_documents_response(); }), "82 02 00"},
      {"fleet loss of negative zero", build<fleet::v1::TrainProgress>([](auto& m) { m.set_loss(-0.0f); }),
       "1d 00 00 00 80"},
      {"fleet present empty slot", build<fleet::v1::TrainProgress>([](auto& m) { m.mutable_slot(); }),
       "2a 00"},
      {"fleet double of negative zero",
       build<fleet::v1::CompleteResponse>([](auto& m) { m.set_forced_fraction(-0.0); }),
       "19 00 00 00 00 00 00 00 80"},
      {"fleet bytes that are not UTF-8",
       build<fleet::v1::LoRASlot>([](auto& m) { m.set_schema_json(std::string("\xff\xfe", 2)); }),
       "4a 02 ff fe"},
      {"fleet pairs one record each", build<fleet::v1::TrainRequest>([](auto& m) {
         m.add_pairs()->set_input_json("a");
         m.add_pairs();
       }),
       "22 03 0a 01 61 22 00"},
  };
  for (const GoldenCase& golden : cases) {
    SCOPED_TRACE(golden.what);
    const std::unique_ptr<google::protobuf::Message> message = golden.make();
    EXPECT_EQ(encodedHex(*message), golden.hex);
    std::unique_ptr<google::protobuf::Message> decoded(message->New());
    decodeMessage(testing::bufferOf(testing::bytesFromHex(golden.hex)), *decoded);
    EXPECT_TRUE(messagesEqual(*decoded, *message));
  }
}

TEST(WireEncoding, EveryMessageAtItsDefaultsEncodesToNothing) {
  const char* files[] = {"proto/lattix/v1/registration.proto", "proto/lattix/v1/query.proto",
                         "proto/lattix/v1/update.proto",       "proto/lattix/v1/library.proto",
                         "proto/lattix/v1/graph.proto",        "proto/lattix/v1/session.proto",
                         "proto/fleet/v1/fleet.proto"};
  // Make sure every file's types are linked in and registered.
  RegisterRequest registration;
  fleet::v1::LoRASlot slot;
  LattixSessionMessage envelope;
  int messages = 0;
  for (const char* name : files) {
    const google::protobuf::FileDescriptor* file =
        google::protobuf::DescriptorPool::generated_pool()->FindFileByName(name);
    ASSERT_NE(file, nullptr) << name;
    for (int i = 0; i < file->message_type_count(); ++i, ++messages) {
      const google::protobuf::Message* prototype =
          google::protobuf::MessageFactory::generated_factory()->GetPrototype(file->message_type(i));
      SCOPED_TRACE(prototype->GetTypeName());
      EXPECT_EQ(encodedHex(*prototype), "");
      for (int f = 0; f < file->message_type(i)->field_count(); ++f) {
        const google::protobuf::FieldDescriptor* field = file->message_type(i)->field(f);
        EXPECT_EQ(field->json_name(), field->camelcase_name()) << field->name();
      }
    }
  }
  EXPECT_EQ(messages, 6 + 12 + 9 + 10 + 6 + 3 + 9);
}

TEST(WireDecoding, RepeatsAndPackingFollowTheMergeRules) {
  // The same float list sent unpacked, and packed then unpacked.
  EXPECT_EQ(decodedFromHex<LattixSearchRequest>("0d 00 00 80 3f 0d 00 00 20 c0"),
            decodedFromHex<LattixSearchRequest>("0a 08 00 00 80 3f 00 00 20 c0"));
  const auto mixed = decodedFromHex<LattixPartitionOutput>("1a 04 00 00 80 3f 1d 00 00 00 3f");
  ASSERT_EQ(mixed.embedding_size(), 2);
  EXPECT_EQ(mixed.embedding(1), 0.5f);

  EXPECT_EQ(decodedFromHex<RegisterRequest>("18 01 18 02").grpc_port(), 2);

  // A later payload member replaces an earlier one; the same member merges.
  EXPECT_TRUE(decodedFromHex<LattixSessionMessage>("1a 00 22 00").has_pong());
  const auto merged = decodedFromHex<LattixSessionMessage>("2a 02 28 05 2a 05 42 03 61 62 63");
  EXPECT_EQ(merged.search_request().top_k(), 5);
  EXPECT_EQ(merged.search_request().query_text(), "abc");
}

TEST(WireDecoding, UnknownRecordsAreKeptAndWrittenAfterTheKnownFields) {
  const auto request = decodedFromHex<RegisterRequest>("4a 01 7a 0a 01 41 18 05");
  EXPECT_EQ(request.lattix_id(), "A");
  EXPECT_EQ(encodedHex(request), "0a 01 41 18 05 4a 01 7a");
  EXPECT_FALSE(request == decodedFromHex<RegisterRequest>("0a 01 41 18 05"));

  // Reserved numbers of the envelope are unknown records too.
  EXPECT_EQ(encodedHex(decodedFromHex<LattixSessionMessage>("6a 00 1a 00")), "1a 00 6a 00");

  // Pings and pongs have no fields: all they carry is kept.
  EXPECT_EQ(encodedHex(decodedFromHex<LattixSessionPong>("08 07 12 01 61")), "08 07 12 01 61");
}

TEST(WireDecoding, PresenceOfMessageFieldsSurvivesTheWire) {
  EXPECT_FALSE(decodedFromHex<LattixSearchResponse>("").has_trace());
  EXPECT_TRUE(decodedFromHex<LattixSearchResponse>("12 00").has_trace());
  EXPECT_FALSE(decodedFromHex<fleet::v1::TrainProgress>("").has_slot());
  EXPECT_TRUE(decodedFromHex<fleet::v1::TrainProgress>("2a 00").has_slot());
  EXPECT_FALSE(decodedFromHex<LattixGraphQueryResponse>("").has_stats());

  LattixSessionMessage envelope;
  envelope.mutable_ping();
  EXPECT_EQ(envelope.search_request().top_k(), 0);  // reading another member leaves the ping
  EXPECT_TRUE(envelope.has_ping());
  envelope.mutable_search_request();
  EXPECT_EQ(encodedHex(envelope), "2a 00");
}

TEST(WireDecoding, MalformedInputFailsAsAWhole) {
  const struct {
    const char* what;
    const char* hex;
  } cases[] = {
      {"text that is not UTF-8", "0a 02 c3 28"},
      {"truncated record", "0a 05 41"},
      {"length beyond the end", "0a ff ff ff ff 0f"},
      {"field number zero", "00 01"},
  };
  for (const auto& malformed : cases) {
    SCOPED_TRACE(malformed.what);
    HeartbeatRequest into;
    into.set_lattix_id("kept?");
    try {
      decodeMessage(testing::bufferOf(testing::bytesFromHex(malformed.hex)), into);
      ADD_FAILURE() << "decoded";
    } catch (const RpcError& error) {
      EXPECT_EQ(error.code(), grpc::StatusCode::INVALID_ARGUMENT);
      EXPECT_STREQ(error.what(), "Can't deserialize to message of type Lattix_V1_HeartbeatRequest.");
    }
    EXPECT_EQ(encodedHex(into), "");
  }
}

TEST(WireDecoding, NestingDeeperThanOneHundredLevelsIsRefused) {
  // Unknown groups (field 9) nested to a given depth.
  const auto nested = [](int depth) {
    return std::string(static_cast<std::size_t>(depth), '\x4b') +
           std::string(static_cast<std::size_t>(depth), '\x4c');
  };
  RegisterRequest request;
  EXPECT_NO_THROW(decodeMessage(testing::bufferOf(nested(90)), request));
  EXPECT_EQ(request.SerializeAsString(), nested(90));
  EXPECT_THROW(decodeMessage(testing::bufferOf(nested(101)), request), RpcError);
}

TEST(WireEncoding, TextThatIsNotUtf8CannotBeSent) {
  LattixSessionMessage envelope;
  envelope.mutable_search_request()->add_entities("\xc3\x28");
  try {
    encodeMessage(envelope);
    FAIL() << "encoded";
  } catch (const RpcError& error) {
    EXPECT_EQ(error.code(), grpc::StatusCode::INVALID_ARGUMENT);
    EXPECT_STREQ(error.what(), "Can't serialize message of type Lattix_V1_LattixSessionMessage.");
  }
}

TEST(WireJson, NamesAreLowerCamelCaseAndTwoPayloadMembersConflict) {
  RegisterRequest request;
  request.set_lattix_id(kNodeID);
  request.set_grpc_port(47090);
  std::string json;
  ASSERT_TRUE(google::protobuf::util::MessageToJsonString(request, &json).ok());
  EXPECT_EQ(json, std::string(R"({"lattixId":")") + kNodeID + R"(","grpcPort":47090})");

  LattixSessionMessage envelope;
  EXPECT_TRUE(google::protobuf::util::JsonStringToMessage(R"({"ping":{}})", &envelope).ok());
  EXPECT_FALSE(google::protobuf::util::JsonStringToMessage(R"({"ping":{},"pong":{}})", &envelope).ok());
}

}  // namespace
}  // namespace tunk::wire
