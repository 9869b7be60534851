// The style sheet a classic text field may carry: it answers a text format for a
// selector (a tag name, "." and a class name, or a link state such as "A:hover"), which
// the HTML reader merges into the formats of new text and the link hover puts over the
// link under the pointer. The sheets of both script engines answer through this one
// interface.
#pragma once

namespace vello {

class TextFormatRecord;

class StyleSheetImpl {
public:
    virtual ~StyleSheetImpl() = default;
    // The style of `selector` (as given: callers fold case where they need to), or null.
    virtual const TextFormatRecord* getStyle(const char* selector) = 0;
};

} // namespace vello
