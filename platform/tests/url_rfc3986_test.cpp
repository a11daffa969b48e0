#include "platform/url/Rfc3986.h"

#include <gtest/gtest.h>

namespace platform::url {
namespace {

struct Case {
  const char* text;
  bool valid;
};

TEST(Rfc3986, AcceptsExactlyTheUriReferenceGrammar) {
  const Case cases[] = {
      {"", true},
      {"https://example.com/a/b?q=1#frag", true},
      {"kyr:nalo/photo/abc#xywh=pixel:1,2,3,4", true},
      {"file:///Users/me/documents/abc", true},
      {"/photos/my%20trip/a.jpg#xywh=pixel:1,2,3,4", true},
      {"relative/path", true},
      {"./a:b", true},
      {"?only=query", true},
      {"mailto:someone@example.com", true},
      {"http://user:pw@[::1]:8080/x", true},
      {"http://[v7.fe80::1]/", true},
      {"http://127.0.0.1:/x", true},
      {"/photos/my trip/a.jpg", false},        // space
      {"http://example.com/\xC3\xA9", false},  // non-ASCII byte
      {"a#b#c", false},                        // second "#"
      {"%zz", false},                          // bad percent-encoding
      {"50%", false},
      {"1a:b", false},                         // no scheme, and ":" in the first segment
      {"http://[::1/x", false},                // unclosed IP literal
      {"http://[not-ip]/", false},
      {"http://host:80a/", false},             // port of non-digits
      {"http://a b/", false},
      {"http://x/<y>", false},
      {"http://x/a\\b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isURIReference(c.text), c.valid) << c.text;
}

TEST(Rfc3986, PercentEncodesWhatAPathCannotHold) {
  EXPECT_EQ(percentEncodingPath("/photos/my trip/a.jpg"), "/photos/my%20trip/a.jpg");
  EXPECT_EQ(percentEncodingPath("a:b@c/d-e_f~g!$&'()*+,;="), "a:b@c/d-e_f~g!$&'()*+,;=");
  EXPECT_EQ(percentEncodingPath("50% é?#"), "50%25%20%C3%A9%3F%23");
  EXPECT_TRUE(isURIReference(percentEncodingPath("any \x01 text é #?")));
}

}  // namespace
}  // namespace platform::url
