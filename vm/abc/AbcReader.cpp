#include "vm/abc/AbcReader.h"

#include "vm/abc/AbcBuffer.h"
#include "vm/abc/AbcFile.h"
#include "vm/abc/AbcReadContext.h"
#include "vm/abc/AbcTypeSystem.h"
#include "vm/abc/BuiltinTypeTable.h"
#include "vm/abc/MethodBinder.h"
#include "vm/abc/MethodInfo.h"
#include "vm/abc/NativeClassEntry.h"
#include "vm/abc/TraitNames.h"
#include "vm/abc/TraitsBindings.h"
#include "vm/abc/TraitsResolution.h"
#include "vm/abc/VerifyErrors.h"
#include "vm/core/AbcBytes.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/Debugger.h"
#include "vm/core/Multiname.h"
#include "vm/core/NamespaceSet.h"
#include "vm/core/NamespaceTable.h"
#include "vm/core/PrintWriter.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/StringTable.h"
#include "vm/core/Traits.h"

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
    if (!core.console || !(core.verboseFlags & kVerboseParse))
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
    registerAotDebugInfo(core, pool);
    core.gc->free(noNativeMethods);
    core.gc->free(noNativeClasses);
    return pool;
}

// A string of the pool named by a debug record; null for index 0. The records come from
// the module generator, but an index past the pool's strings still names nothing.
String* debugRecordString(PoolObject& pool, uint32_t index)
{
    return index != 0 && index < pool.stringCount() ? pool.getStringAt(index) : nullptr;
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

    AbcReader reader(core, buffer, toplevel, thrower, domain, binding);
    PoolObject* pool = reader.read(apiMask);
    if (!pool)
        thrower.throwVerifyError(errors::kCorruptABC);
    return pool;
}

void registerAotDebugInfo(AbcReadContext& core, PoolObject* pool)
{
    Debugger* debugger = core.avmCore->debugger();
    const AotModuleEntry* module = pool->module();
    if (!debugger || !module || !module->info.debugRecords || pool->debuggerInfoCount() == 0)
        return;
    Gelmo::GC* gc = core.gc;
    auto* file = new (gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) AbcFile(core.avmCore, 0);
    const uint32_t count = std::min(module->info.methodCount, pool->methodCount());
    for (uint32_t id = 0; id < count; ++id) {
        const AotMethodDebugRecord& record = module->info.debugRecords[id];
        auto* info = new (gc, DebuggerMethodInfo::kAllocFlags)
            DebuggerMethodInfo(gc, int32_t(record.localCount), -1, int32_t(record.scopeDepth));
        pool->setDebuggerInfo(id, info);
        info->setFile(file);
        SourceFile* source = nullptr;
        if (String* name = debugRecordString(*pool, record.sourceFile)) {
            source = file->sourceNamed(name);
            if (!source) {
                source = new (gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SourceFile(gc, name);
                file->sourceAdd(source);
            }
        }
        for (uint32_t local = 0; local < record.localCount; ++local) {
            if (String* name = debugRecordString(*pool, record.localNames[local]))
                info->setLocalName(local, name);
        }
        for (uint32_t line = 0; source && line < record.lineCount; ++line)
            source->addLine(int32_t(record.lines[line]), pool->methodAt(id));
    }
    debugger->addAbcFile(pool, file);
}

PoolObject* parseBuiltinAbc(AbcReadContext& core, const PoolBindingInfo& binding, Domain* domain)
{
    AbcBuffer* buffer = new (core.gc) AbcBuffer(binding.abcData, binding.abcLength);
    PoolObject* pool = parseAbcBlock(core, buffer, nullptr, domain, &binding, core.currentApiMask);
    if (Debugger* debugger = core.avmCore->debugger())
        debugger->abcLoaded(pool, buffer);
    return pool;
}

AbcReader::AbcReader(AbcReadContext& core, AbcBuffer* buffer, VerifyErrorThrower* toplevel, VerifyErrorThrower& thrower,
                     Domain* domain, const PoolBindingInfo* binding)
    : m_core(core)
    , m_buffer(buffer)
    , m_toplevel(toplevel)
    , m_thrower(thrower)
    , m_domain(domain)
    , m_binding(binding)
    , m_start(buffer->data())
    , m_end(buffer->end())
    , m_pos(buffer->data() + 4)
    , m_vm(core.avmCore)
{
    TARMO_ASSERT(core.gc && core.strings && core.avmCore && core.namespaces && core.types);
    TARMO_ASSERT(buffer->length() >= 4);
}

PoolObject* AbcReader::read(uint32_t apiMask)
{
    // Nothing cached for an earlier block may answer for this one.
    m_vm->bindingsCache().flush();
    m_vm->metadataCache().flush();
    m_builtins = m_vm->builtinTypes();
    if (!m_builtins) {
        m_builtins = BuiltinTypeTable::create(m_core.gc);
        m_vm->setBuiltinTypes(m_builtins);
    }

    readConstantPools(apiMask);
    readMethodInfos();
    readMetadata();
    readInstances();
    if (m_builtins->type(BuiltinType::Class)) {
        readClasses();
    } else {
        // The first block is the built-in one: its types become the core's before the
        // class types are made on Class.
        bindBuiltinInstanceTypes();
        readClasses();
        m_builtins->bindClassTypes(*m_vm, *m_pool);
    }
    readScripts();
    readMethodBodies();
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

uint32_t AbcReader::readStringIndex()
{
    const uint32_t index = readU30();
    if (index != 0 && index >= m_pool->m_stringCount)
        indexOutOfRange(index, m_pool->m_stringCount);
    return index;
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

uint32_t AbcReader::readQNameIndex(MultinameRecord& record, PoolObject::NameString string)
{
    checkPosition();
    const uint32_t index = readU30();
    m_pool->parseTraitName(index, record, &m_thrower, string);
    // A name in an empty set has no namespace to be defined in.
    if (record.isNamespaceSet() && m_pool->namespaceSetMembers(record.namespaceSetIndex).empty())
        wrongType(index);
    return index;
}

Namespace* AbcReader::firstNamespaceOf(const MultinameRecord& record)
{
    if (record.isNamespaceSet())
        return m_pool->getNamespaceSet(record.namespaceSetIndex)->namespaceAt(0);
    return m_pool->getNamespace(record.namespaceIndex);
}

// --- Printed names -------------------------------------------------------------------

std::string AbcReader::nameText(uint32_t multinameIndex)
{
    return multinameIndex == 0 ? std::string("*") : m_pool->printMultiname(multinameIndex);
}

std::string AbcReader::methodText(MethodInfo& method)
{
    const Utf8StringHolder name(method.getName());
    return name.c_str() ? std::string(name.c_str(), size_t(name.length())) : std::string("null");
}

std::string AbcReader::typeText(const Traits* type)
{
    if (!type)
        return "*";
    StringBuffer text;
    type->print(text);
    return std::string(text.view());
}

PrintWriter* AbcReader::verbose() const
{
    return m_pool && (m_pool->verboseFlags() & kVerboseParse) ? m_core.console : nullptr;
}

void AbcReader::printSectionCount(const char* label, uint32_t count)
{
    if (PrintWriter* out = verbose()) {
        out->writeCString(label);
        out->writeUInt(count);
        out->writeCString("\n");
    }
}

void AbcReader::printLineStart(const uint8_t* sectionStart, const uint8_t* record)
{
    PrintWriter& out = *verbose();
    out.writeCString("    ");
    out.writeUInt(uint64_t(record - sectionStart));
    out.writeCString(":");
}

void AbcReader::printName(uint32_t multinameIndex)
{
    PrintWriter& out = *verbose();
    if (multinameIndex == 0) {
        out.writeCString("*");
        return;
    }
    Multiname name;
    m_pool->makeMultiname(multinameIndex, name);
    name.format(out);
    if (name.isTypeName()) {
        out.writeCString(".<");
        printName(name.typeParameter());
        out.writeCString(">");
    }
}

// The name verbose lines give a constant's kind byte.
const char* AbcReader::constantKindName(uint8_t kind)
{
    static const char* const kNames[] = {
        "const-0",      "utf8",         "const-2",         "int",           "uint",           "private",
        "double",       "qname",        "namespace",       "multiname",     "false",          "true",
        "null",         "@qname",       "@multiname",      "rtqname",       "@rtqname",       "rtqnamelate",
        "@rtqnamelate", "",             "",                "namespaceset",  "namespace",      "internal",
        "protected",    "explicit",     "staticprotected", "multinamelate", "@multinamelate", "typename",
    };
    return kind < std::size(kNames) ? kNames[kind] : "";
}

void AbcReader::printPoolEntry(const uint8_t* entry, const char* label, uint32_t index, const char* typeWord)
{
    PrintWriter& out = *verbose();
    printLineStart(m_sectionStart, entry);
    out.writeCString(label);
    out.writeCString("[");
    out.writeUInt(index);
    out.writeCString("]=");
    out.writeCString(typeWord);
    out.writeCString(" ");
}

void AbcReader::printNumber(double value)
{
    if (String* text = m_core.strings->doubleToString(value))
        verbose()->writeString(text);
    else
        verbose()->writeCString("(null)");
}

// Multinames print once the pool is read: a type name may name later entries. Their
// offsets count from the block start.
void AbcReader::printMultinames()
{
    PrintWriter& out = *verbose();
    m_sectionStart = m_start;
    for (uint32_t i = 1; i < m_pool->multinameCount(); ++i) {
        const uint8_t* entry = m_start + m_pool->multinameOffset(i);
        printPoolEntry(entry, "cpool_mn", i, constantKindName(*entry));
        printName(i);
        out.writeCString("\n");
    }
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
    if (verbose())
        printMultinames();
}

void AbcReader::readIntPool()
{
    const uint32_t count = readCount();
    m_pool->m_verbose = m_core.verboseFlags;
    m_pool->m_intCount = count;
    m_pool->m_ints.assign(std::max(count, 1u), 0);
    m_sectionStart = m_pos;
    for (uint32_t i = 1; i < count; ++i) {
        const uint8_t* const entry = m_pos;
        m_pool->m_ints[i] = int32_t(readPoolInteger());
        if (PrintWriter* out = verbose()) {
            printPoolEntry(entry, "cpool_int", i, "int");
            out->writeInt(m_pool->m_ints[i]);
            out->writeCString("\n");
        }
    }
}

void AbcReader::readUintPool()
{
    const uint32_t count = readCount();
    m_pool->m_uintCount = count;
    m_pool->m_uints.assign(std::max(count, 1u), 0);
    m_sectionStart = m_pos;
    for (uint32_t i = 1; i < count; ++i) {
        const uint8_t* const entry = m_pos;
        m_pool->m_uints[i] = readPoolInteger();
        if (PrintWriter* out = verbose()) {
            printPoolEntry(entry, "cpool_uint", i, "uint");
            printNumber(double(m_pool->m_uints[i]));
            out->writeCString("\n");
        }
    }
}

void AbcReader::readDoublePool()
{
    const uint32_t count = readCount();
    m_pool->m_doubleCount = count;
    m_pool->m_doubles.assign(std::max(count, 1u), 0.0);
    m_sectionStart = m_pos;
    for (uint32_t i = 1; i < count; ++i) {
        if (m_end - m_pos < 8)
            corrupt();
        const uint8_t* const entry = m_pos;
        uint64_t bits = 0;
        for (int b = 7; b >= 0; --b)
            bits = bits << 8 | m_pos[b];
        m_pos += 8;
        m_pool->m_doubles[i] = std::bit_cast<double>(bits);
        if (PrintWriter* out = verbose()) {
            printPoolEntry(entry, "cpool_double", i, "double");
            printNumber(m_pool->m_doubles[i]);
            out->writeCString("\n");
        }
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
    m_sectionStart = m_pos;
    for (uint32_t i = 1; i < count; ++i) {
        const uint8_t* const entry = m_pos;
        pool.m_stringCache[i] = uintptr_t(m_pos);
        const uint32_t length = readU30();
        // The string's bytes must be followed by at least one more byte of the block.
        if (length >= size_t(m_end - m_pos)) {
            pool.m_stringStart = pool.m_stringEnd = nullptr;
            std::memset(pool.m_stringCache, 0, std::max(count, 1u) * sizeof(uintptr_t));
            corrupt();
        }
        if (PrintWriter* out = verbose()) {
            printPoolEntry(entry, "cpool_string", i, "utf8");
            out->writeBytes(reinterpret_cast<const char*>(m_pos), length);
            out->writeCString("\n");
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
    m_sectionStart = m_pos;
    for (uint32_t i = 1; i < count; ++i) {
        const uint8_t* const entry = m_pos;
        const uint8_t abcKind = readU8();
        NamespaceKind kind;
        if (!namespaceKindOf(abcKind, kind))
            wrongType(i);
        const uint32_t uriIndex = readU30();
        if (uriIndex != 0 && uriIndex >= pool.m_stringCount)
            indexOutOfRange(uriIndex, pool.m_stringCount);
        pool.m_namespaces[i] = makeNamespaceEntry(abcKind, kind, uriIndex);
        if (PrintWriter* out = verbose()) {
            printPoolEntry(entry, "cpool_ns", i, constantKindName(abcKind));
            out->writeString(pool.getNamespace(i)->getURI());
            out->writeCString("\n");
        }
    }
}

void AbcReader::readNamespaceSetPool()
{
    const uint32_t count = readCount();
    PoolObject& pool = *m_pool;
    pool.m_namespaceSetCount = count;
    pool.m_namespaceSetOffsets.assign(std::max(count, 1u), 0);
    m_sectionStart = m_pos;
    for (uint32_t i = 1; i < count; ++i) {
        checkPosition();
        const uint8_t* const entry = m_pos;
        pool.m_namespaceSetOffsets[i] = offsetOf(m_pos);
        const uint32_t members = readCount();
        for (uint32_t j = 0; j < members; ++j) {
            if (readNamespaceIndex() == 0)
                m_thrower.throwVerifyError(errors::kIllegalNamespaceValue);
        }
        if (PrintWriter* out = verbose()) {
            printPoolEntry(entry, "cpool_ns_set", i, "namespaceset");
            Multiname::formatNamespaceSet(*out, pool.getNamespaceSet(i));
            out->writeCString("\n");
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
    if (m_vm->debugger())
        pool.m_debuggerInfos = allocWords<DebuggerMethodInfo*>(m_core.gc, std::max(count, 1u));
    if (m_core.keepMethodNames)
        pool.m_methodNames.assign(count, 0);
    printSectionCount("method_count=", count);
    m_sectionStart = m_pos;
    for (uint32_t id = 0; id < count; ++id)
        readMethodInfo(id);
}

void AbcReader::readMethodInfo(uint32_t id)
{
    const uint8_t* const position = m_pos;
    const uint32_t paramCount = readU30();
    const uint32_t returnType = readMultinameIndex();
    const uint8_t* const paramTypes = m_pos;
    for (uint32_t i = 0; i < paramCount; ++i)
        readMultinameIndex();
    const uint32_t nameIndex = readU30();
    const uint8_t flags = readU8();
    if (verbose())
        printMethodInfo(id, position, returnType, paramCount, paramTypes, nameIndex, flags);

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

void AbcReader::printMethodInfo(uint32_t id, const uint8_t* record, uint32_t returnType, uint32_t paramCount,
                                const uint8_t* paramTypes, uint32_t nameIndex, uint8_t flags)
{
    PrintWriter& out = *verbose();
    printLineStart(m_sectionStart, record);
    out.writeCString("method[");
    out.writeUInt(id);
    out.writeCString("]\n        returnType=");
    printName(returnType);
    out.writeCString("\n        param_count=");
    out.writeUInt(paramCount);
    out.writeCString("\n");
    const uint8_t* p = paramTypes;
    for (uint32_t j = 0; j < paramCount; ++j) {
        uint32_t type = 0;
        decodeVarU32(p, m_end, type);
        out.writeCString("            paramType[");
        out.writeUInt(j);
        out.writeCString("]=");
        printName(type);
        out.writeCString("\n");
    }
    out.writeCString("        name_index=");
    out.writeUInt(nameIndex);
    if (nameIndex != 0 && nameIndex < m_pool->m_stringCount) {
        out.writeCString(" \"");
        out.writeString(m_pool->getStringAt(nameIndex));
        out.writeCString("\"");
    }
    out.writeCString("\n        flags=");
    out.writeUInt(flags);
    out.writeCString("\n");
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
    // Names are interned: any other local name cannot find Number, and most return
    // types are not Number.
    if (name.isParameterised() || name.isRuntime() || name.isAttribute() || name.name != number->name())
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
    printSectionCount("metadata_count=", count);
    PrintWriter* out = verbose();
    for (uint32_t i = 0; i < count; ++i) {
        pool.m_metadataPositions[i] = offsetOf(m_pos);
        const uint32_t nameIndex = readU30();
        if (nameIndex == 0 || nameIndex >= pool.m_stringCount)
            indexOutOfRange(nameIndex, pool.m_stringCount);
        m_metadataNames[i] = pool.getStringAt(nameIndex);
        if (out) {
            out->writeCString("    ");
            out->writeString(m_metadataNames[i]);
        }
        const uint32_t items = readU30();
        for (uint32_t j = 0; j < items; ++j) {
            const uint32_t key = readU30();
            const uint32_t value = readU30();
            if (out) {
                out->writeCString(j == 0 ? "(" : " ");
                out->writeUInt(key);
                out->writeCString(",");
                out->writeUInt(value);
            }
        }
        if (out)
            out->writeCString(items ? ")\n" : "\n");
    }
}

// --- Instances ---------------------------------------------------------------------

namespace {

namespace instance_flag {
inline constexpr uint8_t kSealed = 0x01;
inline constexpr uint8_t kFinal = 0x02;
inline constexpr uint8_t kInterface = 0x04;
inline constexpr uint8_t kProtectedNamespace = 0x08;
} // namespace instance_flag

// The most interfaces an instance record may list.
constexpr uint32_t kMaxInterfaces = 0x0FFFFFFF;

// A plain script object and a plain class object, the sizes of types without a native
// layout of their own.
constexpr uint16_t kPlainObjectSize = uint16_t(sizeof(ScriptObject));
constexpr uint16_t kPlainClassSize = uint16_t(sizeof(ClassClosure));

// The fixed part of an instance of a class without a native row: that of the nearest
// base that lays out more than a plain object.
uint16_t inheritedInstanceSize(const Traits* base)
{
    for (; base; base = base->base()) {
        if (base->m_sizeofInstance > kPlainObjectSize)
            return base->m_sizeofInstance;
    }
    return kPlainObjectSize;
}

std::string qualifiedText(const Namespace* ns, const String* name)
{
    StringBuffer text;
    Multiname::formatQualified(text, ns, name, false);
    return std::string(text.view());
}

} // namespace

void AbcReader::readInstances()
{
    const uint32_t count = readCount();
    m_classCount = count;
    m_pool->m_classCount = count;
    m_instances = allocWords<Traits*>(m_core.gc, std::max(count, 1u));
    printSectionCount("class_count=", count);
    m_sectionStart = m_pos;
    for (uint32_t i = 0; i < count; ++i)
        readInstance(i);
}

void AbcReader::readInstance(uint32_t index)
{
    const uint8_t* const record = m_pos;
    MultinameRecord name;
    const uint32_t nameIndex = readQNameIndex(name);
    Namespace* ns = firstNamespaceOf(name);

    const uint32_t baseIndex = readMultinameIndex();
    Traits* base = m_pool->traitsForTypeIndex(baseIndex, &m_thrower, false);
    if (base) {
        const bool forbidden = base->isFinal() || base == m_builtins->type(BuiltinType::Class) ||
                               (base == m_builtins->type(BuiltinType::Function) && !m_pool->isNative());
        if (forbidden) {
            if (PrintWriter* out = verbose()) {
                printName(nameIndex);
                out->writeCString(" can't extend final class ");
                printName(baseIndex);
                out->writeCString("\n");
            }
            const std::string className = nameText(nameIndex);
            m_thrower.verifyError(errors::kCannotExtendFinalClass, {className});
        }
        if (base->isInterface()) {
            const std::string className = nameText(nameIndex);
            const std::string baseName = nameText(baseIndex);
            m_thrower.verifyError(errors::kCannotExtend, {className, baseName});
        }
    }

    const uint8_t flags = readU8();
    Namespace* protectedNs = nullptr;
    if (flags & instance_flag::kProtectedNamespace)
        protectedNs = m_pool->getNamespace(readNamespaceIndex());

    const uint8_t* const interfaces = m_pos;
    const uint32_t interfaceCount = readU30();
    if (interfaceCount > kMaxInterfaces)
        corrupt();
    for (uint32_t j = 0; j < interfaceCount; ++j) {
        const uint32_t interfaceIndex = readMultinameIndex();
        Traits* iface = m_pool->traitsForTypeIndex(interfaceIndex, &m_thrower, false);
        if (!iface || !iface->isInterface()) {
            const std::string className = nameText(nameIndex);
            const std::string interfaceName = nameText(interfaceIndex);
            m_thrower.verifyError(errors::kCannotImplement, {className, interfaceName});
        }
    }
    const uint32_t initIndex = readU30();
    MethodInfo* init = methodAt(initIndex);

    if (PrintWriter* out = verbose()) {
        printLineStart(m_sectionStart, record);
        out->writeCString("instance[");
        out->writeUInt(index);
        out->writeCString("] ");
        printName(nameIndex);
        if (base) {
            out->writeCString(" extends ");
            printName(baseIndex);
        }
        out->writeCString(" interface_count=");
        out->writeUInt(interfaceCount);
        out->writeCString(" iinit_index=");
        out->writeUInt(initIndex);
        out->writeCString("\n");
        printInterfaces(interfaces);
    }

    // A native class lays out its instances itself.
    TypeShape shape;
    const NativeClassEntry* row = m_binding ? m_binding->nativeClassAt(index) : nullptr;
    if (row && row->instanceSize != 0) {
        shape.sizeofInstance = row->instanceSize;
        shape.offsetOfSlots = row->instanceSlotsOffset;
    } else {
        shape.sizeofInstance = shape.offsetOfSlots = inheritedInstanceSize(base);
    }
    shape.base = base;
    shape.ns = ns;
    shape.name = name.name;
    shape.position = record;
    shape.kind = (flags & instance_flag::kInterface) ? TraitsKind::Interface : TraitsKind::Instance;
    shape.protectedNamespace = protectedNs;
    shape.isFinal = (flags & instance_flag::kFinal) != 0;
    Traits* type = readTraits(shape);

    if (!base && !m_builtins->type(BuiltinType::Object))
        m_builtins->setObjectType(type);
    if (!(flags & instance_flag::kSealed))
        type->m_flags |= kTraitsDynamic;
    bindInitialiser(*init, *type);
    m_instances[index] = type;
    m_core.types->addNamedType(*m_pool, name.name, ns, type);
}

// The interface lines of an instance's verbose output, from its interface list.
void AbcReader::printInterfaces(const uint8_t* list)
{
    PrintWriter& out = *verbose();
    const uint8_t* p = list;
    uint32_t count = 0;
    decodeVarU32(p, m_end, count);
    for (uint32_t j = 0; j < count; ++j) {
        uint32_t interfaceIndex = 0;
        decodeVarU32(p, m_end, interfaceIndex);
        out.writeCString("        interface[");
        out.writeUInt(j);
        out.writeCString("]=");
        printName(interfaceIndex);
        out.writeCString("\n");
    }
}

void AbcReader::bindBuiltinInstanceTypes()
{
    m_builtins->bindInstanceTypes(*m_vm, *m_pool, m_thrower);
    // Scripts name the void type as a return type: the domain knows it by name.
    Traits* voidType = m_builtins->type(BuiltinType::Void);
    Namespace* ns = bindingNamespace(*m_pool, m_core.namespaces->publicNamespace(0));
    m_core.types->addDomainType(*m_pool, voidType->name(), ns, voidType);
}

void AbcReader::bindInitialiser(MethodInfo& init, Traits& type)
{
    if (init.declarer() != 0) {
        const std::string method = methodText(init);
        const std::string bound = typeText(init.declaringTraits());
        m_thrower.verifyError(errors::kAlreadyBound, {method, bound});
    }
    init.bindToTraits(&type);
    type.m_init = &init;
}

// --- Classes -----------------------------------------------------------------------

void AbcReader::readClasses()
{
    m_sectionStart = m_pos;
    for (uint32_t i = 0; i < m_classCount; ++i)
        readClass(i);
}

void AbcReader::readClass(uint32_t index)
{
    const uint8_t* const record = m_pos;
    const uint32_t initIndex = readU30();
    MethodInfo* init = methodAt(initIndex);
    Traits* instance = m_instances[index];
    StringTable& strings = *m_core.strings;
    String* name = strings.internString(strings.concatStrings(instance->name(), strings.internConstantString("$")));

    if (PrintWriter* out = verbose()) {
        printLineStart(m_sectionStart, record);
        out->writeCString("class[");
        out->writeUInt(index);
        out->writeCString("] ");
        const Namespace* ns = instance->ns();
        if (!ns)
            out->writeCString("null");
        else if (!ns->getURI())
            out->writeCString("(null)");
        else
            out->writeString(ns->getURI());
        out->writeCString("::");
        out->writeString(name);
        out->writeCString(" cinit_index=");
        out->writeUInt(initIndex);
        out->writeCString("\n");
    }

    TypeShape shape;
    const NativeClassEntry* row = m_binding ? m_binding->nativeClassAt(index) : nullptr;
    const bool nativeClassObject = row && row->classSize != 0;
    shape.sizeofInstance = nativeClassObject ? row->classSize : kPlainClassSize;
    shape.offsetOfSlots = nativeClassObject ? row->classSlotsOffset : kPlainClassSize;
    shape.base = m_builtins->type(BuiltinType::Class);
    shape.ns = instance->ns();
    shape.name = name;
    shape.position = record;
    shape.kind = TraitsKind::Class;
    shape.protectedNamespace = instance->protectedNamespace();
    shape.isFinal = true;
    Traits* type = readTraits(shape);
    if (nativeClassObject && row->traitsFlag)
        type->m_flags |= kTraitsNativeRowFlag;
    // A row without a native class object still names the factory that makes it.
    if (row)
        type->m_nativeClassFactory = reinterpret_cast<const void*>(row->factory);

    bindInitialiser(*init, *type);
    init->setFlags(method_flag::kInitialiser);
    type->m_itraits = instance;
    type->m_flags |= kTraitsDynamic;
    m_pool->setClassTraits(index, type);
}

// --- Scripts -----------------------------------------------------------------------

void AbcReader::readScripts()
{
    const uint32_t count = readCount();
    m_pool->m_scriptCount = count;
    m_pool->m_scriptTraits = allocWords<Traits*>(m_core.gc, std::max(count, 1u));
    printSectionCount("script_count=", count);
    m_sectionStart = m_pos;
    for (uint32_t k = 0; k < count; ++k)
        readScript(k);
}

void AbcReader::readScript(uint32_t index)
{
    const uint8_t* const record = m_pos;
    const uint32_t initIndex = readU30();
    MethodInfo* init = methodAt(initIndex);
    if (init->declarer() != 0) {
        const std::string method = methodText(*init);
        const std::string bound = typeText(init->declaringTraits());
        m_thrower.verifyError(errors::kAlreadyBound, {method, bound});
    }
    if (PrintWriter* out = verbose()) {
        printLineStart(m_sectionStart, record);
        out->writeCString("script[");
        out->writeUInt(index);
        out->writeCString("] init_index=");
        out->writeUInt(initIndex);
        out->writeCString("\n");
    }

    TypeShape shape;
    shape.sizeofInstance = kPlainObjectSize;
    shape.offsetOfSlots = kPlainObjectSize;
    shape.base = m_builtins->type(BuiltinType::Object);
    shape.ns = publicNamespaceFor(*m_pool);
    shape.name = m_core.strings->internConstantString("global");
    shape.scriptInit = init;
    shape.position = record;
    shape.kind = TraitsKind::Script;
    shape.isFinal = true;
    Traits* type = readTraits(shape);

    type->m_flags |= kTraitsDynamic;
    bindInitialiser(*init, *type);
    init->setFlags(method_flag::kInitialiser);
    m_pool->m_scriptTraits[index] = type;
    // Compiled code finds the script's type here; a later read of the same module
    // writes the types of that read.
    if (const AotModuleEntry* module = m_pool->module(); module && module->info.scriptTraits)
        module->info.scriptTraits[index] = type;
}

// --- Method bodies -----------------------------------------------------------------

void AbcReader::readMethodBodies()
{
    checkPosition();
    const uint32_t count = readU30();
    printSectionCount("bodies_count=", count);
    m_sectionStart = m_pos;
    for (uint32_t i = 0; i < count; ++i)
        readMethodBody();
}

void AbcReader::readMethodBody()
{
    const uint8_t* const record = m_pos;
    const uint32_t methodIndex = readU30();
    MethodInfo* method = methodAt(methodIndex);
    const uint8_t* const bodyPosition = m_pos;
    const uint32_t maxStack = readU30();
    const uint32_t localCount = readU30();
    const uint32_t initScopeDepth = readU30();
    const uint32_t maxScopeDepth = readU30();
    const uint32_t codeLength = readU30();
    const bool needsActivation = method->hasFlag(method_flag::kNeedActivation);
    if (codeLength < 1 && !needsActivation) {
        const std::string length = std::to_string(codeLength);
        m_thrower.verifyError(errors::kInvalidCodeLength, {length});
    }
    // The code must be followed by at least the exception count.
    if (codeLength >= size_t(m_end - m_pos))
        corrupt();
    m_pos += codeLength;
    const uint32_t exceptionCount = readU30();

    if (PrintWriter* out = verbose()) {
        printLineStart(m_sectionStart, record);
        out->writeCString("method[");
        out->writeUInt(methodIndex);
        out->writeCString("] max_stack=");
        out->writeUInt(maxStack);
        out->writeCString(" local_count=");
        out->writeUInt(localCount);
        out->writeCString(" init_scope_depth=");
        out->writeUInt(initScopeDepth);
        out->writeCString(" max_scope_depth=");
        out->writeUInt(maxScopeDepth);
        out->writeCString(" code_length=");
        out->writeUInt(codeLength);
        out->writeCString(" exception_count=");
        out->writeUInt(exceptionCount);
        out->writeCString("\n");
    }
    readExceptions(*method, exceptionCount);

    if (method->hasEntry()) {
        // A native or compiled method keeps a body only to describe its activation.
        if (!needsActivation) {
            const std::string name = methodText(*method);
            m_thrower.verifyError(errors::kIllegalNativeMethodBody, {name});
        }
        Traits* activation = readActivation(*method);
        method->setActivation(uintptr_t(activation));
        if (const AotModuleEntry* module = m_pool->module(); module && module->info.activationTraits)
            module->info.activationTraits[methodIndex] = activation;
        return;
    }

    const Traits* declarer = method->declaringTraits();
    if (declarer && declarer->isInterface()) {
        const std::string name = methodText(*method);
        m_thrower.verifyError(errors::kIllegalInterfaceMethodBody, {name});
    }
    if (m_pool->debuggerInfoCount() != 0) {
        auto* info = new (m_core.gc, DebuggerMethodInfo::kAllocFlags) DebuggerMethodInfo(
            m_core.gc, int32_t(localCount), int32_t(codeLength), int32_t(maxScopeDepth) - int32_t(initScopeDepth));
        m_pool->setDebuggerInfo(methodIndex, info);
    }
    if (method->bodyPosition()) {
        const std::string name = methodText(*method);
        m_thrower.verifyError(errors::kDuplicateMethodBody, {name});
    }
    method->setBodyPosition(bodyPosition, m_end);

    const uint8_t* const traits = m_pos;
    if (!needsActivation && readU30() == 0)
        return;
    m_pos = traits;
    method->setActivation(uintptr_t(readActivation(*method)));
}

void AbcReader::readExceptions(MethodInfo& method, uint32_t count)
{
    if (count != 0)
        method.setFlags(method_flag::kHasExceptions);
    PrintWriter* out = verbose();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t from = readU30();
        const uint32_t to = readU30();
        const uint32_t target = readU30();
        const uint32_t type = readMultinameIndex();
        const uint32_t name = readU30();
        if (name != 0 && name >= m_pool->multinameCount())
            indexOutOfRange(name, m_pool->multinameCount());
        if (!out)
            continue;
        out->writeCString("            exception[");
        out->writeUInt(i);
        out->writeCString("] from=");
        out->writeUInt(from);
        out->writeCString(" to=");
        out->writeUInt(to);
        out->writeCString(" target=");
        out->writeUInt(target);
        out->writeCString(" type=");
        printName(type);
        out->writeCString(" name=");
        if (name != 0)
            printName(name);
        else
            out->writeCString("(none)");
        out->writeCString("\n");
    }
}

Traits* AbcReader::readActivation(MethodInfo& method)
{
    TypeShape shape;
    shape.sizeofInstance = kPlainObjectSize;
    shape.offsetOfSlots = kPlainObjectSize;
    if (m_core.keepMethodNames) {
        shape.ns = publicNamespaceFor(*m_pool);
        if (String* name = m_pool->methodNameAt(uint32_t(method.methodId())))
            shape.name = m_core.strings->internString(name);
    }
    shape.position = m_pos;
    shape.kind = TraitsKind::Activation;
    shape.isFinal = true;
    return readTraits(shape);
}

// --- Trait records -----------------------------------------------------------------

namespace {

// Kinds of trait records.
namespace trait_kind {
inline constexpr uint8_t kSlot = 0;
inline constexpr uint8_t kMethod = 1;
inline constexpr uint8_t kGetter = 2;
inline constexpr uint8_t kSetter = 3;
inline constexpr uint8_t kClass = 4;
inline constexpr uint8_t kConst = 6;
} // namespace trait_kind

namespace trait_attribute {
inline constexpr uint8_t kFinal = 0x10;
inline constexpr uint8_t kOverride = 0x20;
inline constexpr uint8_t kMetadata = 0x40;
} // namespace trait_attribute

const char* traitKindName(uint8_t kind)
{
    static const char* const kNames[] = {"slot", "method", "getter", "setter", "class", "", "const"};
    return kind < 7 ? kNames[kind] : "";
}

} // namespace

Traits* AbcReader::readTraits(const TypeShape& shape)
{
    const uint32_t count = readCount();
    if (shape.kind == TraitsKind::Interface && shape.base) {
        const std::string name = qualifiedText(shape.ns, shape.name);
        const std::string baseName = typeText(shape.base);
        m_thrower.verifyError(errors::kCannotExtend, {name, baseName});
    }
    Traits* type = newTraits(m_vm, m_pool, shape.base, shape.sizeofInstance, shape.offsetOfSlots,
                                     shape.position, shape.kind);
    type->m_ns = shape.ns;
    type->m_name = shape.name;
    type->m_protectedNamespace = shape.protectedNamespace;
    if (PrintWriter* out = verbose()) {
        out->writeCString("        trait_count=");
        out->writeUInt(count);
        out->writeCString("\n");
    }
    for (uint32_t i = 0; i < count; ++i)
        readTrait(*type, shape);
    if (shape.isFinal)
        type->m_flags |= kTraitsFinal;
    // Without a toplevel (a start-up block) a binding error leaves the name unbound and
    // resolving the type with one raises it, so building now would find nothing to
    // report: the bindings are built when first asked for. Only a read that traces
    // types or reports overrides on the console builds them here, where its lines go.
    if (m_toplevel || (m_pool->verboseFlags() & kVerboseTraits) || m_vm->config().verifyOnly)
        getTraitsBindings(*type, m_toplevel, false);
    return type;
}

void AbcReader::readTrait(Traits& type, const TypeShape& shape)
{
    // The name's form is checked here; its String is made when the bindings or the
    // domain need it.
    MultinameRecord name;
    const uint32_t nameIndex = readQNameIndex(name, PoolObject::NameString::IndexOnly);
    const uint8_t kindByte = readU8();
    const uint8_t kind = kindByte & 0x0F;
    const uint8_t attributes = kindByte & 0xF0;
    PrintWriter* out = verbose();
    auto printKindAndName = [&] {
        out->writeCString("            ");
        out->writeCString(traitKindName(kind));
        out->writeCString(" name=");
        printName(nameIndex);
    };

    uint32_t methodIndex = 0;
    uint32_t classIndex = 0;
    switch (kind) {
    case trait_kind::kSlot:
    case trait_kind::kConst: {
        const uint32_t slotId = readU30();
        const uint32_t typeIndex = readMultinameIndex();
        const uint32_t valueIndex = readU30();
        if (valueIndex != 0)
            readU8();
        if (out) {
            printKindAndName();
            out->writeCString(" slot_id=");
            out->writeUInt(slotId);
            out->writeCString(" value_index=");
            out->writeUInt(valueIndex);
            out->writeCString(" type=");
            printName(typeIndex);
            out->writeCString("\n");
        }
        break;
    }
    case trait_kind::kMethod:
    case trait_kind::kGetter:
    case trait_kind::kSetter: {
        const uint32_t dispatchId = readU30();
        methodIndex = readU30();
        if (out) {
            printKindAndName();
            out->writeCString(" disp_id=");
            out->writeUInt(dispatchId);
            out->writeCString(" (ignored) method_index=");
            out->writeUInt(methodIndex);
            out->writeCString(" attr=");
            out->writeCString((attributes & trait_attribute::kFinal) ? "final" : "virtual");
            if (attributes & trait_attribute::kOverride)
                out->writeCString("|override");
            out->writeCString("\n");
        }
        break;
    }
    case trait_kind::kClass: {
        const uint32_t slotId = readU30();
        classIndex = readU30();
        if (out) {
            printKindAndName();
            out->writeCString(" slot_id=");
            out->writeUInt(slotId);
            out->writeCString(" type=");
            const Traits* classType = classIndex < m_classCount ? m_pool->classTraitsAt(classIndex) : nullptr;
            out->writeCString(typeText(classType).c_str());
            out->writeCString("\n");
        }
        break;
    }
    default: {
        const std::string kindText = std::to_string(kind);
        m_thrower.verifyError(errors::kUnsupportedTraitsKind, {kindText});
    }
    }

    const uint8_t* const metadata = m_pos;
    const bool needsDxns = (attributes & trait_attribute::kMetadata) && readTraitMetadata();

    if (kind == trait_kind::kMethod || kind == trait_kind::kGetter || kind == trait_kind::kSetter) {
        MethodInfo* method = methodAt(methodIndex);
        bindTraitMethod(type, *method, kind, attributes, nameIndex, shape.isFinal, needsDxns);
    }
    Traits* classType = kind == trait_kind::kClass ? classTraitFor(classIndex) : nullptr;
    if (shape.scriptInit)
        registerScriptName(nameIndex, *shape.scriptInit, classType);
    if (classType && (attributes & trait_attribute::kMetadata)) {
        Traits* holder = shape.scriptInit ? classType->itraits() : classType;
        holder->m_classMetadataPos = metadata;
    }
}

// Reads a trait's metadata list; answers whether an entry asks for the default XML
// namespace.
bool AbcReader::readTraitMetadata()
{
    const uint32_t count = readU30();
    String* needsDxns = m_core.strings->internConstantString("NeedsDxns");
    PrintWriter* out = verbose();
    bool found = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t index = readU30();
        if (index >= m_pool->metadataCount())
            corrupt();
        String* name = m_metadataNames[index];
        found = found || name == needsDxns;
        if (out) {
            out->writeCString("            [");
            if (name)
                out->writeString(name);
            else
                out->writeCString("(null)");
            out->writeCString("]\n");
        }
    }
    return found;
}

void AbcReader::bindTraitMethod(Traits& type, MethodInfo& method, uint8_t kind, uint8_t attributes,
                                uint32_t nameIndex, bool typeIsFinal, bool needsDxns)
{
    const uint32_t id = uint32_t(method.methodId());
    // A negative reference names the trait's multiname; the method is printed by it.
    if (m_core.keepMethodNames)
        m_pool->m_methodNames[id] = -int32_t(nameIndex);
    if (!method.bindToTraits(&type))
        corrupt();
    if (kind == trait_kind::kGetter)
        method.setFlags(method_flag::kGetter);
    if (kind == trait_kind::kSetter)
        method.setFlags(method_flag::kSetter);
    if ((attributes & trait_attribute::kFinal) || typeIsFinal)
        method.setFlags(method_flag::kFinal);
    if (attributes & trait_attribute::kOverride)
        method.setFlags(method_flag::kOverride);
    if (needsDxns)
        method.setFlags(method_flag::kNeedsDxns);
}

Traits* AbcReader::classTraitFor(uint32_t classIndex)
{
    if (classIndex >= m_classCount) {
        const std::string indexText = std::to_string(classIndex);
        const std::string countText = std::to_string(m_classCount);
        m_thrower.verifyError(errors::kClassInfoExceedsCount, {indexText, countText});
    }
    Traits* classType = m_pool->classTraitsAt(classIndex);
    if (!classType) {
        const std::string indexText = std::to_string(classIndex);
        m_thrower.verifyError(errors::kClassInfoBeforeDefinition, {indexText});
    }
    return classType;
}

// A script's top-level name is registered with the domain under the core's version of
// its first namespace for every API version its namespaces belong to; a class it
// defines also becomes a named type of the domain.
void AbcReader::registerScriptName(uint32_t nameIndex, MethodInfo& scriptInit, Traits* classType)
{
    TraitName name;
    readTraitName(*m_pool, nameIndex, &m_thrower, name);
    m_core.types->addNamedScript(*m_pool, name.name, name.ns, &scriptInit);
    if (classType)
        m_core.types->addDomainType(*m_pool, name.name, name.ns, classType->itraits());
}

} // namespace ovrik
