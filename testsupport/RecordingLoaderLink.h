// A Loader for tests of the movie core: it records the reports the movie makes, one line
// each ("complete", "error N", "security N", "attachment", "refused URL"), and answers
// the two questions from its fields.
#pragma once

#include "player/movie/LoaderLink.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vello::test {

class RecordingLoaderLink : public LoaderLink {
public:
    virtual ~RecordingLoaderLink() = default;

    bool allowsCodeImport() const override { return allowCodeImport; }
    bool raisesRefusals() const override { return throwOnRefusal; }
    void releaseStream() override { ++streamsReleased; }
    void onOpen() override {}
    void onBytesTotal(int32_t count) override { bytesTotal = count; }
    void onBytesLoaded(int32_t count) override { bytesLoaded += count; }
    void onContentReady(ovrik::ScriptObject*) override {}
    void onInit() override {}
    void onComplete() override { events.push_back("complete"); }
    void onLoadFailed(int32_t errorId) override { events.push_back("error " + std::to_string(errorId)); }
    void failWithSecurityError(int32_t errorId) override
    {
        events.push_back("security " + std::to_string(errorId));
        errors.push_back(errorId);
    }
    void failAttachment(const char*) override { events.push_back("attachment"); }
    void failSecurityCheck(const char* targetUrl, bool) override { events.push_back(std::string("refused ") + targetUrl); }

    bool allowCodeImport = true;
    bool throwOnRefusal = false;
    int64_t bytesTotal = 0;
    int64_t bytesLoaded = 0;
    int32_t streamsReleased = 0;
    std::vector<std::string> events;
    std::vector<int32_t> errors;
};

} // namespace vello::test
