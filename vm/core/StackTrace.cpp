#include "vm/core/StackTrace.h"

#include "vm/core/AvmCore.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/PrintWriter.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"

#include "platform/Assert.h"

#include <utility>

#include <algorithm>
#include <new>
#include <string_view>

namespace ovrik {

static_assert(alignof(StackTrace::Element) <= alignof(StackTrace), "the elements follow the header directly");
static_assert(sizeof(StackTrace) % alignof(StackTrace::Element) == 0, "the elements follow the header directly");

StackTrace* StackTrace::create(Gelmo::GC* gc, int32_t depth)
{
    TARMO_ASSERT(depth >= 0);
    void* memory = gc->allocExtra(sizeof(StackTrace), size_t(depth) * sizeof(Element),
                                  Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers |
                                      Gelmo::GCAllocFlags::Finalize | Gelmo::GCAllocFlags::RCObject);
    auto* trace = ::new (memory) StackTrace(depth);
    for (int32_t i = 0; i < depth; ++i)
        ::new (&trace->elements()[i]) Element();
    return trace;
}

StackTrace::~StackTrace()
{
    setCachedText(nullptr);
}

const StackTrace::Element& StackTrace::element(int32_t index) const
{
    TARMO_ASSERT(index >= 0 && index < m_depth);
    return elements()[index];
}

StackTrace::Element& StackTrace::element(int32_t index)
{
    TARMO_ASSERT(index >= 0 && index < m_depth);
    return elements()[index];
}

namespace {

// A file name with its ";" turned into the separator, one right after a separator
// dropped.
void writeFileName(StringBuffer& out, const String* fileName)
{
    const Utf8StringHolder utf8(fileName);
    const std::string_view name(utf8.c_str(), size_t(utf8.length()));
    const char separator = name.find('\\') != std::string_view::npos ? '\\' : '/';
    char previous = 0;
    for (const char c : name) {
        if (c == ';') {
            if (previous == '/' || previous == '\\')
                continue;
            out.writeBytes(&separator, 1);
            previous = separator;
            continue;
        }
        out.writeBytes(&c, 1);
        previous = c;
    }
}

} // namespace

String* StackTrace::format(AvmCore* core)
{
    if (m_cachedText)
        return m_cachedText;
    const MethodEnvQueries* queries = core->methodEnvQueries();
    TARMO_ASSERT(queries);
    StringBuffer text;
    const int32_t count = std::min(m_depth, kMaxFormattedFrames);
    for (int32_t k = 0; k < count; ++k) {
        const Element& e = elements()[k];
        if (!e.hasMethod())
            continue;
        if (k > 0)
            text.writeCString("\n");
        text.writeCString("\tat ");
        queries->formatMethodName(e.method, text.stream());
        if (e.fileName) {
            text.writeCString("[");
            writeFileName(text, e.fileName);
            text.writeCString(":");
            text.writeInt(e.line);
            text.writeCString("]");
        }
    }
    setCachedText(core->newStringUTF8(text.c_str(), int32_t(text.length())));
    return m_cachedText;
}

void StackTrace::setCachedText(String* text)
{
    Gelmo::RCObject::incrementRefOf(text);
    String* old = std::exchange(m_cachedText, text);
    // Also reached from the destructor, when the heap's teardown may have finalised the
    // text first.
    Gelmo::RCObject::decrementRefOf(old);
}

} // namespace ovrik
