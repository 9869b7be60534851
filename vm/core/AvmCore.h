// The virtual machine instance.
//
// One core runs the ActionScript of one player. It owns the intern tables of strings
// and namespaces, the constants every part of the machine compares with by identity,
// the console, the configuration, the lookup caches, and the state of the code running
// on it: the method-frame chain, the call stack, the innermost try frame and the
// exception in flight. Its optional tools (debugger, profiler, sampler) are made by
// virtual factories that the player's core overrides.
//
// A core is a root of its collector: whatever its fields point at stays alive. The
// root covers the base core; a subclass that keeps collected pointers of its own widens
// it with `GCRoot::set(this, sizeof(Subclass))` in its constructor. The core also
// registers as the collector's pre-sweep hook for its lifetime.
#pragma once

#include "vm/core/ApiVersion.h"
#include "vm/core/Atom.h"
#include "vm/core/NamespaceTable.h"
#include "vm/core/PrintWriter.h"
#include "vm/core/QCache.h"
#include "vm/core/RegExpCache.h"
#include "vm/core/StringTable.h"
#include "vm/core/VerboseFlags.h"

#include "memory/GC.h"
#include "memory/GCRoot.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ovrik {

class AbcEnv;
class CallStackEntry;
class ClassClosure;
class CodeContext;
class CompatibilityFlags;
class E4XOperators;
class Debugger;
class Domain;
class DomainManager;
class ExceptionRecord;
class ExecMgr;
class MethodEnvQueries;
class MethodFrame;
class MethodInfo;
class Multiname;
class Namespace;
class PoolObject;
class Profiler;
class Sampler;
class ScriptObject;
class StackTrace;
class String;
class Toplevel;
class Traits;
class TryFrame;
class VTable;
struct BuiltinTypeTable;

// The interrupt request, written by the watchdog thread and read by the running code.
enum class InterruptReason : int32_t {
    None = 0,
    ScriptTimeout = 1,
    Terminate = 2,
};

struct AvmCoreConfig {
    uint32_t verbose = 0;
    // Switches of the verifier's whole-pool mode; never set in this system.
    bool verifyAll = false;
    bool verifyOnly = false;
    bool keepMethodNames = true;
    // Whether the names of the internal Vector specialisations are replaced by their
    // "Vector.<T>" forms.
    bool substituteVectorNames = true;
    int32_t runMode = 0;
};

// The Strings the core interns at construction and keeps for its whole life; the
// machine compares names with them by identity.
struct CoreStrings {
    String* empty = nullptr;
    String* null = nullptr;
    String* undefined = nullptr;
    String* void_ = nullptr;
    String* global = nullptr;
    String* needsDxns = nullptr;
    String* asterisk = nullptr;
    String* anonymous = nullptr;
    String* emptyCtor = nullptr;
    String* callee = nullptr;
    String* constructor = nullptr;
    String* classSuffix = nullptr;
    String* version = nullptr;
    String* zero = nullptr;
    String* vectorNumber = nullptr;
    String* vectorInt = nullptr;
    String* vectorUint = nullptr;
    String* vectorAny = nullptr;
    String* index = nullptr;
    String* input = nullptr;
    String* bigEndian = nullptr;
    String* littleEndian = nullptr;
    String* parent = nullptr;
    String* attribute = nullptr;
    String* comment = nullptr;
    String* processingInstruction = nullptr;
    String* element = nullptr;
    String* text = nullptr;
    String* xml = nullptr;
    // The namespace name the prefix "xml" is always bound to.
    String* xmlNamespaceUri = nullptr;
    String* uri = nullptr;
    String* prefix = nullptr;
    String* localName = nullptr;
    String* length = nullptr;
    // The XML notification names.
    String* attributeAdded = nullptr;
    String* attributeRemoved = nullptr;
    String* attributeChanged = nullptr;
    String* nodeAdded = nullptr;
    String* nodeRemoved = nullptr;
    String* nodeChanged = nullptr;
    String* namespaceAdded = nullptr;
    String* namespaceRemoved = nullptr;
    String* namespaceSet = nullptr;
    String* nameSet = nullptr;
    String* textSet = nullptr;
};

// Capacities of the lookup caches of bindings, metadata and method signatures.
struct CacheSizes {
    uint16_t bindings = 32;
    uint16_t metadata = 1;
    uint16_t methods = 32;
};

class AvmCore : public Gelmo::GCRoot {
public:
    explicit AvmCore(Gelmo::GC* gc);
    ~AvmCore() override;

    AvmCore(const AvmCore&) = delete;
    AvmCore& operator=(const AvmCore&) = delete;

    // --- Virtual operations, in this order ---

    // The optional tools; the base core makes none.
    virtual Debugger* createDebugger(int32_t traceLevel);
    virtual Profiler* createProfiler();
    virtual std::unique_ptr<Sampler> createSampler();
    // Runs before the collector frees memory; it may mark what only it knows is needed.
    // The base core lets its sampler keep the types of its samples.
    virtual void presweep();
    // Called by the outermost try frame when the core has none: the place to fix the
    // native stack limit. The base core leaves it alone.
    virtual void initStackLimit();
    // A global environment for the built-in scripts of `abcEnv`.
    virtual Toplevel* createToplevel(AbcEnv* abcEnv);
    virtual CompatibilityFlags* newCompatibilityFlags(int32_t level);
    // The API-version mask of code that names no version of its own.
    virtual uint32_t defaultApiVersion();
    // Handles the interrupt request found by the running code.
    virtual void handleInterrupt(Toplevel* toplevel, InterruptReason reason);
    // The native stack has reached its limit.
    virtual void handleStackOverflow(Toplevel* toplevel);
    // "Error #" and the number, with ": " and the text when a debugger exists.
    virtual String* getErrorMessage(int32_t errorId);
    // The index of the message language.
    virtual int32_t languageIndex();

    // --- Configuration and output ---

    Gelmo::GC* gc() const { return GCRoot::gc(); }
    AvmCoreConfig& config() { return m_config; }
    const AvmCoreConfig& config() const { return m_config; }
    bool isVerbose(VerboseFlag flag) const { return (m_config.verbose & flag) != 0; }

    const CacheSizes& cacheSizes() const { return m_cacheSizes; }
    // Changes the capacities of the bindings and metadata caches.
    void setCacheSizes(const CacheSizes& sizes);

    // The console; its stream is the embedder's.
    PrintWriter& console() { return m_console; }

    // --- Strings ---

    StringTable& strings() { return *m_strings; }
    const CoreStrings& constants() const { return m_constants; }
    // The interned one-unit String of an ASCII unit.
    String* oneCharString(char16_t unit) const { return m_strings->oneCharString(unit); }

    // New Strings; a length of -1 reads up to the first zero byte or unit.
    String* newStringLatin1(const char* text, int32_t length = -1) { return m_strings->newStringLatin1(text, length); }
    String* newStringUTF8(const char* text, int32_t length = -1, Utf8Decoding decoding = Utf8Decoding::Lenient)
    {
        return m_strings->newStringUTF8(text, length, decoding);
    }
    // The empty String for a null text.
    String* newStringUTF8OrEmpty(const char* text)
    {
        String* s = text ? newStringUTF8(text) : nullptr;
        return s ? s : m_constants.empty;
    }
    String* newStringUTF16(const char16_t* units, int32_t length = -1) { return m_strings->newStringUTF16(units, length); }
    String* newStringUTF16WithOrder(bool littleEndian, const char16_t* units, int32_t count)
    {
        return m_strings->newStringUTF16WithOrder(littleEndian, units, count);
    }
    String* newStaticStringLatin1(const char* text) { return m_strings->newStaticStringLatin1(text); }
    String* intToString(int32_t value) { return m_strings->intToString(value); }
    String* uintToString(uint32_t value) { return m_strings->uintToString(value); }
    String* doubleToString(double value) { return m_strings->doubleToString(value); }
    String* concatStrings(String* left, String* right) { return m_strings->concatStrings(left, right); }

    // Interned Strings: equal texts give the same object.
    String* internString(String* s) { return m_strings->internString(s); }
    String* internConstantString(const char* text) { return m_strings->internConstantString(text); }
    String* internStringLatin1(const char* text, int32_t length = -1)
    {
        return m_strings->internStringLatin1(text, length);
    }
    String* internStringUTF8(const char* text, int32_t length = -1, Utf8Decoding decoding = Utf8Decoding::Lenient)
    {
        return m_strings->internStringUTF8(text, length, decoding);
    }
    String* internStringUTF16(const char16_t* units, int32_t length = -1)
    {
        return m_strings->internStringUTF16(units, length);
    }
    String* internUint32(uint32_t value) { return m_strings->internUint32(value); }
    String* internInt(int32_t value) { return m_strings->internInt(value); }
    String* internDouble(double value) { return m_strings->internDouble(value); }
    String* internSubstring(String* s, int32_t start, int32_t end) { return m_strings->internSubstring(s, start, end); }
    // The interned String of an atom that is not an object or a namespace.
    String* internAtom(Atom atom) { return m_strings->internAtom(atom); }
    // The interned String with these units, or null; nothing is created.
    String* findString(const UnitText& units) const { return m_strings->findString(units); }
    String* findStringUTF8(const char* text, int32_t length = -1) const
    {
        return m_strings->findStringUTF8(text, length);
    }

    // --- Lookup caches ---

    QCache& bindingsCache() { return m_bindingsCache; }
    QCache& metadataCache() { return m_metadataCache; }
    QCache& methodsCache() { return m_methodsCache; }
    // Lets go of every entry of the three caches.
    void flushLookupCaches();
    // The compiled regular expressions.
    RegExpCache& regexpCache() { return m_regexpCache; }

    // --- Namespaces and API versions ---

    NamespaceTable& namespaces() { return *m_namespaces; }
    // Namespaces made from a URI; the prefix is undefined for a non-empty URI and the
    // empty String for the empty one. Not interned.
    Namespace* newNamespace(String* uri, NamespaceKind kind, ApiMask api)
    {
        return m_namespaces->newNamespace(uri, kind, api);
    }
    // The interned namespace equal to `ns`; a private namespace comes back unchanged.
    Namespace* internNamespace(Namespace* ns) { return m_namespaces->internNamespace(ns); }
    Namespace* getVersionedNamespace(Namespace* ns, ApiMask api) { return m_namespaces->getVersionedNamespace(ns, api); }
    String* stripVersionMarker(String* uri) { return m_namespaces->stripVersionMarker(uri); }

    // The first API version number, the number of versions, the URIs whose names are
    // versioned and, per version, the mask of the versions compatible with it.
    void setApiInfo(int32_t first, int32_t count, std::vector<std::string> versionedUris,
                    std::vector<ApiMask> compatibility);
    const ApiVersions& apiVersions() const { return m_namespaces->apiVersions(); }
    // The mask of the newest version, the one the core's own code runs under.
    ApiMask currentApiMask() const { return m_namespaces->currentApiMask(); }
    bool isVersionedURI(const String* uri) const { return m_namespaces->isVersionedURI(uri); }
    // The public namespace of the core's current API version.
    Namespace* publicNamespaceForActiveApi() const
    {
        return m_namespaces->publicNamespaceForMask(currentApiMask());
    }
    // The public namespace of the API version of the innermost running code that is not
    // from a block with native tables; the active API's when no such code runs.
    Namespace* findPublicNamespace() const;

    // --- Tools ---

    Debugger* debugger() const { return m_debugger; }
    Profiler* profiler() const { return m_profiler; }
    Sampler* sampler() const { return m_sampler.get(); }
    // Asks the factories for the debugger and the profiler.
    void createTools(int32_t traceLevel);
    // Asks the factory for the sampler, once. No start-up path of this product calls
    // it: one that wants sampling does, after `createTools`.
    void initSampler();

    // --- Code running on the core ---

    MethodFrame* currentMethodFrame() const { return m_currentMethodFrame; }
    void setCurrentMethodFrame(MethodFrame* frame) { m_currentMethodFrame = frame; }
    CallStackEntry* callStackTop() const { return m_callStack; }
    void setCallStackTop(CallStackEntry* entry) { m_callStack = entry; }
    TryFrame* tryFrame() const { return m_tryFrame; }
    void setTryFrame(TryFrame* frame) { m_tryFrame = frame; }
    ExceptionRecord* exception() const { return m_exception; }
    void setException(ExceptionRecord* exception) { m_exception = exception; }

    // The stack limit while an interrupt is pending: every frame is below it.
    static constexpr uintptr_t kRaisedStackLimit = ~uintptr_t(0);

    // Native stack bounds: below the limit the running code is stopped. The limit is
    // the minimum, or the top of the address space while an interrupt is pending.
    uintptr_t stackLimit() const { return m_stackLimit.load(std::memory_order_relaxed); }
    void setStackLimit(uintptr_t limit) { m_stackLimit.store(limit, std::memory_order_relaxed); }
    uintptr_t minStack() const { return m_minStack; }
    void setMinStack(uintptr_t minimum) { m_minStack = minimum; }
    // Whether the limit is raised for a pending interrupt.
    bool stackLimitRaised() const { return stackLimit() == kRaisedStackLimit; }

    // Written by other threads, read at the running code's checks without a lock. Code
    // meets a request only at a stack check: storing one raises the stack limit so that
    // the next check fails and finds it.
    InterruptReason interruptRequest() const { return m_interrupt.load(std::memory_order_relaxed); }
    void requestInterrupt(InterruptReason reason)
    {
        m_interrupt.store(reason, std::memory_order_relaxed);
        if (reason != InterruptReason::None)
            setStackLimit(kRaisedStackLimit);
    }
    void clearInterrupt() { m_interrupt.store(InterruptReason::None, std::memory_order_relaxed); }

    // --- Loading ---

    ExecMgr* execMgr() const { return m_execMgr; }
    void setExecMgr(ExecMgr* execMgr) { m_execMgr = execMgr; }
    // What the method-frame chain asks of its environments; the execution side installs
    // it before any method frame is linked.
    const MethodEnvQueries* methodEnvQueries() const { return m_methodEnvQueries; }
    // The XML cases of `==` and `+`; null until the XML classes install theirs.
    const E4XOperators* e4xOperators() const { return m_e4xOperators; }
    void setE4XOperators(const E4XOperators* operators) { m_e4xOperators = operators; }
    void setMethodEnvQueries(const MethodEnvQueries* queries) { m_methodEnvQueries = queries; }
    DomainManager* domainMgr() const { return m_domainMgr; }
    void setDomainMgr(DomainManager* domainMgr) { m_domainMgr = domainMgr; }
    Domain* builtinDomain() const { return m_builtinDomain; }
    void setBuiltinDomain(Domain* domain) { m_builtinDomain = domain; }
    PoolObject* builtinPool() const { return m_builtinPool; }
    void setBuiltinPool(PoolObject* pool) { m_builtinPool = pool; }
    BuiltinTypeTable* builtinTypes() const { return m_builtinTypes; }
    void setBuiltinTypes(BuiltinTypeTable* types) { m_builtinTypes = types; }
    // The API versions of the loaded pools: each new pool adds its mask.
    uint32_t apiVersionsInUse() const { return m_apiVersionsInUse; }
    void addApiVersionsInUse(uint32_t mask) { m_apiVersionsInUse |= mask; }

    // A VTable for `traits` with room for `methodCount` method environments (the type's
    // method-table indexes, which its bindings count).
    VTable* newVTable(Traits* traits, uint32_t methodCount, VTable* base, Toplevel* toplevel);

    // --- Compatibility and XML state ---

    // The code context of the innermost frame that has one, or null.
    CodeContext* currentCodeContext() const;
    // The compatibility switches of the innermost running code that is not from a
    // block with native tables; the default ones when no such code runs.
    CompatibilityFlags* currentCompatibilityFlags() const;
    // The code context a function's method runs in; null for null.
    static CodeContext* codeContextOfFunction(const ScriptObject* function);

    CompatibilityFlags* defaultCompatibilityFlags() const { return m_defaultCompatibilityFlags; }
    // The default XML namespace outside any frame that sets one: from the start the
    // public namespace, whose URI is empty.
    Namespace* defaultXmlNamespace() const { return m_defaultXmlNamespace; }
    void setDefaultXmlNamespace(Namespace* ns) { m_defaultXmlNamespace = ns; }
    // When not 0, the E4X appending operations keep values unconverted.
    uint8_t e4xCompatibility() const { return m_e4xCompatibility; }
    void setE4xCompatibility(uint8_t value) { m_e4xCompatibility = value; }

    // --- State flags ---

    bool isBuildingToplevel() const { return m_buildingToplevel; }
    void setBuildingToplevel(bool building) { m_buildingToplevel = building; }
    bool isRootSwf9OrLater() const { return m_rootSwf9OrLater; }
    void setRootSwf9OrLater(bool later) { m_rootSwf9OrLater = later; }
    bool isTearingDown() const { return m_tearingDown; }
    void setTearingDown() { m_tearingDown = true; }
    // The language index a subclass has looked up, or -1.
    int32_t cachedLanguageIndex() const { return m_languageIndex; }
    void setCachedLanguageIndex(int32_t index) { m_languageIndex = index; }

    // A small collected object that lives exactly as long as the core: natives that
    // must not outlive their core hold a weak reference to it.
    void* livenessObject() const { return m_liveness; }

    // A quiet NaN: the value of an undefined Number.
    static constexpr double kNaN = __builtin_nan("");
    // The boxed NaN every conversion to a Number atom shares.
    Atom nanAtom() const { return m_nanAtom; }

    // --- Conversions, equality and comparison (AvmCoreConversions.cpp) ---

    // ToNumber: undefined NaN, null 0, booleans 0 and 1, a String its number (decimal,
    // else an integer with an optional "0x" prefix; white space alone 0; anything else
    // NaN), a Namespace the number of its URI, an object the number of its default value
    // (which may run script and throw).
    static double toNumber(Atom atom);
    // ToNumber as an atom: an int atom when the value has one, else a new boxed double.
    Atom numberAtom(Atom atom);
    // ToInt32 and ToUint32: int atoms and booleans directly, anything else through
    // ToNumber and then modulo 2^32 (NaN and the infinities give 0).
    static int32_t toInt32(Atom atom);
    static uint32_t toUint32(Atom atom);
    static int32_t doubleToInt32(double value);
    // ToBoolean: false for undefined, null, false, 0, NaN and the empty String.
    static bool toBoolean(Atom atom);
    // ToString: "null", "undefined", "true", "false", numbers as their ordinary text, a
    // Namespace its URI, an object the String of its toString (which may run script).
    String* atomToString(Atom atom);
    // The Number atom of a double: an int atom when the value has one.
    Atom doubleToAtom(double value);
    // The value as a primitive: an object its default value (the number hint, so
    // `valueOf` first, which may run script), a Namespace its URI, anything else itself.
    static Atom toPrimitive(Atom atom);

    // `==`, as the true or false atom: null equals undefined, numbers compare by value
    // and Strings by their units; a number, String or Boolean meets the other kinds as a
    // number; an object meets a primitive as its default value.
    Atom equals(Atom a, Atom b);
    // `===`, as the true or false atom: the same kind and value; objects by identity.
    static Atom strictEquals(Atom a, Atom b);
    // `x < y`, as the true, false or undefined atom (undefined when either side is NaN).
    Atom compare(Atom x, Atom y);

    // Whether the value is an instance of `type`; a null type is any type. An object is
    // of the supertypes of its type (its bases and interfaces); primitives are of the
    // built-in types their values fit (an integral Number is an int when it fits 32
    // bits); every value but null and undefined is an Object, a Namespace too.
    static bool istype(Atom atom, Traits* type);
    // The value when it is of `type`, else the null atom.
    static Atom astype(Atom atom, Traits* type);
    // The text of `typeof`: "undefined", "object" (null too), "xml", "function",
    // "boolean", "number" or "string".
    String* typeOf(Atom atom);

    // Printable values for error messages: a value as a debugger shows it, and a type
    // ("*" for none, "class " and the name for a class side, else the qualified name).
    String* atomToDebugString(Atom atom);
    String* traitsToErrorString(const Traits* traits);
    // A name as Multiname::format prints it.
    String* multinameToErrorString(const Multiname* name);
    // A method's name and "()" ("?()" when it has none).
    String* methodToErrorString(MethodInfo* method);

    // --- E4X text (AvmCoreConversions.cpp) ---

    // Whether the value's string form is an XML name; false for null and undefined.
    bool isXMLName(Atom atom);
    // The escaped forms of element text (optionally trimmed) and attribute values.
    String* escapeElementValue(String* text, bool trim);
    String* escapeAttributeValue(Atom value);

    // --- The error path (AvmCoreErrors.cpp) ---

    // The message of error `errorId`: its template (getErrorMessage) with "%1" to "%3"
    // replaced by the arguments; a null argument writes nothing.
    String* formatErrorMessageV(int32_t errorId, String* arg1 = nullptr, String* arg2 = nullptr,
                                String* arg3 = nullptr);
    // Raises error `errorId` as an instance of `errorClass`, constructed with the message
    // and the number, and throws it to the innermost try frame.
    [[noreturn]] void throwErrorV(ClassClosure* errorClass, int32_t errorId, String* arg1 = nullptr,
                                  String* arg2 = nullptr, String* arg3 = nullptr);
    // Reports the exception to the debugger when there is one and it is not reported yet,
    // then unwinds to the innermost try frame.
    [[noreturn]] void throwException(ExceptionRecord* exception);
    // Throws any value, with a stack trace taken now.
    [[noreturn]] void throwAtom(Atom atom);
    // The call-stack entries, innermost first; empty when there are none.
    StackTrace* newStackTrace();
    // The trace an Error captured when it was made; null for other values.
    StackTrace* stackTraceOfError(Atom atom);

    // Stops the running code before the native stack reaches its limit: a pending
    // interrupt is handled first, then the stack overflow.
    void stackCheck(Toplevel* toplevel)
    {
        if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < m_stackLimit.load(std::memory_order_relaxed))
            stackOverflow(toplevel);
    }
    // The regular-expression engine's stack check, as it recurses: the stack check of
    // the toplevel whose RegExp matches on this thread; nothing when none does.
    static void regexpStackCheck();

private:
    // The collector calls the core's pre-sweep through this.
    class PresweepHook final : public Gelmo::GCPresweepHook {
    public:
        explicit PresweepHook(AvmCore* core)
            : m_core(core)
        {
        }
        void presweep() override { m_core->presweep(); }

    private:
        AvmCore* m_core;
    };

    Atom allocateNaNAtom();
    void internConstants();
    void stackOverflow(Toplevel* toplevel);
    // Whether a handler will catch `exception`, as the try frames' kinds say.
    bool willBeCaught(ExceptionRecord* exception) const;

    AvmCoreConfig m_config;
    CacheSizes m_cacheSizes;
    PrintWriter m_console;

    std::unique_ptr<StringTable> m_strings;
    CoreStrings m_constants;
    std::unique_ptr<NamespaceTable> m_namespaces;

    QCache m_bindingsCache{CacheSizes{}.bindings};
    QCache m_metadataCache{CacheSizes{}.metadata};
    QCache m_methodsCache{CacheSizes{}.methods};
    RegExpCache m_regexpCache;

    Debugger* m_debugger = nullptr;
    Profiler* m_profiler = nullptr;
    // Destroyed first: it stops its timer and leaves the collector.
    std::unique_ptr<Sampler> m_sampler;

    MethodFrame* m_currentMethodFrame = nullptr;
    CallStackEntry* m_callStack = nullptr;
    TryFrame* m_tryFrame = nullptr;
    ExceptionRecord* m_exception = nullptr;
    std::atomic<uintptr_t> m_stackLimit{0};
    uintptr_t m_minStack = 0;
    std::atomic<InterruptReason> m_interrupt{InterruptReason::None};

    ExecMgr* m_execMgr = nullptr;
    const MethodEnvQueries* m_methodEnvQueries = nullptr;
    const E4XOperators* m_e4xOperators = nullptr;
    DomainManager* m_domainMgr = nullptr;
    Domain* m_builtinDomain = nullptr;
    PoolObject* m_builtinPool = nullptr;
    BuiltinTypeTable* m_builtinTypes = nullptr;
    uint32_t m_apiVersionsInUse = 0;

    CompatibilityFlags* m_defaultCompatibilityFlags = nullptr;
    Namespace* m_defaultXmlNamespace = nullptr;
    uint8_t m_e4xCompatibility = 0;
    bool m_buildingToplevel = false;
    bool m_rootSwf9OrLater = false;
    bool m_tearingDown = false;
    int32_t m_languageIndex = -1;

    void* m_liveness = nullptr;
    Atom m_nanAtom = undefinedAtom;

    PresweepHook m_presweepHook{this};
};

} // namespace ovrik
