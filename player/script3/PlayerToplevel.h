// The toplevel of the player's programs: an execution toplevel that also reaches the
// classes of the player-global library by their generated class ids, constructs objects
// and calls methods for the player from native values, checks the arguments of natives,
// knows the code that runs now, and keeps the movies whose code runs in it with the
// classes their characters are bound to.
#pragma once

#include "api/display-compiled/playerglobal_ids.h"

#include "player/core/MultiByteEscaping.h"

#include "vm/core/Atom.h"
#include "vm/exec/ExecToplevel.h"

#include "memory/List.h"
#include "memory/WriteBarrier.h"
#include "platform/Assert.h"

#include <array>
#include <cstdarg>
#include <cstdint>
#include <typeinfo>

namespace vello {
class ScriptPlayer;
class SecurityContext;
struct SCharacter;
} // namespace vello

namespace Gelmo {
class GCWeakRef;
} // namespace Gelmo

namespace render {
struct ColorTransform;
struct MATRIX;
struct SRECT;
} // namespace render

namespace ovrik {

class AbcEnv;
class ArrayObject;
class ClassClosure;
class CodeContext;
class DomainEnv;
class HeapHashtable;
class Multiname;
class PlayerAvmCore;
class PoolObject;
class ScriptEnv;
class ScriptObject;
class String;
class Traits;
class WeakKeyHashtable;
class WeakValueHashtable;

// One entry of a table of accepted texts of a native's parameter; a table ends with an
// entry whose text is null.
struct EnumEntry {
    const char* text;
    int32_t value;
};

class PlayerToplevel : public ExecToplevel {
public:
    // The player-global library's classes, one entry each in the tables below.
    static constexpr uint32_t kPlayerClassCount = playerglobal::classCount;
    // The most values a construction or call signature carries.
    static constexpr size_t kMaxSignatureLength = 16;
    // The movie list's room when the toplevel is made.
    static constexpr uint32_t kFirstMovieCapacity = 128;
    // A character kind that counts as a sprite where kinds are compared.
    static constexpr int32_t kSpriteAliasKind = 97;
    static constexpr int32_t kSpriteKind = 6;
    // The kind that accepts every character.
    static constexpr int32_t kAnyKind = -1;
    // The room the alias tables, and each alias's table of owners, start with.
    static constexpr uint32_t kFirstAliasCapacity = 2;

    static PlayerToplevel* create(PlayerAvmCore* core);
    // `toplevel` as a player's toplevel, null for another kind. Asked on every dispatch:
    // the exact class is recognised without the general checked cast.
    static PlayerToplevel* of(Toplevel* toplevel)
    {
        if (toplevel && typeid(*toplevel) == typeid(PlayerToplevel))
            return static_cast<PlayerToplevel*>(toplevel);
        return dynamic_cast<PlayerToplevel*>(toplevel);
    }
    // The player's toplevel an object of the player's classes runs in.
    static PlayerToplevel* of(const ScriptObject* object) { return of(object->toplevel()); }
    ~PlayerToplevel() override;

    // The ABC environment of the player-global pool its classes run in; null until the
    // pool is prepared for this toplevel.
    AbcEnv* playerGlobalEnv() const { return m_playerGlobalEnv; }
    void setPlayerGlobalEnv(AbcEnv* env) { m_playerGlobalEnv = env; }

    // --- Player classes by generated class id (`playerglobal::cid`) ---

    // The class object: one read of the table once the class has been asked for.
    ClassClosure* getPlayerClass(uint32_t cid)
    {
        TARMO_ASSERT(cid < kPlayerClassCount);
        ClassClosure* cls = m_playerClasses[cid];
        return cls ? cls : resolvePlayerClass(cid);
    }
    // Runs the class's defining script once, reads the class from its global object and
    // keeps it. Null when the pool is not prepared or the class cannot be made.
    ClassClosure* resolvePlayerClass(uint32_t cid);
    // The instance type, kept on first use; null without the player-global pool.
    Traits* getPlayerClassTraits(uint32_t cid)
    {
        TARMO_ASSERT(cid < kPlayerClassCount);
        Traits* itraits = m_playerClassTraits[cid];
        return itraits ? itraits : resolvePlayerClassTraits(cid);
    }
    Traits* resolvePlayerClassTraits(uint32_t cid);
    // Whether `value` is an instance of the class (or of a subclass).
    bool isInstanceOfPlayerClass(Atom value, uint32_t cid);

    // The same by package and name, for classes the library may not declare: null (or
    // false) when it has no such class.
    Traits* resolvePlayerClassTraits(const char* uri, const char* name);
    ClassClosure* resolvePlayerClass(const char* uri, const char* name);
    // Through any toplevel; null for one that is not the player's.
    static ClassClosure* resolvePlayerClass(Toplevel* toplevel, const char* uri, const char* name);
    bool isInstanceOfPlayerClass(Atom value, const char* uri, const char* name);

    // --- Instance tests and checked casts ---
    // A failed cast raises ArgumentError ParameterWrongType with "0" and the type's name.

    bool isPoint(Atom value) { return isInstanceOfPlayerClass(value, playerglobal::cid::Point); }
    bool isRectangle(Atom value) { return isInstanceOfPlayerClass(value, playerglobal::cid::Rectangle); }
    bool isDisplayObject(Atom value) { return isInstanceOfPlayerClass(value, playerglobal::cid::DisplayObject); }
    bool isBitmap(Atom value) { return isInstanceOfPlayerClass(value, playerglobal::cid::Bitmap); }
    bool isArray(Atom value);
    // The Array, or null for any other value.
    ArrayObject* asArray(Atom value);
    // A Point's x and y, each truncated to an integer.
    void pointToIntegers(Atom point, int32_t& x, int32_t& y);
    ScriptObject* toDisplayObject(Atom value);

    // --- The code that runs now ---
    // From the innermost code context of the frame chain that names a movie; without one
    // each raises SecurityError NoSecurityContext.

    vello::SecurityContext* getCurrentSecurityContext();
    vello::ScriptPlayer* getCurrentScriptPlayer();
    DomainEnv* getCurrentDomainEnv();
    // Whether the running code's sandbox is local-trusted, the runtime's or the
    // application's.
    bool isCallerTrusted();

    // The code context of the player's library itself.
    CodeContext* getBaseDomain() const { return m_baseCodeContext; }
    void setBaseCodeContext(CodeContext* context) { m_baseCodeContext = context; }
    // The player-global pool, taken from the core on the first request.
    PoolObject* getPlayerPool();
    // The movie that caused this toplevel, held weakly: null once it is collected.
    vello::ScriptPlayer* getOwnerScriptPlayer() const;
    void setOwnerScriptPlayer(vello::ScriptPlayer* movie);
    // The IME instance made last (System.ime makes the one scripts see), held counted.
    ScriptObject* imeObject() const { return m_imeObject; }
    void setImeObject(ScriptObject* ime);
    // The reading of the monotonic millisecond clock (`Gelmo::timerMilliseconds64`)
    // taken when the toplevel was made, which `getTimer` counts from.
    uint64_t startTime() const { return m_startTime; }

    // --- Construction and calls from native code ---

    // Constructs `cls` with the values that follow, one per letter of `signature`:
    //   'S' a String* (null: the null string)    'a' an Atom
    //   'b' an int, true when not 0              'i' an int32_t
    //   'u' a uint32_t                           'n' a double
    //   'o' a ScriptObject* (null: null)         's' UTF-8 text (null: the null string)
    // Numbers become int atoms where they fit, Numbers otherwise. A letter outside the
    // table answers null and constructs nothing; a null class raises TypeError
    // NotAConstructor. A result that is null or undefined answers null. An exception of
    // the constructor goes on to the caller.
    ScriptObject* constructObject(ClassClosure* cls, const char* signature, ...);
    ScriptObject* constructObjectV(ClassClosure* cls, const char* signature, va_list values);
    // The geometry values natives hand to scripts, each built by its class's
    // constructor: a Point of two Numbers (pixel values, which an integer signature would
    // truncate), a Rectangle of four integers, a Matrix of a native matrix's coefficients
    // with its translation turned from twips into pixels, a ColorTransform of a native
    // record's multipliers turned from 1/256 into Numbers and its offsets as they are.
    ScriptObject* createPoint(double x, double y);
    ScriptObject* createRectangle(int32_t x, int32_t y, int32_t width, int32_t height);
    ScriptObject* createMatrix(const render::MATRIX& matrix);
    ScriptObject* createColorTransform(const render::ColorTransform& record);
    // Calls the method `name` (the public namespace of the calling code's version) of
    // `object` with values converted as above. A name bound to anything but a method, or
    // a letter outside the table, answers the null atom and calls nothing.
    Atom callPublicMethod(Atom object, String* name, const char* signature, ...);
    // `object.name` in the public namespace: getters run; their errors go on.
    Atom getPublicProperty(Atom object, String* name);
    // `receiver.name = value` in the public namespace; an exception goes on to the caller.
    void setPublicProperty(ScriptObject* receiver, String* name, Atom value);

    // --- Argument checks and conversions ---

    // TypeError NullArgument naming `name` when `pointer` is null.
    void checkNull(const void* pointer, const char* name)
    {
        if (!pointer) [[unlikely]]
            throwNullArgumentError(name);
    }
    // ArgumentError TooFewArguments when `got` is below `expected`.
    void checkArgumentCount(int32_t got, int32_t expected)
    {
        if (got < expected) [[unlikely]]
            throwTooFewArguments(got, expected);
    }
    // RangeError ParameterNegative naming `name` and the value when it is below 0.
    void checkNonNegative(double value, const char* name)
    {
        if (value < 0) [[unlikely]]
            throwNegativeParameter(value, name);
    }
    // The value of the entry whose text equals `text` exactly; a null text raises
    // TypeError NullArgument, another text ArgumentError InvalidEnumValue, naming `name`.
    int32_t enumValueFromString(const EnumEntry* table, const char* name, String* text);
    // A new String of the first entry with `value`; ArgumentError InvalidEnumValue else.
    String* enumStringFromValue(const EnumEntry* table, const char* name, int32_t value);
    // The blend mode of a name, "opaque" 0 to "shader" 15; ArgumentError
    // InvalidEnumValue naming "blendMode" for another text.
    int32_t blendModeFromString(String* text);
    static constexpr int32_t kBlendModeCount = 16;
    // `count` numbers of an Array as floats, 0 past its length; ArgumentError
    // ParameterWrongType ("0", "Array") for another value.
    void readNumberArray(Atom value, float* out, uint32_t count);
    // A Rectangle (TypeError CheckTypeFailed for another value) as integer edges, each
    // rounded to the nearest, ties to even.
    void rectangleToRect(Atom value, render::SRECT& out);
    // The markup of an XML value or list; the ordinary string of any other value.
    String* xmlAwareToString(Atom value);
    // The URL escaping of vello.utils under the player's code-page mode and the running
    // SWF version (player/core/MultiByteEscaping.h); null reads as "null".
    String* escapeMultiByte(String* value);
    String* unescapeMultiByte(String* value);

    // --- The movies whose code runs here, and their symbol classes ---

    // Lists the movie; false when it is listed already.
    bool addScriptPlayer(vello::ScriptPlayer* movie);
    // Takes the first listing of the movie out; false when it is not listed.
    bool removeScriptPlayer(vello::ScriptPlayer* movie);
    uint32_t scriptPlayerCount() const { return m_scriptPlayers.length(); }
    uint32_t scriptPlayerCapacity() const { return m_scriptPlayers.capacity(); }
    vello::ScriptPlayer* scriptPlayerAt(uint32_t index) const { return m_scriptPlayers.get(index); }
    // The class of a character in the first listed movie's table that has one, or null.
    ClassClosure* classOfCharacter(const vello::SCharacter* character);
    // The character bound to `itraits` or its nearest base that has one, in the first
    // listed movie that binds one: it must be of `kind` (a stored 97 counts as a sprite,
    // 6) unless `kind` is kAnyKind, else InvalidSWFError InvalidSwf with the running
    // code's URL. Null when no movie binds any.
    vello::SCharacter* findCharacterDefinition(Traits* itraits, int32_t kind);

    // --- Class aliases (DefinitionLookup.cpp) ---
    // An alias is registered per application domain, by the domain environment of the
    // code that registers it, and toplevel-wide at once; a class keeps the alias it was
    // last registered under, which writers of typed objects use.

    // The class `alias` is registered for: the running code's domain
    // environment first, then (unless `currentDomainOnly`) its bases up to the root,
    // then the toplevel-wide registration. With `currentDomainOnly` that first lookup is
    // the answer (undefined also when no code runs). Undefined when none is registered
    // or the class has been collected.
    Atom lookupClassAlias(String* alias, bool currentDomainOnly);
    // `owner` (a domain environment or this toplevel) registers `cls` for `alias`.
    void registerAliasForKey(String* alias, const void* owner, ClassClosure* cls);
    // The class registered for `alias`, else the Object class.
    ClassClosure* getClassForAlias(String* alias);
    // The alias of the class of instance type `itraits`, else the empty String.
    String* aliasOfTraits(Traits* itraits);
    // `registerClassAlias`: TypeError NullArgument for a null class, then a null alias;
    // ArgumentError ParameterEmptyString for ""; the class the running code's domain
    // registered for the alias before loses its alias. SecurityError
    // NoSecurityContext when no code runs.
    void registerClassAlias(String* alias, ClassClosure* cls);
    // `getClassByAlias`: the checks of the alias as above; ReferenceError ClassNotFound
    // naming the alias when no live class is registered for it.
    ClassClosure* getClassByAlias(String* alias);
    // The alias of the class of `value`, or of `value` itself when it is a class; null
    // for null and when the class has none. TypeError UndefinedTerm for undefined.
    String* getAliasName(Atom value);
    // Every registration of a class bound to a character of `movie` goes from both
    // tables: stopped content's classes write and read under their aliases no more.
    void removeAliasesOf(vello::ScriptPlayer* movie);

    // --- Definitions by name (DefinitionLookup.cpp) ---

    // "a.b::C", else "a.b.C", as package "a.b" and name "C"; a name with neither
    // separator is a name in the public namespace of the calling code's API version.
    void parseQualifiedName(String* name, Multiname& out);
    // The script of `domainEnv`'s domain (or its bases) that defines `name`, with its
    // global object made and its initialiser run on first use; null for a null
    // environment. ReferenceError AmbiguousBinding or UndefinedVariable when the domain
    // finds the name ambiguous or undefined.
    ScriptObject* lookupDefinitionScript(DomainEnv* domainEnv, const Multiname& name);
    // The script environment that defines `name` in `domainEnv`'s domain, without
    // running it: null when none, the ambiguity mark when the name is ambiguous.
    ScriptEnv* findDefinitionScript(DomainEnv* domainEnv, const Multiname& name);
    // The definition `name` gives in `domainEnv`: "Vector.<T>" (after a package prefix,
    // "p.Vector.<T>") is that Vector type applied to T, each part resolved the same way;
    // any other name is read from the global object of its defining script (getters
    // run). ArgumentError NullArgumentError naming "name" for null; the errors of
    // lookupDefinitionScript; ReferenceError DefinitionNotFound without an environment.
    Atom resolveDefinitionByName(DomainEnv* domainEnv, String* name);
    // The same in the running code's domain; null when no movie's code runs.
    Atom resolveDefinitionInCallerDomain(String* name);
    // The definition, which must be a class: ReferenceError ClassNotFound naming the
    // parsed name otherwise.
    ClassClosure* getClassByName(DomainEnv* domainEnv, String* name);
    ClassClosure* getClassByNameInCaller(String* name);
    // Whether `name` has a definition in `domainEnv`: its defining script exists and
    // initialises (the property is not read); for a Vector name, the Vector part (when
    // a prefix names it) and the element. Every error answers false.
    bool hasDefinitionByName(DomainEnv* domainEnv, String* name);

    // --- Serialised objects: the installed codec's (ObjectCodec.h), else Toplevel's ---

    Atom readObject(uint32_t objectEncoding, DataInput* input) override;
    void writeObject(uint32_t objectEncoding, DataOutput* output, Atom value) override;

    // --- Bound binary data (SymbolClasses.cpp) ---

    // A new ByteArray whose class (or a base) is bound to a binary-data character views
    // that character's bytes in its movie, holding the movie's buffer record; its first
    // change copies them. Any other array stays empty.
    void byteArrayCreated(ByteArrayObject* byteArray) override;

    // --- Text in character sets and the system's code page (PlayerTextConversions.cpp) ---

    // The code page the player's table gives the name; 0 for an unknown name.
    int32_t codePageFromCharSet(String* charSet) override;
    // `length` bytes of `input` in `codePage` (UTF-16 pages 1200 and 1201 read an even
    // count), up to the first zero byte (zero unit).
    String* decodeMultiByte(int32_t codePage, uint32_t length, DataInput* input) override;
    // `text` in `codePage`, '?' for what the page lacks.
    void encodeMultiByte(int32_t codePage, String* text, DataOutput* output) override;
    // The system code page's text to a String while the player's code-page mode is on;
    // null while it is off, and the caller reads the text as UTF-8.
    String* stringFromNativeText(const uint8_t* text, uint32_t length) override;

    // --- Security errors ---

    // Raises the SecurityError of a refusal `code` (2 to 11) of the API `api` by code
    // at `callerUrl` for `targetUrl` (UTF-8; null counts as empty); other codes return.
    void throwSecurityErrorForReason(int32_t code, const char* api, const char* callerUrl, const char* targetUrl);

private:
    explicit PlayerToplevel(PlayerAvmCore* core);
    // The class side of the player-global class `name` of package `uri`, and its id.
    Traits* findClassTraits(const char* uri, const char* name, uint32_t* cid) const;
    PlayerAvmCore* playerCore() const;
    vello::MultiByteMode multiByteMode() const;
    // Fills `argv[1...]` from the signature; false for a letter outside the table.
    bool convertSignature(const char* signature, va_list values, Atom* argv, size_t& count);
    [[noreturn]] void throwTooFewArguments(int32_t got, int32_t expected);
    [[noreturn]] void throwNegativeParameter(double value, const char* name);
    [[noreturn]] void throwWrongType(const char* typeName);
    // The alias's table of owners to classes, made on first use when `create`.
    WeakValueHashtable* aliasOwners(String* alias, bool create);
    // The checks of an alias argument: null, then empty; answers it interned.
    String* checkedAlias(String* alias);
    bool definitionExists(DomainEnv* domainEnv, String* name);

    AbcEnv* m_playerGlobalEnv = nullptr;
    CodeContext* m_baseCodeContext = nullptr;
    PoolObject* m_playerPool = nullptr;
    Gelmo::WriteBarrier<Gelmo::GCWeakRef> m_ownerMovie;
    uint64_t m_startTime = 0;
    Gelmo::WriteBarrierRC<ScriptObject> m_imeObject;
    std::array<Gelmo::WriteBarrierRC<ClassClosure>, kPlayerClassCount> m_playerClasses;
    std::array<Gelmo::WriteBarrier<Traits>, kPlayerClassCount> m_playerClassTraits;
    // Weakly: a movie that goes leaves its entry reading null.
    Gelmo::WeakRefList<vello::ScriptPlayer> m_scriptPlayers;
    // Instance type (a weak key) to the class's alias String.
    Gelmo::WriteBarrier<WeakKeyHashtable> m_classToAlias;
    // Interned alias to its table of owners (a domain environment or this toplevel, by
    // address) to the class each registered, held weakly.
    Gelmo::WriteBarrier<HeapHashtable> m_aliases;
};

} // namespace ovrik
