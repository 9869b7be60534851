// The ActionScript 3 Loader of a movie, as the movie core knows it: the Loader object
// (api/display/LoaderObject.h) answers these. The intake reports the load's progress, its
// end, its failures and refusals here; the script floor hands over the content's display
// object and the first frame. Every call runs on the main thread.
#pragma once

#include <cstdint>

namespace ovrik {
class ScriptObject;
}

namespace vello {

class LoaderLink {
public:
    // A movie with code may be loaded (a URL load without a security domain, or the
    // context's allowCodeImport).
    virtual bool allowsCodeImport() const = 0;
    // The load came from bytes: a refusal is raised into the script that runs now as
    // well as reported.
    virtual bool raisesRefusals() const = 0;
    // Drops the URL stream of the load (it stops delivering).
    virtual void releaseStream() = 0;

    virtual void onOpen() = 0;
    virtual void onBytesTotal(int32_t count) = 0;
    virtual void onBytesLoaded(int32_t count) = 0;
    // The display object of the content exists (the root's, or an image's bitmap).
    virtual void onContentReady(ovrik::ScriptObject* content) = 0;
    // The content's first frame.
    virtual void onInit() = 0;
    // The end of the data.
    virtual void onComplete() = 0;
    virtual void onLoadFailed(int32_t errorId) = 0;
    // A security rule refused the content: SecurityError `errorId` naming the Loader's URL
    // and the content's.
    virtual void failWithSecurityError(int32_t errorId) = 0;
    // The response was offered as an attachment.
    virtual void failAttachment(const char* url) = 0;
    // The stream's security check refused the target.
    virtual void failSecurityCheck(const char* targetUrl, bool headersSent) = 0;
    // The loader context's JPEG deblocking filter (0: none), which a loaded JPEG file's
    // movie decodes with.
    virtual double deblockingFilter() const { return 0; }

protected:
    ~LoaderLink() = default;
};

} // namespace vello
