#pragma once

// A loopback stand-in for the hosted model vendor's HTTP API: a StandInServer
// that knows the shapes of the vendor's embeddings and chat-completions
// answers, so tests of any service that calls the vendor script it in one
// line. Point the code under test at baseUrl().
//
// Typical use:
//
//   http::testing::VendorStandIn vendor;
//   vendor.serveEmbeddings();                        // every text gets a vector
//   vendor.answer("POST", "/v1/chat/completions",
//                 http::testing::chatAnswer("Hello"));
//
// Thread-safety and lifetime are those of StandInServer.

#include "http/testing/StandInServer.h"

#include <string>
#include <vector>

namespace http::testing {

// The vector the stand-in gives `text`: its length, its first byte, 0.5.
std::vector<float> standInVector(const std::string& text);

// Answers an embeddings call with standInVector of each input, the items in
// input order, one prompt token per text. Throws when the body is not JSON
// with an "input" array of strings.
ScriptedAnswer embeddingsAnswer(const RecordedRequest& request);

// 16 components, as a memory node's index needs: how often the letters of
// `text` fall in each of 16 buckets (plus 0.5 in the last), so that texts
// with the same words lie close together.
std::vector<float> letterVector(const std::string& text);
// embeddingsAnswer with letterVector of each input.
ScriptedAnswer letterEmbeddingsAnswer(const RecordedRequest& request);

// A chat-completions reply whose only choice says `content`.
ScriptedAnswer chatAnswer(const std::string& content);

class VendorStandIn : public StandInServer {
 public:
  // Answers every "POST /v1/embeddings" with embeddingsAnswer.
  void serveEmbeddings();
  // Answers every "POST /v1/embeddings" with letterEmbeddingsAnswer.
  void serveLetterEmbeddings();
};

}  // namespace http::testing
