#include "net/http/Sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace vello {
namespace {

std::string hex(const uint8_t digest[32])
{
    std::string text;
    char pair[3];
    for (int i = 0; i < 32; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        text += pair;
    }
    return text;
}

std::string digestOf(const std::string& message)
{
    uint8_t digest[32];
    sha256Digest(reinterpret_cast<const uint8_t*>(message.data()), message.size(), digest);
    return hex(digest);
}

// The standard's examples, the empty message, and lengths around the padding's block
// boundary (55 bytes fit one padded block, 56 need two).
TEST(Sha256Test, DigestsTheStandardsExampleMessages)
{
    const std::pair<std::string, const char*> cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& [message, digest] : cases)
        EXPECT_EQ(digestOf(message), digest) << "length " << message.size();
}

} // namespace
} // namespace vello
