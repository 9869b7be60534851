#include "vm/abc/AbcReader.h"

#include "vm/abc/AbcBuffer.h"
#include "vm/abc/AbcReadContext.h"
#include "vm/abc/AbcTypeSystem.h"
#include "vm/abc/MethodBinder.h"
#include "vm/abc/MethodInfo.h"
#include "vm/abc/VerifyErrors.h"
#include "vm/core/AbcBytes.h"
#include "vm/core/PrintWriter.h"
#include "vm/core/String.h"
#include "vm/core/StringTable.h"

#include "memory/GC.h"
#include "platform/Assert.h"

#include <bit>
#include <cstring>
#include <string>

namespace ovrik {
namespace {

uint32_t readLittleEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void printVersion(AbcReadContext& core, uint32_t version)
{
    if (!core.console || !(core.verboseFlags & verbose_flag::kParse))
        return;
    core.console->writeCString("major=");
    core.console->writeInt(version >> 16);
    core.console->writeCString(" minor=");
    core.console->writeInt(version & 0xFFFF);
    core.console->writeCString("\n");
}

template <class T>
T* allocWords(Gelmo::GC* gc, size_t count)
{
    return static_cast<T*>(gc->alloc(count * sizeof(T), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers));
}

// A stub selects a compiled module; its block is read with the module's method table
// and empty native tables.
PoolObject* parseStub(AbcReadContext& core, AbcBuffer* stub, VerifyErrorThrower* toplevel, VerifyErrorThrower& thrower,
                      Domain* domain, uint32_t apiMask)
{
    if (stub->length() != kAbcStubSize)
        thrower.throwVerifyError(errors::kCorruptABC);
    const AotModuleEntry* module = findAotModule(core.modules, stub->data() + 4);
    if (!module)
        thrower.throwVerifyError(errors::kCorruptABC);

    AbcBuffer* buffer = new (core.gc) AbcBuffer(module->info.abcData, module->info.abcLength);
    auto* noNativeMethods = allocWords<const NativeMethodEntry*>(core.gc, 1);
    auto* noNativeClasses = allocWords<const NativeClassEntry*>(core.gc, 1);
    const PoolBindingInfo binding{
        .core = nullptr,
        .abcData = module->info.abcData,
        .abcLength = module->info.abcLength,
        .nativeMethods = noNativeMethods,
        .nativeClasses = noNativeClasses,
        .nativeMethodCount = 0,
        .nativeClassCount = 0,
        .module = module,
        .methodTable = module->info.methodTable,
        .methodCount = module->info.methodCount,
    };
    PoolObject* pool = parseAbcBlock(core, buffer, toplevel, domain, &binding, apiMask);
    core.gc->free(noNativeMethods);
    core.gc->free(noNativeClasses);
    return pool;
}

} // namespace

PoolObject* parseAbcBlock(AbcReadContext& core, AbcBuffer*& buffer, VerifyErrorThrower* toplevel, Domain* domain,
                          const PoolBindingInfo* binding, uint32_t apiMask)
{
    AbcVerifyErrorThrower fallback;
    VerifyErrorThrower& thrower = toplevel ? *toplevel : fallback;

    const uint32_t version = buffer->length() < 4 ? 0 : readLittleEndian32(buffer->data());
    printVersion(core, version);
    if (buffer->length() < 4)
        thrower.throwVerifyError(errors::kCorruptABC);
    if (version != 0 && version != kAbcVersion46_16) {
        const std::string major = std::to_string(version >> 16);
        const std::string minor = std::to_string(version & 0xFFFF);
        thrower.verifyError(errors::kNotAnAbcFile, {major, minor});
    }

    if (!binding) {
        if (version != 0)
            thrower.throwVerifyError(errors::kCorruptABC);
        return parseStub(core, buffer, toplevel, thrower, domain, apiMask);
    }

    AbcReader reader(core, buffer, thrower, domain, binding);
    PoolObject* pool = reader.read(apiMask);
    if (!pool)
        thrower.throwVerifyError(errors::kCorruptABC);
    return pool;
}

AbcReader::AbcReader(AbcReadContext& core, AbcBuffer* buffer, VerifyErrorThrower& thrower, Domain* domain,
                     const PoolBindingInfo* binding)
    : m_core(core)
    , m_buffer(buffer)
    , m_thrower(thrower)
    , m_domain(domain)
    , m_binding(binding)
    , m_start(buffer->data())
    , m_end(buffer->end())
    , m_pos(buffer->data() + 4)
{
    TARMO_ASSERT(core.gc && core.strings);
    TARMO_ASSERT(buffer->length() >= 4);
}

PoolObject* AbcReader::read(uint32_t apiMask)
{
    readConstantPools(apiMask);
    readMethodInfos();
    readMetadata();
    return m_pool;
}

// --- Fields ------------------------------------------------------------------------

void AbcReader::checkPosition()
{
    if (m_pos < m_start || m_pos >= m_end) [[unlikely]]
        corrupt();
}

uint32_t AbcReader::readU30()
{
    checkPosition();
    return ovrik::readU30(m_thrower, m_pos, m_end);
}

uint8_t AbcReader::readU8()
{
    checkPosition();
    return *m_pos++;
}

// Pool integers use the u30 encoding without its limit. Every byte of the encoding must
// lie inside the block, not only the first.
uint32_t AbcReader::readPoolInteger()
{
    checkPosition();
    uint32_t value = 0;
    if (!decodeVarU32(m_pos, m_end, value)) [[unlikely]]
        corrupt();
    return value;
}

uint32_t AbcReader::readCount()
{
    const uint32_t count = readU30();
    if (count > size_t(m_end - m_pos)) [[unlikely]]
        corrupt();
    return count;
}

void AbcReader::corrupt()
{
    m_thrower.throwVerifyError(errors::kCorruptABC);
    TARMO_FATAL("a VerifyError thrower returned");
}

void AbcReader::indexOutOfRange(uint32_t index, uint32_t count)
{
    const std::string indexText = std::to_string(index);
    const std::string countText = std::to_string(count);
    m_thrower.verifyError(errors::kCpoolIndexOutOfRange, {indexText, countText});
}

void AbcReader::wrongType(uint32_t index)
{
    const std::string indexText = std::to_string(index);
    m_thrower.verifyError(errors::kCpoolEntryWrongType, {indexText});
}

// --- Index readers ---------------------------------------------------------------

String* AbcReader::readStringIndex()
{
    const uint32_t index = readU30();
    if (index == 0)
        return nullptr;
    if (index >= m_pool->m_stringCount)
        indexOutOfRange(index, m_pool->m_stringCount);
    return m_pool->getStringAt(index);
}

uint32_t AbcReader::readNamespaceIndex()
{
    const uint32_t index = readU30();
    if (index != 0 && index >= m_pool->m_namespaceCount)
        indexOutOfRange(index, m_pool->m_namespaceCount);
    return index;
}

uint32_t AbcReader::readMultinameIndex()
{
    const uint32_t index = readU30();
    if (index != 0 && index >= m_pool->multinameCount())
        indexOutOfRange(index, m_pool->multinameCount());
    return index;
}

MethodInfo* AbcReader::methodAt(uint32_t index)
{
    if (index >= m_pool->m_methodCount) {
        const std::string indexText = std::to_string(index);
        const std::string countText = std::to_string(m_pool->m_methodCount);
        m_thrower.verifyError(errors::kMethodInfoExceedsCount, {indexText, countText});
    }
    MethodInfo* method = m_pool->m_methods[index];
    if (!method) {
        const std::string indexText = std::to_string(index);
        m_thrower.verifyError(errors::kMethodInfoBeforeDefinition, {indexText});
    }
    return method;
}

// --- Constant pools ----------------------------------------------------------------

void AbcReader::readConstantPools(uint32_t apiMask)
{
    m_pool = new (m_core.gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
        PoolObject(m_core, m_buffer, apiMask);
    m_pool->m_domain = m_domain;
    m_pool->m_native = m_binding && m_binding->hasNatives();
    m_pool->m_module = m_binding ? m_binding->module : nullptr;

    readIntPool();
    readUintPool();
    readDoublePool();
    readStringPool();
    readNamespacePool();
    readNamespaceSetPool();
    readMultinamePool();
    checkTypeNames();
}

void AbcReader::readIntPool()
{
    const uint32_t count = readCount();
    m_pool->m_verbose = m_core.verboseFlags;
    m_pool->m_intCount = count;
    m_pool->m_ints.assign(std::max(count, 1u), 0);
    for (uint32_t i = 1; i < count; ++i)
        m_pool->m_ints[i] = int32_t(readPoolInteger());
}

void AbcReader::readUintPool()
{
    const uint32_t count = readCount();
    m_pool->m_uintCount = count;
    m_pool->m_uints.assign(std::max(count, 1u), 0);
    for (uint32_t i = 1; i < count; ++i)
        m_pool->m_uints[i] = readPoolInteger();
}

void AbcReader::readDoublePool()
{
    const uint32_t count = readCount();
    m_pool->m_doubleCount = count;
    m_pool->m_doubles.assign(std::max(count, 1u), 0.0);
    for (uint32_t i = 1; i < count; ++i) {
        if (m_end - m_pos < 8)
            corrupt();
        uint64_t bits = 0;
        for (int b = 7; b >= 0; --b)
            bits = bits << 8 | m_pos[b];
        m_pos += 8;
        m_pool->m_doubles[i] = std::bit_cast<double>(bits);
    }
}

void AbcReader::readStringPool()
{
    const uint32_t count = readCount();
    PoolObject& pool = *m_pool;
    pool.m_stringCount = count;
    pool.m_stringCache = allocWords<uintptr_t>(m_core.gc, std::max(count, 1u));
    pool.m_stringCache[0] = uintptr_t(m_core.strings->emptyString());
    pool.m_stringStart = m_pos;
    for (uint32_t i = 1; i < count; ++i) {
        pool.m_stringCache[i] = uintptr_t(m_pos);
        const uint32_t length = readU30();
        // The string's bytes must be followed by at least one more byte of the block.
        if (length >= size_t(m_end - m_pos)) {
            pool.m_stringStart = pool.m_stringEnd = nullptr;
            std::memset(pool.m_stringCache, 0, std::max(count, 1u) * sizeof(uintptr_t));
            corrupt();
        }
        m_pos += length;
    }
    pool.m_stringEnd = m_pos;
}

NamespaceEntry AbcReader::makeNamespaceEntry(uint8_t abcKind, NamespaceKind kind, uint32_t uriIndex)
{
    NamespaceEntry entry{.kind = kind, .abcKind = abcKind, .uriIndex = uriIndex};
    const uint32_t defaultMask = m_pool->m_native ? m_core.currentApiMask : m_pool->m_apiMask;
    entry.apiMask = defaultMask;
    if (uriIndex == 0 || kind == NamespaceKind::Private)
        return entry;

    // A URI may end in a marker naming the one API version it belongs to.
    const String* uri = m_pool->getStringAt(uriIndex);
    const uint32_t last = uri->isEmpty() ? 0 : uri->charCodeAt(uri->length() - 1);
    const uint32_t first = 0xE000 + m_core.apiFirstVersion;
    if (last >= first && last <= first + m_core.apiVersionCount) {
        TARMO_ASSERT(last - first < 32);
        entry.apiMask = 1u << (last - first);
        entry.stripLastUnit = true;
    } else {
        entry.stripLastUnit = last >= 0xE000 && last <= 0xF8FF;
    }
    return entry;
}

void AbcReader::readNamespacePool()
{
    const uint32_t count = readCount();
    PoolObject& pool = *m_pool;
    pool.m_namespaceCount = count;
    pool.m_namespaces.assign(std::max(count, 1u), NamespaceEntry{});
    for (uint32_t i = 1; i < count; ++i) {
        const uint8_t abcKind = readU8();
        NamespaceKind kind;
        if (!namespaceKindOf(abcKind, kind))
            wrongType(i);
        const uint32_t uriIndex = readU30();
        if (uriIndex != 0 && uriIndex >= pool.m_stringCount)
            indexOutOfRange(uriIndex, pool.m_stringCount);
        pool.m_namespaces[i] = makeNamespaceEntry(abcKind, kind, uriIndex);
    }
}

void AbcReader::readNamespaceSetPool()
{
    const uint32_t count = readCount();
    PoolObject& pool = *m_pool;
    pool.m_namespaceSetCount = count;
    pool.m_namespaceSetOffsets.assign(std::max(count, 1u), 0);
    for (uint32_t i = 1; i < count; ++i) {
        checkPosition();
        pool.m_namespaceSetOffsets[i] = offsetOf(m_pos);
        const uint32_t members = readCount();
        for (uint32_t j = 0; j < members; ++j) {
            if (readNamespaceIndex() == 0)
                m_thrower.throwVerifyError(errors::kIllegalNamespaceValue);
        }
    }
}

void AbcReader::readMultinamePool()
{
    const uint32_t count = readCount();
    PoolObject& pool = *m_pool;
    pool.m_multinameOffsets.assign(std::max(count, 1u), 0);
    if (count == 0)
        pool.m_multinameOffsets.clear();

    auto readSetIndex = [&] {
        const uint32_t set = readU30();
        if (set == 0 || set >= pool.m_namespaceSetCount)
            indexOutOfRange(set, pool.m_namespaceSetCount);
    };
    for (uint32_t i = 1; i < count; ++i) {
        checkPosition();
        pool.m_multinameOffsets[i] = offsetOf(m_pos);
        switch (const uint8_t kind = readU8()) {
        case abc_kind::kQName:
        case abc_kind::kQNameA:
            readNamespaceIndex();
            readStringIndex();
            break;
        case abc_kind::kMultiname:
        case abc_kind::kMultinameA:
            readStringIndex();
            readSetIndex();
            break;
        case abc_kind::kRTQName:
        case abc_kind::kRTQNameA:
            readStringIndex();
            break;
        case abc_kind::kRTQNameL:
        case abc_kind::kRTQNameLA:
            break;
        case abc_kind::kMultinameL:
        case abc_kind::kMultinameLA:
            readSetIndex();
            break;
        case abc_kind::kTypeName: {
            const uint32_t base = readU30();
            if (base == 0 || base >= count)
                indexOutOfRange(base, count);
            if (readU30() != 1)
                corrupt();
            const uint32_t parameter = readU30();
            if (parameter >= count)
                indexOutOfRange(parameter, count);
            break;
        }
        default:
            static_cast<void>(kind);
            wrongType(i);
        }
    }
}

// A type name may not be based on a type name, and the chain of its parameters must
// end: Vector.<Vector.<int>> is fine, a parameter that leads back into its own chain is
// not.
void AbcReader::checkTypeNames()
{
    PoolObject& pool = *m_pool;
    const uint32_t count = pool.multinameCount();
    auto kindOf = [&](uint32_t index) { return m_start[pool.m_multinameOffsets[index]]; };
    // The base and parameter indices of a type name, re-read from the block.
    auto fieldsOf = [&](uint32_t index, uint32_t& base, uint32_t& parameter) {
        m_pos = m_start + pool.m_multinameOffsets[index] + 1;
        base = readU30();
        readU30();
        parameter = readU30();
    };

    const uint8_t* const resume = m_pos;
    std::vector<bool> marked(count, false);
    std::vector<uint32_t> visited;
    for (uint32_t i = 1; i < count; ++i) {
        if (kindOf(i) != abc_kind::kTypeName)
            continue;
        uint32_t base = 0;
        uint32_t next = 0;
        fieldsOf(i, base, next);
        if (kindOf(base) == abc_kind::kTypeName)
            corrupt();
        while (next != 0) {
            marked[next] = true;
            visited.push_back(next);
            if (kindOf(next) != abc_kind::kTypeName)
                break;
            uint32_t ignoredBase = 0;
            fieldsOf(next, ignoredBase, next);
            if (next != 0 && marked[next])
                corrupt();
        }
        for (uint32_t v : visited)
            marked[v] = false;
        visited.clear();
    }
    m_pos = resume;
}

// --- Method information --------------------------------------------------------------

void AbcReader::readMethodInfos()
{
    checkPosition();
    const uint32_t count = readU30();
    if (std::max(count, 1u) > size_t(m_end - m_pos))
        corrupt();
    PoolObject& pool = *m_pool;
    pool.m_methodCount = count;
    pool.m_methods = allocWords<MethodInfo*>(m_core.gc, std::max(count, 1u));
    if (m_core.keepMethodNames)
        pool.m_methodNames.assign(count, 0);
    for (uint32_t id = 0; id < count; ++id)
        readMethodInfo(id);
}

void AbcReader::readMethodInfo(uint32_t id)
{
    const uint8_t* const position = m_pos;
    const uint32_t paramCount = readU30();
    const uint32_t returnType = readMultinameIndex();
    for (uint32_t i = 0; i < paramCount; ++i)
        readMultinameIndex();
    const uint32_t nameIndex = readU30();
    const uint8_t flags = readU8();

    auto* method = new (m_core.gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
        MethodInfo(m_pool, position, int32_t(id), flags);
    const uint32_t optionCount = (flags & method_flag::kHasOptional) ? readU30() : 0;
    bindMethod(*method, returnType);
    if (m_core.keepMethodNames)
        m_pool->m_methodNames[id] = int32_t(nameIndex);

    if (flags & method_flag::kHasOptional) {
        if (optionCount == 0 || optionCount > paramCount)
            corrupt();
        for (uint32_t i = 0; i < optionCount; ++i) {
            readU30();
            readU8();
        }
    }
    if (flags & method_flag::kHasParamNames) {
        for (uint32_t i = 0; i < paramCount; ++i)
            readU30();
    }
    m_pool->m_methods[id] = method;
}

// A method runs through its native row, its compiled code, or (with neither) as
// bytecode; the execution manager installs its entries accordingly.
void AbcReader::bindMethod(MethodInfo& method, uint32_t returnTypeIndex)
{
    const uint32_t id = uint32_t(method.methodId());
    MethodEntry entry;
    bool hasEntry = false;
    if (method.isNative()) {
        entry.nativeRow = m_binding ? m_binding->nativeMethodAt(id) : nullptr;
        if (!entry.nativeRow && !m_core.verifyOnly)
            m_thrower.throwVerifyError(errors::kNativeMethodsNotAllowed);
        if (!entry.nativeRow)
            m_pool->m_native = true;
        hasEntry = entry.nativeRow != nullptr;
    } else if (AotMethodCode code = m_binding ? m_binding->compiledCodeAt(id) : nullptr) {
        entry.compiledCode = code;
        entry.invoker = returnsNumber(returnTypeIndex) ? CompiledInvoker::Double : CompiledInvoker::Atom;
        hasEntry = true;
    }

    if (hasEntry) {
        method.setFlags(method_flag::kHasEntry | method_flag::kNeedsDxns);
        method.setState(method_state::kHasEntry);
    } else {
        method.setFlags(method_flag::kNoImplementation);
    }
    if (m_core.binder)
        m_core.binder->bindMethod(method, hasEntry ? &entry : nullptr);
    if (entry.isCompiled()) {
        method.setState(method_state::kCompiled);
        method.setFlags(method_flag::kNative);
        method.clearFlags(method_flag::kNoImplementation);
    }
}

// Whether a return type names the built-in Number type. While the built-in block itself
// is read, Number is not known yet and nothing matches.
bool AbcReader::returnsNumber(uint32_t returnTypeIndex)
{
    if (returnTypeIndex == 0 || !m_core.types)
        return false;
    Traits* number = m_core.types->builtinType(builtin_type::kNumber);
    if (!number)
        return false;
    MultinameRecord name;
    m_pool->parseMultiname(returnTypeIndex, name);
    if (name.isParameterised() || name.isRuntime() || name.isAttribute())
        return false;
    return m_core.types->findNamedType(*m_pool, returnTypeIndex, nullptr) == number;
}

// --- Metadata ----------------------------------------------------------------------

void AbcReader::readMetadata()
{
    const uint32_t count = readCount();
    PoolObject& pool = *m_pool;
    pool.m_metadataPositions.assign(count, 0);
    m_metadataNames.assign(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        pool.m_metadataPositions[i] = offsetOf(m_pos);
        const uint32_t nameIndex = readU30();
        if (nameIndex == 0 || nameIndex >= pool.m_stringCount)
            indexOutOfRange(nameIndex, pool.m_stringCount);
        m_metadataNames[i] = pool.getStringAt(nameIndex);
        const uint32_t items = readU30();
        for (uint32_t j = 0; j < items; ++j) {
            readU30();
            readU30();
        }
    }
}

} // namespace ovrik
