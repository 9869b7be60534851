#include "vm/core/AvmCore.h"

#include "vm/core/CodeContext.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/Sampler.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/Toplevel.h"
#include "vm/core/VTable.h"


#include "platform/Assert.h"

#include <cstring>
#include <utility>

namespace ovrik {

namespace {

struct ConstantText {
    String* CoreStrings::*field;
    const char* text;
};

constexpr ConstantText kConstantTexts[] = {
    {&CoreStrings::undefined, "undefined"},
    {&CoreStrings::void_, "void"},
    {&CoreStrings::global, "global"},
    {&CoreStrings::needsDxns, "NeedsDxns"},
    {&CoreStrings::asterisk, "*"},
    {&CoreStrings::anonymous, "<anonymous>"},
    {&CoreStrings::emptyCtor, "emptyCtor"},
    {&CoreStrings::callee, "callee"},
    {&CoreStrings::constructor, "constructor"},
    {&CoreStrings::classSuffix, "Class$"},
    {&CoreStrings::version, "Version"},
    {&CoreStrings::zero, "0"},
    {&CoreStrings::vectorNumber, "Vector.<Number>"},
    {&CoreStrings::vectorInt, "Vector.<int>"},
    {&CoreStrings::vectorUint, "Vector.<uint>"},
    {&CoreStrings::vectorAny, "Vector.<*>"},
    {&CoreStrings::index, "index"},
    {&CoreStrings::input, "input"},
    {&CoreStrings::bigEndian, "bigEndian"},
    {&CoreStrings::littleEndian, "littleEndian"},
    {&CoreStrings::parent, "parent"},
    {&CoreStrings::attribute, "attribute"},
    {&CoreStrings::comment, "comment"},
    {&CoreStrings::processingInstruction, "processing-instruction"},
    {&CoreStrings::element, "element"},
    {&CoreStrings::text, "text"},
    {&CoreStrings::xml, "xml"},
    {&CoreStrings::xmlNamespaceUri, "http://www.w3.org/XML/1998/namespace"},
    {&CoreStrings::uri, "uri"},
    {&CoreStrings::prefix, "prefix"},
    {&CoreStrings::localName, "localName"},
    {&CoreStrings::length, "length"},
    {&CoreStrings::attributeAdded, "attributeAdded"},
    {&CoreStrings::attributeRemoved, "attributeRemoved"},
    {&CoreStrings::attributeChanged, "attributeChanged"},
    {&CoreStrings::nodeAdded, "nodeAdded"},
    {&CoreStrings::nodeRemoved, "nodeRemoved"},
    {&CoreStrings::nodeChanged, "nodeChanged"},
    {&CoreStrings::namespaceAdded, "namespaceAdded"},
    {&CoreStrings::namespaceRemoved, "namespaceRemoved"},
    {&CoreStrings::namespaceSet, "namespaceSet"},
    {&CoreStrings::nameSet, "nameSet"},
    {&CoreStrings::textSet, "textSet"},
};

} // namespace

AvmCore::AvmCore(Gelmo::GC* gc)
    : GCRoot(gc, this, sizeof(AvmCore))
    , m_strings(std::make_unique<StringTable>(gc))
    , m_namespaces(std::make_unique<NamespaceTable>(gc, *m_strings))
{
    internConstants();
    m_defaultCompatibilityFlags = CompatibilityFlags::create(gc, CompatibilityFlags::kCurrentLevel);
    m_liveness = gc->alloc(sizeof(void*), Gelmo::GCAllocFlags::Zero);
    m_nanAtom = allocateNaNAtom();
    gc->setPresweepHook(&m_presweepHook);
    // E4X's initial default namespace: XML text parsed outside any `default xml
    // namespace` setting puts unprefixed names in no namespace.
    m_defaultXmlNamespace = publicNamespaceForActiveApi();
}

AvmCore::~AvmCore()
{
    m_tearingDown = true;
    m_sampler.reset();
    gc()->setPresweepHook(nullptr);
    // Freeing the liveness object clears the weak references natives hold to it.
    gc()->free(m_liveness);
    m_liveness = nullptr;
}

void AvmCore::internConstants()
{
    m_constants.empty = m_strings->emptyString();
    m_constants.null = m_strings->nullString();
    for (const ConstantText& constant : kConstantTexts)
        m_constants.*constant.field = m_strings->internConstantString(constant.text);
}

Atom AvmCore::allocateNaNAtom()
{
    void* box = gc()->alloc(sizeof(double));
    const double nan = kNaN;
    std::memcpy(box, &nan, sizeof nan);
    return reinterpret_cast<Atom>(box) | kDoubleType;
}

// --- Virtual operations ---

Debugger* AvmCore::createDebugger(int32_t)
{
    return nullptr;
}

Profiler* AvmCore::createProfiler()
{
    return nullptr;
}

std::unique_ptr<Sampler> AvmCore::createSampler()
{
    return nullptr;
}

void AvmCore::presweep()
{
    if (m_sampler)
        m_sampler->presweep();
}

void AvmCore::initStackLimit()
{
}

Toplevel* AvmCore::createToplevel(AbcEnv*)
{
    TARMO_FATAL("the base core makes no toplevel until script environments exist");
}

CompatibilityFlags* AvmCore::newCompatibilityFlags(int32_t level)
{
    return CompatibilityFlags::create(gc(), level);
}

uint32_t AvmCore::defaultApiVersion()
{
    return currentApiMask();
}

void AvmCore::handleInterrupt(Toplevel*, InterruptReason)
{
    clearInterrupt();
}

void AvmCore::handleStackOverflow(Toplevel* toplevel)
{
    toplevel->throwError(errors::kStackOverflow);
}

String* AvmCore::getErrorMessage(int32_t errorId)
{
    // The texts of the table are in the one language the core knows.
    const char* text = m_debugger && languageIndex() == 0 ? vmErrorText(errorId) : nullptr;
    const std::string message = errorMessageTemplate(errorId, text);
    return newStringUTF8(message.data(), int32_t(message.size()));
}

int32_t AvmCore::languageIndex()
{
    // The message tables hold one language.
    return 0;
}

// --- Configuration and tools ---

void AvmCore::setCacheSizes(const CacheSizes& sizes)
{
    m_cacheSizes.bindings = sizes.bindings;
    m_cacheSizes.metadata = sizes.metadata;
    m_bindingsCache.setCapacity(sizes.bindings);
    m_metadataCache.setCapacity(sizes.metadata);
}

void AvmCore::flushLookupCaches()
{
    m_bindingsCache.flush();
    m_metadataCache.flush();
    m_methodsCache.flush();
}

void AvmCore::setApiInfo(int32_t first, int32_t count, std::vector<std::string> versionedUris,
                         std::vector<ApiMask> compatibility)
{
    const bool initialDefault = m_defaultXmlNamespace == publicNamespaceForActiveApi();
    m_namespaces->setApiInfo(first, count, std::move(versionedUris), std::move(compatibility));
    if (initialDefault)
        m_defaultXmlNamespace = publicNamespaceForActiveApi();
}

void AvmCore::createTools(int32_t traceLevel)
{
    m_debugger = createDebugger(traceLevel);
    m_profiler = createProfiler();
}

void AvmCore::initSampler()
{
    if (!m_sampler)
        m_sampler = createSampler();
}

VTable* AvmCore::newVTable(Traits* traits, uint32_t methodCount, VTable* base, Toplevel* toplevel)
{
    return VTable::create(gc(), traits, methodCount, base, toplevel);
}

} // namespace ovrik

namespace ovrik {

// --- The running code ---

// The chain's head is the core's, so frames link and unlink here.
void MethodFrame::link(AvmCore* core, uintptr_t word)
{
    m_word = word;
    m_previous = core->currentMethodFrame();
    core->setCurrentMethodFrame(this);
}

void MethodFrame::exit(AvmCore* core)
{
    TARMO_ASSERT(core->currentMethodFrame() == this);
    core->setCurrentMethodFrame(m_previous);
}

CodeContext* AvmCore::currentCodeContext() const
{
    return MethodFrame::currentCodeContext(m_currentMethodFrame, m_methodEnvQueries);
}

CompatibilityFlags* AvmCore::currentCompatibilityFlags() const
{
    CompatibilityFlags* flags = MethodFrame::currentCompatibilityFlags(m_currentMethodFrame, m_methodEnvQueries);
    return flags ? flags : m_defaultCompatibilityFlags;
}

Namespace* AvmCore::findPublicNamespace() const
{
    if (const std::optional<ApiMask> api = MethodFrame::callingApiMask(m_currentMethodFrame, m_methodEnvQueries))
        return m_namespaces->publicNamespaceForMask(*api);
    return publicNamespaceForActiveApi();
}

CodeContext* AvmCore::codeContextOfFunction(const ScriptObject* function)
{
    return function ? function->getFunctionCodeContext() : nullptr;
}

} // namespace ovrik
