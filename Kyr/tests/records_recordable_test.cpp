#include "Kyr/records/KyrRecordError.h"
#include "Kyr/records/KyrRecordable.h"

#include <gtest/gtest.h>

#include <functional>

namespace kyr {
namespace {

using platform::time::Timestamp;

Timestamp at(const char* text) { return *platform::time::parseISO8601(text); }

struct Memo : KyrRecordable<Memo> {
  std::string id;
  std::string body;

  Memo(std::string id, std::string body) : id(std::move(id)), body(std::move(body)) {}

  static const KyrRecord::Kind& kind() { return KyrRecord::Kind::memory(); }
  static KyrRecord::Group staticGroup() { return {"memos", "Memos"}; }
  std::string recordID() const { return id; }
  std::string title() const { return "Memo " + id; }
  std::string text() const { return body; }

  void encode(platform::json::Encoder& out) const { out.object().field("id", id).field("body", body); }
  static Memo decode(const platform::json::Decoder& in) {
    const auto object = in.object();
    return Memo(object.required<std::string>("id"), object.required<std::string>("body"));
  }
  friend bool operator==(const Memo& a, const Memo& b) { return a.id == b.id && a.body == b.body; }
};

struct Photo : KyrVisualRecordable<Photo> {
  std::optional<std::string> location;
  std::string captionText = "A lake";
  std::optional<std::vector<float>> vector;
  std::vector<KyrRecord::Region> boxes;

  static const KyrRecord::Kind& kind() {
    static const KyrRecord::Kind photo("photo");
    return photo;
  }
  static KyrRecord::Group staticGroup() { return {"photos", "Photos"}; }
  std::string recordID() const { return "abc"; }
  std::string title() const { return "Lake"; }
  KyrRecord::Image picture() const { return KyrRecord::Image("00", 100, 80, "image/jpeg", location); }
  std::string caption() const { return captionText; }
  std::optional<std::vector<float>> captionEmbedding() const { return vector; }
  std::vector<KyrRecord::Region> regions() const { return boxes; }
  std::vector<std::string> labels() const { return {"lake", "summer"}; }

  void encode(platform::json::Encoder& out) const { out.object().field("caption", captionText); }
};

std::optional<KyrRecordError> errorOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const KyrRecordError& error) {
    return error;
  }
  return std::nullopt;
}

TEST(Recordables, TextValuesBecomeEnvelopesAndChunkedDocuments) {
  const Memo memo("m1", "Hello there.");
  const KyrRecord envelope = memo.envelope(KyrApp::nalo(), at("2026-03-01T12:00:00Z") + std::chrono::milliseconds(900));
  EXPECT_EQ(envelope.rememberedAt, at("2026-03-01T12:00:00Z"));
  EXPECT_EQ(envelope.id, "m1");
  EXPECT_EQ(envelope.kind, KyrRecord::Kind::memory());
  EXPECT_EQ(envelope.group, (KyrRecord::Group{"memos", "Memos"}));
  EXPECT_EQ(envelope.source, (KyrRecord::Source{"app", std::nullopt}));
  EXPECT_EQ(envelope.mediaType, KyrRecord::MediaType::text());
  EXPECT_EQ(envelope.value<Memo>(), memo);

  const auto three = [](char c) { return std::string(1, c) + std::string(998, 'x') + "."; };
  const Memo longMemo("m2", three('A') + " " + three('B') + " " + three('C'));
  const KyrDocument document = longMemo.document(KyrApp::nalo(), {});
  ASSERT_EQ(document.partitions.size(), 3u);
  EXPECT_EQ(document.partitions[1], (KyrDocument::Partition{three('B')}));

  EXPECT_EQ(errorOf([] { Memo("m3", " \n ").document(KyrApp::nalo(), {}); }), KyrRecordError::noPartitions("m3"));
  EXPECT_EQ(errorOf([] { Memo("bad id", "text").envelope(KyrApp::nalo(), {}); }),
            KyrRecordError::invalidID("bad id"));
}

TEST(Recordables, PicturesGiveCaptionAndRegionPartitionsWithAddresses) {
  Photo photo;
  photo.boxes = {{10, 20, 30, 40, std::vector<float>{1.0f}, "a boat"}};
  const KyrDocument document = photo.document(KyrApp::nalo(), {});
  EXPECT_EQ(document.record.mediaType, KyrRecord::MediaType::image());
  EXPECT_EQ(document.record.tags, (std::vector<std::string>{"lake", "summer"}));
  EXPECT_EQ(document.record.image, photo.picture());
  ASSERT_EQ(document.partitions.size(), 2u);
  EXPECT_EQ(document.partitions[0], (KyrDocument::Partition{"A lake"}));
  EXPECT_EQ(document.partitions[1].url, "kyr:nalo/photo/abc#xywh=pixel:10,20,30,40");
  EXPECT_EQ(document.partitions[1].text, "a boat");
  EXPECT_EQ(document.partitions[1].region, photo.boxes[0]);

  struct Case {
    const char* location;
    const char* address;
  };
  for (const auto& c : {Case{"/photos/my trip/a.jpg", "/photos/my%20trip/a.jpg#xywh=pixel:10,20,30,40"},
                        Case{"file:///p/a.jpg#page=2", "file:///p/a.jpg#xywh=pixel:10,20,30,40"},
                        Case{"#only", "only#xywh=pixel:10,20,30,40"}}) {
    photo.location = c.location;
    EXPECT_EQ(photo.document(KyrApp::nalo(), {}).partitions[1].url, c.address) << c.location;
  }

  photo.captionText = "";
  EXPECT_EQ(errorOf([&] { photo.document(KyrApp::nalo(), {}); }), KyrRecordError::emptyPartition("abc", 0));
  photo.vector = std::vector<float>{0.5f};
  EXPECT_NO_THROW(photo.document(KyrApp::nalo(), {}));
}

struct PinnedPhoto : KyrVisualRecordable<PinnedPhoto> {
  static const KyrRecord::Kind& kind() { return KyrRecord::Kind::image(); }
  static KyrRecord::Group staticGroup() { return {"photos", "Photos"}; }
  std::string recordID() const { return "pinned"; }
  std::string title() const { return "Pinned"; }
  KyrRecord::Image picture() const { return KyrRecord::Image("00", 1, 1); }
  std::string caption() const { return "caption"; }
  std::vector<KyrDocument::Partition> partitions() const {
    return {{.text = "caption"},
            {.text = "pinned", .url = "https://example.com/x", .region = KyrRecord::Region{1, 2, 3, 4, {}, ""}}};
  }
  void encode(platform::json::Encoder& out) const { out.object(); }
};

TEST(Recordables, AnExplicitUrlWinsOverTheRegionAddress) {
  const KyrDocument document = PinnedPhoto{}.document(KyrApp::nalo(), {});
  ASSERT_EQ(document.partitions.size(), 2u);
  EXPECT_EQ(document.partitions[1].url, "https://example.com/x");
}

}  // namespace
}  // namespace kyr
