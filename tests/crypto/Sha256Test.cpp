// SHA-256 against the standard's test vectors, whole and fed in uneven pieces across the block
// and padding boundaries.
#include <gtest/gtest.h>

#include <string>

#include "Sha256.h"

namespace vexor {
namespace {

// Hashes each message twice, once in a single Update and once cut into pieces of changing size,
// and expects the same digest from both. BytesOf lends the hasher a view of the string's bytes
// without copying, so the string must outlive the call that reads it.
std::span<const std::uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Sha256Test, StandardVectorsWholeAndInPieces) {
  const struct {
    std::string message;
    std::string digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
       "nopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1'000'000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // 55, 56 and 64 bytes: the length fits the last block, just does not, and a full block.
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.size());
    Sha256 whole;
    whole.Update(BytesOf(c.message));
    EXPECT_EQ(whole.HexDigest(), c.digest);

    Sha256 pieces;
    std::size_t at = 0;
    // Sizes run 1, 4, 13, 40, 24, 73 and so on. The + 1 keeps a piece from being empty, so the
    // loop always advances; the empty message skips it and is digested with no Update at all.
    for (std::size_t piece = 1; at < c.message.size(); piece = piece * 3 % 97 + 1) {
      // Cuts the last piece to what is left: 64 bytes go in as 1, 4, 13, 40 and 6.
      const std::size_t take = std::min(piece, c.message.size() - at);
      // The substr temporary lives until the end of this statement, long enough for Update to read
      // it.
      pieces.Update(BytesOf(c.message.substr(at, take)));
      at += take;
    }
    EXPECT_EQ(pieces.HexDigest(), c.digest);
  }
}

}  // namespace
}  // namespace vexor
