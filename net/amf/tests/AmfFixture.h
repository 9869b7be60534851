// The codecs' tests: a player core over both real libraries with the AMF codec
// installed, the classes of the tests' own module (amfvalues.as3d) read into a domain of
// their own over the player's library, and helpers that write a value to bytes and read
// bytes back (each as the movie's code, answering what it threw), build values, and
// print a value graph in a canonical form (objects numbered in the order they are met,
// a shared or cyclic reference printed as the number of its object, dynamic properties
// sorted) that two structurally equal graphs share.
#pragma once

#include "net/amf/DataStreamWrappers.h"
#include "net/amf/tests/amfvalues_module.h"
#include "testsupport/PlayerApiTest.h"

#include "vm/abc/AbcBuffer.h"
#include "vm/abc/AbcReader.h"
#include "vm/abc/AotModule.h"
#include "vm/abc/Domain.h"
#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ByteArray.h"
#include "vm/builtins/DateClass.h"
#include "vm/builtins/DateObject.h"
#include "vm/builtins/VectorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/builtins/XMLObject.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/HeapHashtable.h"
#include "vm/core/Multiname.h"
#include "vm/core/StringHolders.h"
#include "vm/exec/ScriptEnv.h"
#include "vm/exec/glue/ScriptGlobals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ovrik::test {

using Bytes = std::vector<uint8_t>;

class AmfTest : public PlayerApiTest {
protected:
    static constexpr uint32_t kAmf0 = DataIOBase::kAmf0;
    static constexpr uint32_t kAmf3 = DataIOBase::kAmf3;
    // The native stack the codecs may use under a test: the player of these tests sets
    // no limit of its own.
    static constexpr uintptr_t kStackBudget = 2 * 1024 * 1024;

    AmfTest()
    {
        installAmfObjectCodec();
        setSwfVersion(10);
    }
    ~AmfTest() override { releaseLazyValues(amfvalues::moduleEntry.info); }

    void setSwfVersion(int version) { player.version().setRootSwfVersion(version); }

    // --- The module's classes ---

    ClassClosure* moduleClass(const char* name)
    {
        if (!m_module.script)
            readModule();
        const Multiname qualified(m_module.package, core.internStringLatin1(name));
        Atom cls = undefinedAtom;
        EXPECT_EQ(asMovie([&] {
                      ScriptObject* global = aotFindDefinition(m_module.script, &qualified);
                      cls = toplevel->getProperty(global->atom(), &qualified, global->vtable());
                  }),
                  nullptr)
            << name;
        return atomPtr<ClassClosure>(cls);
    }
    ScriptObject* make(ClassClosure* cls)
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] { made = toplevel->constructObject(cls, ""); }), nullptr);
        return made;
    }
    ScriptObject* make(const char* name) { return make(moduleClass(name)); }
    void registerAlias(const char* alias, ClassClosure* cls)
    {
        EXPECT_EQ(asMovie([&] { toplevel->registerClassAlias(str(alias), cls); }), nullptr) << alias;
    }

    // --- Writing and reading, as the movie's code ---

    // The bytes of `value`; what was thrown goes to `thrown` (else the test fails).
    Bytes write(Atom value, uint32_t encoding, ExceptionRecord** thrown = nullptr)
    {
        ByteArrayObject* target = byteArray({});
        ExceptionRecord* error = asMovie([&] {
            limitStack();
            DataOutputWrapper wrapper(toplevel, target->byteArray());
            wrapper.writeValue(encoding, value);
        });
        if (thrown)
            *thrown = error;
        else
            EXPECT_EQ(error, nullptr) << "error " << errorIdOf(error);
        const ByteArray& array = target->byteArray();
        return Bytes(array.buffer(), array.buffer() + array.length());
    }
    Atom read(const Bytes& bytes, uint32_t encoding, ExceptionRecord** thrown = nullptr)
    {
        ByteArrayObject* source = byteArray(bytes);
        Atom value = undefinedAtom;
        ExceptionRecord* error = asMovie([&] {
            limitStack();
            DataInputWrapper wrapper(toplevel, source->byteArray());
            value = wrapper.readValue(encoding);
        });
        if (thrown)
            *thrown = error;
        else
            EXPECT_EQ(error, nullptr) << "error " << errorIdOf(error);
        m_lastReadPosition = source->byteArray().position();
        return value;
    }
    // The error number of what was thrown (0 for nothing): the player's
    // StackOverflowError carries 1023 in its message alone.
    int32_t errorNumber(ExceptionRecord* thrown)
    {
        if (thrown && toplevel->isInstanceOfPlayerClass(thrown->atom(), pg::cid::StackOverflowError))
            return errors::kStackOverflow;
        return errorIdOf(thrown);
    }
    // The error number `bytes` raise when read.
    int32_t readError(const Bytes& bytes, uint32_t encoding)
    {
        ExceptionRecord* thrown = nullptr;
        read(bytes, encoding, &thrown);
        return errorNumber(thrown);
    }

    // Inside the movie's frame, whose entry sets the limit the player gives.
    void limitStack()
    {
        core.setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - kStackBudget);
    }

    // --- Values ---

    Atom s(const char* text) { return stringAtom(core.newStringUTF8(text)); }
    Atom n(double value) { return core.doubleToAtom(value); }
    static Atom i(int32_t value) { return makeIntAtom(value); }
    ScriptObject* object(std::initializer_list<std::pair<const char*, Atom>> properties)
    {
        ScriptObject* made = make(toplevel->objectClass());
        for (const auto& [name, value] : properties)
            set(made, name, value);
        return made;
    }
    ArrayObject* array(std::initializer_list<Atom> elements)
    {
        ArrayObject* made = ArrayClass::of(toplevel)->newArray();
        for (Atom element : elements)
            made->push(&element, 1);
        return made;
    }
    ByteArrayObject* byteArray(const Bytes& bytes)
    {
        ByteArrayObject* made = static_cast<ByteArrayClass*>(toplevel->byteArrayClass())->constructByteArray();
        if (!bytes.empty())
            made->byteArray().write(bytes.data(), uint32_t(bytes.size()));
        made->byteArray().setPosition(0);
        return made;
    }
    DateObject* date(double time) { return static_cast<DateClass*>(toplevel->dateClass())->newDate(time); }
    ScriptObject* dictionary(bool weakKeys)
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] {
                      made = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Dictionary), "b",
                                                       int(weakKeys));
                  }),
                  nullptr);
        return made;
    }
    void set(ScriptObject* target, const char* name, Atom value)
    {
        EXPECT_EQ(asMovie([&] { toplevel->setPublicProperty(target, str(name), value); }), nullptr) << name;
    }
    Atom get(Atom target, const char* name)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(target, str(name)); }), nullptr) << name;
        return value;
    }

    // --- The canonical form of a value graph ---

    std::string canonical(Atom value)
    {
        std::map<const ScriptObject*, size_t> seen;
        return canon(value, seen);
    }

    uint32_t m_lastReadPosition = 0;

private:
    void readModule()
    {
        std::vector<uint8_t> stub(4 + kAotDigestSize, 0);
        std::copy(amfvalues::moduleEntry.digest, amfvalues::moduleEntry.digest + kAotDigestSize, stub.begin() + 4);
        DomainEnv* playerEnv = toplevel->playerGlobalEnv()->domainEnv();
        DomainEnv* env = DomainEnv::create(&core, Domain::create(&core, core.playerGlobalPool()->domain()), playerEnv);
        AbcBuffer* buffer = new (gc()) AbcBuffer(stub.data(), stub.size());
        PoolObject* pool =
            parseAbcBlock(core.readContext(), buffer, nullptr, env->domain(), nullptr, core.currentApiMask());
        m_module.script = core.preparePool(pool, new (gc()) CodeContext(env, nullptr), toplevel);
        m_module.package = core.internNamespace(
            core.newNamespace(core.internStringLatin1("amfvalues"), NamespaceKind::Public, core.currentApiMask()));
    }

    std::string text(String* string)
    {
        const Utf8StringHolder utf8(string);
        return std::string(utf8.c_str(), size_t(utf8.length()));
    }
    std::string number(double value)
    {
        if (std::isnan(value))
            return "NaN";
        if (value == 0 && std::signbit(value))
            return "-0";
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.17g", value);
        return buffer;
    }
    std::string canon(Atom value, std::map<const ScriptObject*, size_t>& seen)
    {
        switch (atomKind(value)) {
        case kSpecialType:
            return "undefined";
        case kBooleanType:
            return value == trueAtom ? "true" : "false";
        case kIntptrType:
            return "int " + std::to_string(atomGetInt(value));
        case kDoubleType:
            return "Number " + number(atomGetDouble(value));
        case kStringType:
            return isNull(value) ? "null" : "'" + text(atomPtr<String>(value)) + "'";
        case kNamespaceType:
            return "Namespace";
        default:
            break;
        }
        if (isNull(value))
            return "null";
        ScriptObject* object = atomPtr<ScriptObject>(value);
        if (const auto found = seen.find(object); found != seen.end())
            return "^" + std::to_string(found->second);
        const size_t id = seen.size();
        seen.emplace(object, id);
        std::string out = "#" + std::to_string(id) + " ";
        if (DateObject* d = DateObject::as(value))
            return out + "Date " + number(d->date().getTime());
        if (auto* b = dynamic_cast<ByteArrayObject*>(object)) {
            out += "ByteArray";
            for (uint32_t k = 0; k < b->byteArray().length(); ++k)
                out += " " + std::to_string(b->byteArray().buffer()[k]);
            return out;
        }
        if (XMLObject* xml = XMLObject::as(value))
            return out + "XML " + text(xml->toXMLString());
        if (toplevel->isInstanceOfPlayerClass(value, pg::cid::XMLDocument))
            return out + "XMLDocument " + text(core.atomToString(toplevel->callPublicMethod(value, str("toString"), "")));
        if (auto* v = dynamic_cast<VectorBaseObject*>(object)) {
            out += text(object->traits()->formatClassName()) + (v->isFixed() ? " fixed [" : " [");
            for (uint32_t k = 0; k < v->length(); ++k)
                out += canon(v->getUintProperty(k), seen) + ", ";
            return out + "]";
        }
        std::vector<std::pair<std::string, Atom>> named;
        if (ArrayObject* a = toplevel->asArray(value)) {
            out += "Array " + std::to_string(a->getLength()) + " [";
            const uint32_t dense = a->denseCount();
            for (uint32_t k = 0; k < dense; ++k)
                out += canon(a->getUintProperty(k), seen) + ", ";
            for (int32_t at = a->nextNameIndex(int32_t(dense)); at != 0; at = a->nextNameIndex(at))
                named.emplace_back(text(core.atomToString(a->nextName(at))), a->nextValue(at));
        } else {
            const bool isDictionary = toplevel->isInstanceOfPlayerClass(value, pg::cid::Dictionary);
            out += text(object->traits()->formatClassName()) + " " + text(toplevel->aliasOfTraits(object->traits())) +
                   " {";
            if (!isDictionary) {
                ClassDescription* description = ClassDescription::forWriting(toplevel, object->traits());
                for (uint32_t k = 0; k < description->memberCount(); ++k)
                    out += text(description->member(k)) + ": " +
                           canon(get(value, text(description->member(k)).c_str()), seen) + ", ";
            }
            for (int32_t at = object->nextNameIndex(0); at != 0; at = object->nextNameIndex(at))
                named.emplace_back(text(core.atomToString(object->nextName(at))), object->nextValue(at));
        }
        std::sort(named.begin(), named.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        out += "| ";
        for (const auto& [name, item] : named)
            out += name + "= " + canon(item, seen) + ", ";
        return out + "}";
    }

    // The module's entry script and package, kept through a root of their own.
    struct Module {
        ScriptEnv* script = nullptr;
        Namespace* package = nullptr;
    } m_module;
    Gelmo::GCRoot m_moduleRoot{gc(), &m_module, sizeof m_module};
};

// "0A 0B 01" as bytes.
inline Bytes hex(const char* text)
{
    Bytes bytes;
    unsigned value = 0;
    int digits = 0;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            continue;
        value = value << 4 | unsigned(digit);
        if (++digits == 2) {
            bytes.push_back(uint8_t(value));
            value = 0;
            digits = 0;
        }
    }
    return bytes;
}

// `count` copies of the bytes `text` spells.
inline Bytes repeated(const char* text, int count)
{
    const Bytes one = hex(text);
    Bytes bytes;
    for (int k = 0; k < count; ++k)
        bytes.insert(bytes.end(), one.begin(), one.end());
    return bytes;
}

inline std::string hexOf(const Bytes& bytes)
{
    std::string out;
    char buffer[4];
    for (uint8_t byte : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X ", byte);
        out += buffer;
    }
    if (!out.empty())
        out.pop_back();
    return out;
}

} // namespace ovrik::test
