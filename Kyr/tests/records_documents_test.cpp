#include "Kyr/records/KyrAppDescriptor.h"
#include "Kyr/records/KyrChunker.h"
#include "Kyr/records/KyrDocument.h"
#include "Kyr/records/KyrRecordError.h"
#include "platform/unicode/Graphemes.h"
#include "proto/lattix/v1/library.pb.h"
#include "proto/lattix/v1/query.pb.h"

#include <gtest/gtest.h>

#include <functional>

namespace kyr {
namespace {

using Partition = KyrDocument::Partition;

KyrRecord record(const KyrApp& app = KyrApp::nalo(), std::string id = "abc", std::string group = "trip",
                 std::string label = "Trip", std::vector<std::string> tags = {}) {
  return KyrRecord(app, std::move(id), KyrRecord::Kind("photo"), "Title", {std::move(group), std::move(label)},
                   {"app", {}}, std::move(tags), {}, KyrRecord::MediaType::text(), {});
}

KyrDocument document(std::vector<Partition> partitions, KyrRecord from = record()) {
  return KyrDocument{.record = std::move(from), .partitions = std::move(partitions)};
}

// The KyrRecordError that `run` throws, or nothing.
std::optional<KyrRecordError> errorOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const KyrRecordError& error) {
    return error;
  }
  return std::nullopt;
}

TEST(Documents, ValidationStopsAtTheFirstFaultyPartition) {
  const std::vector<float> one{0.5f};
  struct Case {
    std::vector<Partition> partitions;
    std::optional<KyrRecordError> error;
  };
  const Case cases[] = {
      {{}, KyrRecordError::noPartitions("abc")},
      {{{" \n\r\n "}}, KyrRecordError::emptyPartition("abc", 0)},
      {{{" \n ", {}, one}}, std::nullopt},
      {{{" \n ", {}, std::vector<float>{}}}, KyrRecordError::emptyPartition("abc", 0)},
      {{{"t", ""}}, std::nullopt},
      {{{"t", "my file.jpg"}}, KyrRecordError::invalidURL("abc", "my file.jpg")},
      {{{"t", "kyr:nalo/photo/abc#xywh=pixel:1,2,3,4"}}, std::nullopt},
      {{{"ok"}, {""}, {"t", "a b"}}, KyrRecordError::emptyPartition("abc", 1)},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf([&] { document(c.partitions).validate(); }), c.error);

  // The record's own rules come first.
  EXPECT_EQ(errorOf([] { document({}, record(KyrApp::nalo(), "a b")).validate(); }), KyrRecordError::invalidID("a b"));
  EXPECT_STREQ(KyrRecordError::emptyPartition("abc", 1).what(), "record abc: partition 1 has neither text nor a vector");
  EXPECT_STREQ(KyrRecordError::noPartitions("abc").what(), "record abc has nothing to index");
  EXPECT_STREQ(KyrRecordError::invalidURL("abc", "a b").what(), "record abc: \"a b\" is not a URL");
}

TEST(Documents, MetadataMayTakeExactlyOneMebibyte) {
  KyrDocument doc = document({{"text"}});
  doc.record.payload = KyrJSONValue(std::string());
  const std::size_t overhead = doc.metadata().size();
  doc.record.payload = KyrJSONValue(std::string(KyrDocument::maximumMetadataBytes - overhead, 'x'));
  ASSERT_EQ(doc.metadata().size(), 1'048'576u);
  EXPECT_NO_THROW(doc.validate());
  doc.record.payload = KyrJSONValue(std::string(KyrDocument::maximumMetadataBytes - overhead + 1, 'x'));
  const auto error = errorOf([&] { doc.validate(); });
  EXPECT_EQ(error, KyrRecordError::metadataTooLarge("abc", 1'048'577));
  EXPECT_STREQ(error->what(),
               "record abc: its envelope is 1048577 bytes; keep it under 1048576 by leaving bulk text out of the "
               "payload");
}

TEST(Documents, TagsBecomeConceptEntitiesUnlessANameIsTaken) {
  KyrDocument doc = document({{"t"}}, record(KyrApp::nalo(), "abc", "trip", "Trip",
                                              {"  Paris ", "paris", "New  York", " ", "PARIS"}));
  doc.entities = {{"PARIS", "place"}, {"PARIS", "place"}};
  EXPECT_EQ(doc.graphEntities(), (std::vector<KyrRecord::Entity>{
                                     {"PARIS", "place"}, {"PARIS", "place"}, {"New  York", "concept"}}));
  EXPECT_EQ(doc.documentID(), "nalo/photo/abc");
  EXPECT_EQ(doc.wireGroupID(), "nalo-trip");
}

TEST(Documents, StoredContentBecomesADocumentAgain) {
  lattix::v1::LattixDocumentContent content;
  content.set_id("abc");
  content.set_metadata(record().canonicalJSON());
  for (const char* text : {"one", "two", "three", "four"}) content.add_texts(text);
  auto* first = content.add_partitions();
  first->set_url("kyr:nalo/photo/abc#xywh=pixel:10,20,30,40");
  first->add_embedding(0.25f);
  content.add_partitions()->set_url("file:///data/documents/abc");
  content.add_partitions()->set_url("file:///data/documents/abcd");
  content.add_partitions()->set_url("kyr:x#xywh=bad");

  const auto doc = KyrDocument::fromContent(content);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->record, record());
  ASSERT_EQ(doc->partitions.size(), 4u);
  EXPECT_EQ(doc->partitions[0], (Partition{"one", "kyr:nalo/photo/abc#xywh=pixel:10,20,30,40",
                                           std::vector<float>{0.25f}, KyrRecord::Region{10, 20, 30, 40, {}, ""}}));
  EXPECT_EQ(doc->partitions[1], (Partition{"two"}));
  EXPECT_EQ(doc->partitions[2], (Partition{"three", "file:///data/documents/abcd"}));
  EXPECT_EQ(doc->partitions[3], (Partition{"four", "kyr:x#xywh=bad"}));
  EXPECT_TRUE(doc->entities.empty());

  content.clear_partitions();
  const auto plain = KyrDocument::fromContent(content);
  EXPECT_EQ(plain->partitions[0], (Partition{"one"}));

  content.set_metadata("{\"format\":\"other\"}");
  EXPECT_FALSE(KyrDocument::fromContent(content));
}

TEST(IndexItems, CarryTextsMetadataEntitiesAndPartitionsOnlyWhenTheyPoint) {
  KyrDocument doc = document({{"a"}, {"b"}}, record(KyrApp::nalo(), "abc", "trip", "Trip", {"Lake"}));
  doc.relationships = {{"s", "p", "o"}};
  auto item = doc.indexItem();
  EXPECT_EQ(item.document_id(), "nalo/photo/abc");
  EXPECT_EQ(item.texts_size(), 2);
  EXPECT_EQ(item.tags_size(), 0);
  EXPECT_EQ(item.name(), "Title");
  EXPECT_EQ(item.metadata(), doc.metadata());
  EXPECT_EQ(item.media_type(), "text");
  ASSERT_EQ(item.entities_size(), 1);
  EXPECT_EQ(item.entities(0).name(), "Lake");
  EXPECT_EQ(item.entities(0).kind(), "concept");
  EXPECT_EQ(item.relationships(0).predicate(), "p");
  EXPECT_EQ(item.partitions_size(), 0);

  doc.partitions[1].url = "";
  item = doc.indexItem();
  ASSERT_EQ(item.partitions_size(), 2);
  EXPECT_EQ(item.partitions(0).url(), "");
  EXPECT_EQ(item.partitions(0).embedding_size(), 0);
}

std::string ids(const lattix::v1::LattixIndexRequest& request) {
  std::string result;
  for (const auto& item : request.items()) result += item.document_id().substr(item.document_id().rfind('/') + 1) + " ";
  return request.group_id() + ": " + result;
}

std::vector<std::string> packed(const std::vector<KyrDocument>& documents, std::size_t budget) {
  std::vector<std::string> result;
  for (const auto& request : KyrDocument::indexRequests(documents, KyrOwner::local(), budget)) {
    EXPECT_EQ(request.owner_id(), "kyr-local");
    EXPECT_EQ(request.scope(), "personal");
    result.push_back(ids(request));
  }
  return result;
}

TEST(IndexRequests, PackGroupByGroupWithinTheBudget) {
  constexpr std::size_t mebibyte = 1 << 20;
  const auto big = [](std::string id, std::size_t bytes) {
    return document({{std::string(bytes, 'x')}}, record(KyrApp::nalo(), std::move(id)));
  };
  using List = std::vector<std::string>;
  EXPECT_EQ(packed({}, 16 * mebibyte), List{});
  EXPECT_EQ(packed({big("a", 6 * mebibyte), big("b", 6 * mebibyte), big("c", 6 * mebibyte)}, 16 * mebibyte),
            (List{"nalo-trip: a b ", "nalo-trip: c "}));
  EXPECT_EQ(packed({big("a", 20 * mebibyte), big("b", 10)}, 16 * mebibyte),
            (List{"nalo-trip: a ", "nalo-trip: b "}));

  const auto a1 = document({{"1"}}, record(KyrApp::nalo(), "a1", "a", "First label"));
  const auto b1 = document({{"2"}}, record(KyrApp::nalo(), "b1", "b"));
  const auto a2 = document({{"3"}}, record(KyrApp::nalo(), "a2", "a", "Other label"));
  const auto o1 = document({{"4"}}, record(KyrApp::ormick(), "o1", "a"));
  EXPECT_EQ(packed({a1, b1, a2, o1}, 16 * mebibyte), (List{"nalo-a: a1 a2 ", "nalo-b: b1 ", "ormick-a: o1 "}));
  EXPECT_EQ(packed({a1, b1, a2}, 0), (List{"nalo-a: a1 ", "nalo-a: a2 ", "nalo-b: b1 "}));
  EXPECT_EQ(KyrDocument::indexRequests({a1, a2}, KyrOwner::local(), 100).front().group_label(), "First label");

  const auto invalid = document({}, record(KyrApp::nalo(), "bad"));
  EXPECT_EQ(errorOf([&] { KyrDocument::indexRequests({a1, invalid}, KyrOwner::local(), 100); }),
            KyrRecordError::noPartitions("bad"));
}

std::string sentence(std::size_t characters) { return "A" + std::string(characters - 2, 'a') + "."; }

std::vector<std::size_t> chunkSizes(const std::string& text) {
  std::vector<std::size_t> sizes;
  for (const auto& chunk : KyrChunker::split(text, 1500, 2000)) sizes.push_back(platform::unicode::graphemeCount(chunk));
  return sizes;
}

TEST(Chunker, JoinsParagraphsAndPacksLongOnesBySentence) {
  using Sizes = std::vector<std::size_t>;
  const std::string p700(700, 'a'), p790(790, 'b'), p800(800, 'c');
  struct Case {
    std::string text;
    Sizes sizes;
  };
  const Case cases[] = {
      {"", {}},
      {" \n\n \t\n\n\n", {}},
      {p700 + "\n\n" + p790, {1492}},
      {"  " + p700 + " \n\n\n " + p800, {700, 800}},
      {std::string(2000, 'x'), {2000}},
      {sentence(800) + " " + sentence(699) + " " + sentence(800) + " " + sentence(700), {1500, 800, 700}},
      {"A" + std::string(4499, 'a'), {2000, 2000, 500}},
      {"short\n\n" + sentence(1200) + " " + sentence(1200) + "\n\nafter", {5, 1200, 1200, 5}},
      {"one\r\n\r\ntwo", {8}},  // CR LF is one character, and no blank line
      {"e\xCC\x81" + std::string(1999, 'x'), {2000}},
  };
  for (const auto& c : cases) EXPECT_EQ(chunkSizes(c.text), c.sizes) << c.text.substr(0, 40);

  EXPECT_EQ(KyrChunker::split(p700 + "\n\n" + p790, 1500, 2000), std::vector<std::string>{p700 + "\n\n" + p790});
  // Inside a paragraph packed by sentences, the space between joined
  // sentences becomes one space.
  const auto joined = KyrChunker::split(sentence(5) + " \n  " + sentence(6) + "  " + sentence(1990), 1500, 2000);
  EXPECT_EQ(joined, (std::vector<std::string>{"Aaaa. Aaaaa.", sentence(1990)}));
}

TEST(AppDescriptor, DisplayNameCapitalisesTheAppName) {
  struct Nalo : KyrAppDescriptor<Nalo> {
    static const KyrApp& app() { return KyrApp::nalo(); }
  };
  EXPECT_EQ(Nalo::displayName(), "Nalo");
  EXPECT_EQ(Nalo::bundleIdentifier(), std::nullopt);
}

}  // namespace
}  // namespace kyr
