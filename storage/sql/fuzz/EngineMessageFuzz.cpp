// The engine's messages in the forms scripts see, over arbitrary messages (the names in
// them are the script's): a message is mapped at once, its text and arguments bounded by
// the message, and a message without a form keeps its text with detail id -1.
#include "storage/sql/SQLErrorDetails.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string message(reinterpret_cast<const char*>(data), size);
    const ovrik::SQLEngineErrorDetails details = ovrik::mapEngineMessage(message.c_str());
    require(details.text.has_value());
    size_t argumentBytes = 0;
    for (const std::string& argument : details.arguments)
        argumentBytes += argument.size();
    require(argumentBytes <= message.size());
    if (details.detailID == -1)
        require(*details.text == message.c_str() && details.arguments.empty());
    // The script's form adds at most the apostrophes around each name.
    require(details.text->size() <= message.size() + 2 * (details.arguments.size() + 3) + 32);
    return 0;
}
