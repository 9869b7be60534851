// The player's platform clipboard, one for the process (the globals make it): the six
// operations the text fields' editing commands copy, cut and paste through. Text is
// 8-bit in the encoding of the SWF version named with it: the code page below SWF 6,
// UTF-8 from 6; rich text is the text field object's exchange document, in UTF-8.
//
// This platform's clipboard keeps nothing: the stores do nothing and the queries find no
// text, so a copy leaves nothing to paste. A platform with a system clipboard derives
// and fills the six operations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vello {

class PlatformEClipboard {
public:
    virtual ~PlatformEClipboard() = default;

    virtual void clear() {}
    virtual void putPlainText(const char* /*text*/, int32_t /*swfVersion*/) {}
    // Rich text (the text field object's export of a range) with its plain form.
    virtual void putRichText(const char* /*richText*/, const char* /*plainText*/, int32_t /*swfVersion*/) {}
    // The plain text for a field of `swfVersion`; none when the clipboard holds no text.
    virtual std::optional<std::string> getPlainText(int32_t /*swfVersion*/) { return std::nullopt; }
    // The rich text last put, while the clipboard still holds it; none else.
    virtual std::optional<std::string> getRichText() { return std::nullopt; }
    virtual bool hasText() { return false; }
};

} // namespace vello
