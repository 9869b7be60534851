// Type descriptions over the describecheck block (package a.b: interface I, base B and
// C extends B implements I) and the built-in and game classes: the description objects
// of describeTypeJSON, the qualified names, and the XML the compiled describeType makes
// of them.
//
// The expected objects are written by hand from the data model of descriptions: which
// part each flag fills, what each member kind lists, the names of types as "uri::name"
// and the metadata as the block declares it. Member order is the name table's, which
// nothing fixes, so the members of each group are compared as sets, and two
// descriptions of one type must list them in the same order.
#include "vm/library/tests/CompiledLibraryFixture.h"

#include "testsupport/PlayerApiVersions.h"

#include "vm/abc/AbcBuffer.h"
#include "vm/abc/AbcEnv.h"
#include "vm/abc/AbcReader.h"
#include "vm/abc/Domain.h"
#include "vm/abc/PoolObject.h"
#include "vm/builtins/TypeDescription.h"
#include "vm/builtins/XMLListObject.h"
#include "vm/builtins/XMLObject.h"
#include "vm/core/CodeContext.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/Namespace.h"
#include "vm/exec/ScriptEnv.h"
#include "vm/abc/MethodInfo.h"

#include "vm/library/builtin_module.h"
#include "vm/library/tests/describecheck_module.h"
#include "vm/library/tests/describenative_module.h"
#include "vm/library/tests/describeold_module.h"

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

namespace b = ovrik::builtin;
namespace dc = ovrik::describecheck;
namespace dn = ovrik::describenative;
namespace dold = ovrik::describeold;
using namespace describe_flag;

constexpr uint32_t kAllButItraits = 1535;

class DescribeTypeTest : public CompiledLibraryTest {
protected:
    DescribeTypeTest()
    {
        const PoolBindingInfo binding{.abcData = dc::abcData,
                                      .abcLength = dc::abcLength,
                                      .module = &dc::moduleEntry,
                                      .methodTable = dc::moduleEntry.info.methodTable,
                                      .methodCount = dc::moduleEntry.info.methodCount};
        pool = core.parsePlayerGlobalAbc(binding);
        DomainEnv* libraryEnv = toplevel->mainScriptEnv()->scope()->abcEnv()->domainEnv();
        DomainEnv* env = DomainEnv::create(&core, pool->domain(), libraryEnv);
        entry = core.preparePool(pool, new (gc()) CodeContext(env, nullptr), toplevel);
        ScriptObject* global = aotFindDefinition(entry, &qualified("a.b", "C"));
        const auto classIn = [&](uint32_t slotId) { return atomPtr<ClassClosure>(getSlotAtom(global, slotId - 1)); };
        classC = classIn(dc::slot::C);
        classB = classIn(dc::slot::B);
        interfaceI = classIn(dc::slot::I);
    }

    Multiname& qualified(const char* uri, const char* name)
    {
        Namespace* ns = core.internNamespace(
            core.newNamespace(core.internConstantString(uri), NamespaceKind::Public, core.currentApiMask()));
        m_names.emplace_back(ns, core.internConstantString(name));
        return m_names.back();
    }

    // The package function of method id `id` called on the entry script's global
    // object, through an environment of its own as the script's scope binds it (the
    // global's own table is not linked).
    Atom callLibrary(uint32_t id, std::initializer_list<Atom> arguments)
    {
        ScriptEnv* script = toplevel->mainScriptEnv();
        MethodEnv* env = MethodEnv::create(gc(), script->method()->pool()->methodAt(id), script->scope());
        std::vector<Atom> argv{script->global()->atom()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return env->invokeAtoms(int32_t(arguments.size()), argv.data());
    }
    Atom json(Atom value, uint32_t flags)
    {
        return callLibrary(b::mid::describeTypeJSON, {value, aotUintToAtom(&core, flags)});
    }
    Atom xml(Atom value, uint32_t flags)
    {
        return callLibrary(b::mid::describeType, {value, aotUintToAtom(&core, flags)});
    }
    Atom className(Atom value) { return callLibrary(b::mid::getQualifiedClassName, {value}); }
    Atom superclassName(Atom value) { return callLibrary(b::mid::getQualifiedSuperclassName, {value}); }

    // A value as text: Strings quoted, objects with their properties by name, arrays in
    // order.
    std::string render(Atom value)
    {
        if (value == nullObjectAtom || value == undefinedAtom)
            return value == undefinedAtom ? "undefined" : "null";
        if (isString(value))
            return "\"" + text(value) + "\"";
        if (!isObject(value))
            return text(value);
        ScriptObject* object = atomPtr<ScriptObject>(value);
        if (object->traits() == toplevel->arrayClass()->ivtable()->traits()) {
            std::string out = "[";
            for (const std::string& element : elements(value))
                out += (out.size() > 1 ? "," : "") + element;
            return out + "]";
        }
        std::string out = "{";
        for (const auto& [name, property] : properties(value))
            out += (out.size() > 1 ? "," : "") + name + ":" + render(property);
        return out + "}";
    }
    std::map<std::string, Atom> properties(Atom value)
    {
        std::map<std::string, Atom> out;
        ScriptObject* object = atomPtr<ScriptObject>(value);
        for (int32_t i = object->nextNameIndex(0); i != 0; i = object->nextNameIndex(i))
            out[text(object->nextName(i))] = object->nextValue(i);
        return out;
    }
    std::vector<std::string> elements(Atom array)
    {
        std::vector<std::string> out;
        auto* a = atomPtr<ArrayObject>(array);
        for (uint32_t i = 0; i < a->getLength(); ++i)
            out.push_back(render(a->getUintProperty(i)));
        return out;
    }
    // The rendered members of a group, as a set.
    std::vector<std::string> members(Atom array)
    {
        std::vector<std::string> out = elements(array);
        std::sort(out.begin(), out.end());
        return out;
    }
    Atom part(Atom description, const char* name) { return properties(properties(description)["traits"])[name]; }

    Atom instanceOfC() { return construct(classC, {makeIntAtom(1)}); }

    PoolObject* pool = nullptr;
    ScriptEnv* entry = nullptr;
    ClassClosure* classC = nullptr;
    ClassClosure* classB = nullptr;
    ClassClosure* interfaceI = nullptr;
    std::deque<Multiname> m_names;
};

// What each flag fills: without the traits flag the traits are null; with it, each
// part is null unless its own flag asks for it; the instance flag describes a class's
// instances and leaves an instance without a description.
TEST_P(DescribeTypeTest, EachFlagFillsItsOwnPart)
{
    enum Value { kInstance, kClass };
    struct Case {
        uint32_t flags;
        Value value;
        bool isNull;
        bool isStatic;
        bool hasTraits;
        const char* parts; // the non-null parts, in the order below
    };
    const char* const partNames[] = {"bases", "interfaces", "metadata", "accessors", "methods", "variables",
                                     "constructor"};
    const Case cases[] = {
        {0, kInstance, false, false, false, ""},
        {kHideNsuriMethods, kInstance, false, false, false, ""},
        {kIncludeBases, kInstance, false, false, false, ""},
        {kIncludeInterfaces, kInstance, false, false, false, ""},
        {kIncludeVariables, kInstance, false, false, false, ""},
        {kIncludeAccessors, kInstance, false, false, false, ""},
        {kIncludeMethods, kInstance, false, false, false, ""},
        {kIncludeMetadata, kInstance, false, false, false, ""},
        {kIncludeConstructor, kInstance, false, false, false, ""},
        {kIncludeTraits, kInstance, false, false, true, ""},
        {kUseItraits, kInstance, true, false, false, ""},
        {kUseItraits, kClass, false, false, false, ""},
        {kHideObject, kInstance, false, false, false, ""},
        {kIncludeTraits | kHideNsuriMethods, kInstance, false, false, true, ""},
        {kIncludeTraits | kIncludeBases, kInstance, false, false, true, "bases"},
        {kIncludeTraits | kIncludeInterfaces, kInstance, false, false, true, "interfaces"},
        {kIncludeTraits | kIncludeVariables, kInstance, false, false, true, "variables"},
        {kIncludeTraits | kIncludeAccessors, kInstance, false, false, true, "accessors"},
        {kIncludeTraits | kIncludeMethods, kInstance, false, false, true, "methods"},
        {kIncludeTraits | kIncludeMetadata, kInstance, false, false, true, "metadata"},
        {kIncludeTraits | kIncludeConstructor, kInstance, false, false, true, "constructor"},
        {kIncludeTraits | kHideObject, kInstance, false, false, true, ""},
        {kAllButItraits, kInstance, false, false, true,
         "bases interfaces metadata accessors methods variables constructor"},
        // The class side: its initialiser takes no parameter.
        {kAllButItraits, kClass, false, true, true, "bases interfaces metadata accessors methods variables"},
        {kAllButItraits | kUseItraits, kClass, false, false, true,
         "bases interfaces metadata accessors methods variables constructor"},
    };
    for (const Case& c : cases) {
        const std::string what = "flags " + std::to_string(c.flags) + (c.value == kClass ? " of C" : " of a C");
        const Atom d = json(c.value == kClass ? classC->atom() : instanceOfC(), c.flags);
        if (c.isNull) {
            EXPECT_EQ(d, nullObjectAtom) << what;
            continue;
        }
        std::map<std::string, Atom> top = properties(d);
        EXPECT_EQ(top.size(), 5u) << what;
        EXPECT_EQ(render(top["name"]), "\"a.b::C\"") << what;
        EXPECT_EQ(top["isStatic"], booleanAtom(c.isStatic)) << what;
        EXPECT_EQ(top["isDynamic"], trueAtom) << what;
        if (!c.hasTraits) {
            EXPECT_EQ(top["traits"], nullObjectAtom) << what;
            continue;
        }
        std::map<std::string, Atom> traits = properties(top["traits"]);
        EXPECT_EQ(traits.size(), 7u) << what;
        const std::string wanted = std::string(" ") + c.parts + " ";
        for (const char* partName : partNames) {
            const bool present = wanted.find(std::string(" ") + partName + " ") != std::string::npos;
            EXPECT_EQ(traits[partName] != nullObjectAtom, present) << what << ": " << partName;
        }
    }
}

// The instance side of C with every flag: the bases nearest first, the interface, the
// constructor's parameters, the class's metadata in declaration order (this block is
// not the runtime's own, so "Version" and "native" stay), and the public members of C
// and B as sets: private, protected and internal members absent, Object's hidden, the
// interface's copy of `run` hidden behind C's, the user-namespace member with its URI.
TEST_P(DescribeTypeTest, TheInstanceSideListsThePublicMembersOfTheTypeAndItsBases)
{
    const Atom d = json(instanceOfC(), kAllButItraits);
    struct Part {
        const char* name;
        bool asSet;
        std::vector<std::string> expected;
    };
    const Part parts[] = {
        {"bases", false, {"\"a.b::B\"", "\"Object\""}},
        {"interfaces", false, {"\"a.b::I\""}},
        {"constructor", false, {"{optional:false,type:\"int\"}", "{optional:true,type:\"String\"}"}},
        {"metadata", false,
         {"{name:\"Shape\",value:[{key:\"kind\",value:\"derived\"},{key:\"\",value:\"keyless\"}]}",
          "{name:\"Version\",value:[{key:\"n\",value:\"1\"}]}",
          "{name:\"native\",value:[{key:\"cls\",value:\"none\"}]}"}},
        {"variables", true,
         {"{access:\"readonly\",metadata:null,name:\"limit\",type:\"int\",uri:null}",
          "{access:\"readwrite\",metadata:null,name:\"anything\",type:\"*\",uri:null}",
          "{access:\"readwrite\",metadata:[{name:\"Bound\",value:[{key:\"low\",value:\"0\"}]}],name:\"count\","
          "type:\"uint\",uri:null}",
          "{access:\"readwrite\",metadata:null,name:\"inherited\",type:\"Number\",uri:null}"}},
        {"accessors", true,
         {"{access:\"readonly\",declaredBy:\"a.b::C\",metadata:null,name:\"readOnly\",type:\"String\",uri:null}",
          // A setter-only property has its parameter's type.
          "{access:\"writeonly\",declaredBy:\"a.b::C\",metadata:null,name:\"writeOnly\",type:\"Boolean\",uri:null}",
          // The getter's metadata, then the setter's.
          "{access:\"readwrite\",declaredBy:\"a.b::C\",metadata:[{name:\"Paired\",value:[]},{name:\"Setter\","
          "value:[]}],name:\"both\",type:\"Array\",uri:null}",
          "{access:\"readonly\",declaredBy:\"a.b::B\",metadata:null,name:\"baseOnly\",type:\"int\",uri:null}"}},
        {"methods", true,
         {"{declaredBy:\"a.b::C\",metadata:[{name:\"Version\",value:[{key:\"since\",value:\"2\"}]},{name:\"native\","
          "value:[]}],name:\"run\",parameters:[{optional:false,type:\"int\"},{optional:true,type:\"String\"}],"
          "returnType:\"Boolean\",uri:null}",
          "{declaredBy:\"a.b::C\",metadata:null,name:\"untyped\",parameters:[{optional:false,type:\"*\"},"
          "{optional:true,type:\"*\"}],returnType:\"*\",uri:null}",
          // The override is declared by C.
          "{declaredBy:\"a.b::C\",metadata:null,name:\"shared\",parameters:[],returnType:\"void\",uri:null}",
          "{declaredBy:\"a.b::C\",metadata:null,name:\"inExtra\",parameters:[],returnType:\"void\","
          "uri:\"http://tarmo.invalid/extra\"}"}},
    };
    for (const Part& p : parts) {
        std::vector<std::string> expected = p.expected;
        if (p.asSet)
            std::sort(expected.begin(), expected.end());
        EXPECT_EQ(p.asSet ? members(part(d, p.name)) : elements(part(d, p.name)), expected) << p.name;
    }
    std::map<std::string, Atom> top = properties(d);
    EXPECT_EQ(top["isDynamic"], trueAtom);
    EXPECT_EQ(top["isFinal"], falseAtom);

    // The same type described again, and through its class, lists the same members in
    // the same order.
    EXPECT_EQ(render(json(instanceOfC(), kAllButItraits)), render(d));
    EXPECT_EQ(render(json(classC->atom(), kAllButItraits | kUseItraits)), render(d));
}

// The class side: Class and Object as bases, the static members, Class's prototype,
// no constructor and no metadata of its own (the class's metadata is its instances').
TEST_P(DescribeTypeTest, TheClassSideListsTheStaticMembers)
{
    const Atom d = json(classC->atom(), kAllButItraits);
    EXPECT_EQ(render(part(d, "bases")), "[\"Class\",\"Object\"]");
    EXPECT_EQ(render(part(d, "interfaces")), "[]");
    EXPECT_EQ(render(part(d, "metadata")), "[]");
    EXPECT_EQ(part(d, "constructor"), nullObjectAtom);
    EXPECT_EQ(render(part(d, "variables")),
              "[{access:\"readonly\",metadata:null,name:\"KIND\",type:\"String\",uri:null}]");
    EXPECT_EQ(render(part(d, "accessors")),
              "[{access:\"readonly\",declaredBy:\"Class\",metadata:null,name:\"prototype\",type:\"*\",uri:null}]");
    EXPECT_EQ(render(part(d, "methods")),
              "[{declaredBy:\"a.b::C\",metadata:null,name:\"make\",parameters:[],returnType:\"a.b::C\",uri:null}]");
    EXPECT_EQ(properties(d)["isStatic"], trueAtom);
}

// Object's own members (its AS3 methods) come out only when neither the root's members
// nor the namespaces with a URI that a base uses are hidden.
TEST_P(DescribeTypeTest, ObjectsMembersAreHiddenByEitherFlag)
{
    const std::string as3 = "uri:\"http://tarmo.invalid/AS3/2006/builtin\"";
    struct Case {
        uint32_t flags;
        size_t methodCount;
    };
    const Case cases[] = {
        {kIncludeTraits | kIncludeMethods, 7},
        {kIncludeTraits | kIncludeMethods | kHideObject, 4},
        {kIncludeTraits | kIncludeMethods | kHideNsuriMethods, 4},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> methods = members(part(json(instanceOfC(), c.flags), "methods"));
        EXPECT_EQ(methods.size(), c.methodCount) << "flags " << c.flags;
        size_t fromObject = 0;
        for (const std::string& m : methods)
            if (m.find("declaredBy:\"Object\"") != std::string::npos) {
                EXPECT_NE(m.find(as3), std::string::npos) << m;
                ++fromObject;
            }
        EXPECT_EQ(fromObject, c.methodCount - 4) << "flags " << c.flags;
    }
    const std::vector<std::string> withObject =
        members(part(json(instanceOfC(), kIncludeTraits | kIncludeMethods), "methods"));
    EXPECT_NE(std::find(withObject.begin(), withObject.end(),
                        "{declaredBy:\"Object\",metadata:null,name:\"hasOwnProperty\",parameters:[{optional:true,"
                        "type:\"*\"}],returnType:\"Boolean\"," + as3 + "}"),
              withObject.end());
}

// Types without a part: Object has no base and no slot, an interface no slot.
TEST_P(DescribeTypeTest, EmptyPartsAreEmptyArraysOrNullAsTheirKindSays)
{
    const Atom object = json(newObject()->atom(), kAllButItraits);
    EXPECT_EQ(render(part(object, "bases")), "[]");
    EXPECT_EQ(part(object, "variables"), nullObjectAtom) << "no slot: null, not an empty Array";
    EXPECT_EQ(part(object, "accessors"), nullObjectAtom);
    EXPECT_EQ(part(object, "methods"), nullObjectAtom) << "Object's methods are hidden";
    const Atom i = json(interfaceI->atom(), kAllButItraits | kUseItraits);
    EXPECT_EQ(render(properties(i)["name"]), "\"a.b::I\"");
    EXPECT_EQ(part(i, "variables"), nullObjectAtom);
    EXPECT_EQ(render(part(i, "bases")), "[]");
    // An interface is the root of its own chain: its members stay with HIDE_OBJECT.
    EXPECT_EQ(members(part(i, "methods")).size(), 1u);
    // The types of undefined and null have no base, no member and no instances.
    for (Atom value : {undefinedAtom, nullObjectAtom}) {
        const Atom d = json(value, kAllButItraits);
        EXPECT_EQ(render(properties(d)["name"]), value == undefinedAtom ? "\"void\"" : "\"null\"");
        EXPECT_EQ(properties(d)["isFinal"], trueAtom);
        EXPECT_EQ(render(part(d, "bases")), "[]");
        EXPECT_EQ(part(d, "methods"), nullObjectAtom);
        EXPECT_EQ(part(d, "constructor"), nullObjectAtom);
        EXPECT_EQ(json(value, kAllButItraits | kUseItraits), nullObjectAtom);
    }
}

// The runtime's own blocks keep their "Version" and "native" metadata to themselves.
TEST_P(DescribeTypeTest, TheRuntimesOwnBlocksHideVersionAndNativeMetadata)
{
    const PoolObject* nativePool = core.parsePlayerGlobalAbc(dn::bindingInfo());
    ASSERT_TRUE(nativePool->isNative());
    DomainEnv* libraryEnv = toplevel->mainScriptEnv()->scope()->abcEnv()->domainEnv();
    ScriptEnv* nativeEntry = core.preparePool(const_cast<PoolObject*>(nativePool),
                                              new (gc()) CodeContext(DomainEnv::create(&core, nativePool->domain(),
                                                                                       libraryEnv),
                                                                     nullptr),
                                              toplevel);
    ScriptObject* global = aotFindDefinition(nativeEntry, &qualified("n", "Marked"));
    auto* marked = atomPtr<ClassClosure>(getSlotAtom(global, dn::slot::Marked - 1));
    const Atom d = json(marked->atom(), kAllButItraits | kUseItraits);
    EXPECT_EQ(render(part(d, "metadata")), "[{name:\"Kept\",value:[{key:\"k\",value:\"v\"}]}]");
    EXPECT_EQ(render(part(d, "variables")),
              "[{access:\"readwrite\",metadata:[{name:\"Kept\",value:[]}],name:\"field\",type:\"int\",uri:null}]");
}

TEST_P(DescribeTypeTest, QualifiedNamesOfValuesAndTheirBases)
{
    struct Case {
        const char* what;
        Atom value;
        const char* name;
        const char* superclass; // null for none
    };
    const Case cases[] = {
        {"undefined", undefinedAtom, "void", nullptr},
        {"null", nullObjectAtom, "null", nullptr},
        {"5", makeIntAtom(5), "int", "Object"},
        {"5.5", doubleToAtom(gc(), 5.5), "Number", "Object"},
        {"a String", str("s"), "String", "Object"},
        {"C", classC->atom(), "a.b::C", "a.b::B"},
        {"a C", instanceOfC(), "a.b::C", "a.b::B"},
        {"B", classB->atom(), "a.b::B", "Object"},
        {"I", interfaceI->atom(), "a.b::I", nullptr},
        {"Array", toplevel->arrayClass()->atom(), "Array", "Object"},
        {"an Array", newArray({})->atom(), "Array", "Object"},
        {"Object", toplevel->objectClass()->atom(), "Object", nullptr},
        {"an Object", newObject()->atom(), "Object", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(render(className(c.value)), std::string("\"") + c.name + "\"") << c.what;
        const Atom super = superclassName(c.value);
        if (c.superclass)
            EXPECT_EQ(render(super), std::string("\"") + c.superclass + "\"") << c.what;
        else
            EXPECT_TRUE(isNull(super)) << c.what << ": " << render(super);
    }
}

// describeType's markup of C and of a C: the root's attributes, and its children by
// group, each group in the order of the description's Arrays (members compared as
// sets), type-level metadata after the members and the factory last, for the class
// alone.
TEST_P(DescribeTypeTest, TheMarkupFollowsTheDescription)
{
    struct Child {
        std::string kind;
        std::string markup;
    };
    const auto childrenOf = [&](XMLObject* x) {
        std::vector<Child> out;
        XMLListObject* list = x->children();
        for (uint32_t i = 0; i < list->length(); ++i) {
            XMLObject* child = list->xmlAt(i);
            out.push_back({text(child->localName()), coretest::text(child->toXMLString())});
        }
        return out;
    };
    // The kinds in order, and the markup of each group.
    const auto shape = [](const std::vector<Child>& children) {
        std::vector<std::string> kinds;
        std::map<std::string, std::vector<std::string>> groups;
        for (const Child& c : children) {
            if (kinds.empty() || kinds.back() != c.kind)
                kinds.push_back(c.kind);
            groups[c.kind].push_back(c.markup);
        }
        return std::make_pair(kinds, groups);
    };
    const auto firstLine = [](XMLObject* x) {
        const std::string markup = coretest::text(x->toXMLString());
        return markup.substr(0, markup.find('\n'));
    };
    const auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };

    XMLObject* ofClass = XMLObject::as(xml(classC->atom(), kAllButItraits));
    ASSERT_NE(ofClass, nullptr);
    EXPECT_EQ(firstLine(ofClass),
              "<type name=\"a.b::C\" base=\"Class\" isDynamic=\"true\" isFinal=\"true\" isStatic=\"true\">");
    const auto [classKinds, classGroups] = shape(childrenOf(ofClass));
    EXPECT_EQ(classKinds, (std::vector<std::string>{"extendsClass", "constant", "accessor", "method", "factory"}));
    EXPECT_EQ(classGroups.at("extendsClass"),
              (std::vector<std::string>{"<extendsClass type=\"Class\"/>", "<extendsClass type=\"Object\"/>"}));
    EXPECT_EQ(classGroups.at("method"),
              (std::vector<std::string>{"<method name=\"make\" declaredBy=\"a.b::C\" returnType=\"a.b::C\"/>"}));

    XMLObject* factory = childrenOf(ofClass).back().kind == "factory" ? ofClass->children()->xmlAt(
                                                                            ofClass->children()->length() - 1)
                                                                      : nullptr;
    ASSERT_NE(factory, nullptr);
    XMLObject* ofInstance = XMLObject::as(xml(instanceOfC(), kAllButItraits));
    ASSERT_NE(ofInstance, nullptr);
    EXPECT_EQ(firstLine(ofInstance),
              "<type name=\"a.b::C\" base=\"a.b::B\" isDynamic=\"true\" isFinal=\"false\" isStatic=\"false\">");
    for (XMLObject* side : {factory, ofInstance}) {
        const auto [kinds, groups] = shape(childrenOf(side));
        // Slots keep the name table's order, so constants and variables may interleave.
        std::vector<std::string> merged;
        for (const std::string& k : kinds)
            merged.push_back(k == "constant" ? "variable" : k);
        merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
        EXPECT_EQ(merged, (std::vector<std::string>{"extendsClass", "implementsInterface", "constructor", "variable",
                                                    "accessor", "method", "metadata"}));
        EXPECT_EQ(groups.at("constructor"),
                  (std::vector<std::string>{"<constructor>\n"
                                            "  <parameter index=\"1\" type=\"int\" optional=\"false\"/>\n"
                                            "  <parameter index=\"2\" type=\"String\" optional=\"true\"/>\n"
                                            "</constructor>"}));
        EXPECT_EQ(groups.at("constant"), (std::vector<std::string>{"<constant name=\"limit\" type=\"int\"/>"}));
        EXPECT_EQ(sorted(groups.at("variable")),
                  sorted({"<variable name=\"count\" type=\"uint\">\n  <metadata name=\"Bound\">\n"
                          "    <arg key=\"low\" value=\"0\"/>\n  </metadata>\n</variable>",
                          "<variable name=\"inherited\" type=\"Number\"/>",
                          "<variable name=\"anything\" type=\"*\"/>"}));
        EXPECT_EQ(sorted(groups.at("accessor")),
                  sorted({"<accessor name=\"readOnly\" access=\"readonly\" type=\"String\" declaredBy=\"a.b::C\"/>",
                          "<accessor name=\"writeOnly\" access=\"writeonly\" type=\"Boolean\" declaredBy=\"a.b::C\"/>",
                          "<accessor name=\"both\" access=\"readwrite\" type=\"Array\" declaredBy=\"a.b::C\">\n"
                          "  <metadata name=\"Paired\"/>\n  <metadata name=\"Setter\"/>\n</accessor>",
                          "<accessor name=\"baseOnly\" access=\"readonly\" type=\"int\" declaredBy=\"a.b::B\"/>"}));
        // Parameters first, then the member's metadata; a URI only for the member in a
        // user namespace.
        EXPECT_EQ(sorted(groups.at("method")),
                  sorted({"<method name=\"run\" declaredBy=\"a.b::C\" returnType=\"Boolean\">\n"
                          "  <parameter index=\"1\" type=\"int\" optional=\"false\"/>\n"
                          "  <parameter index=\"2\" type=\"String\" optional=\"true\"/>\n"
                          "  <metadata name=\"Version\">\n    <arg key=\"since\" value=\"2\"/>\n  </metadata>\n"
                          "  <metadata name=\"native\"/>\n</method>",
                          "<method name=\"shared\" declaredBy=\"a.b::C\" returnType=\"void\"/>",
                          "<method name=\"untyped\" declaredBy=\"a.b::C\" returnType=\"*\">\n"
                          "  <parameter index=\"1\" type=\"*\" optional=\"false\"/>\n"
                          "  <parameter index=\"2\" type=\"*\" optional=\"true\"/>\n</method>",
                          "<method name=\"inExtra\" declaredBy=\"a.b::C\" returnType=\"void\" "
                          "uri=\"http://tarmo.invalid/extra\"/>"}));
        EXPECT_EQ(groups.at("metadata"),
                  (std::vector<std::string>{"<metadata name=\"Shape\">\n  <arg key=\"kind\" value=\"derived\"/>\n"
                                            "  <arg key=\"\" value=\"keyless\"/>\n</metadata>",
                                            "<metadata name=\"Version\">\n  <arg key=\"n\" value=\"1\"/>\n</metadata>",
                                            "<metadata name=\"native\">\n  <arg key=\"cls\" value=\"none\"/>\n"
                                            "</metadata>"}));
        EXPECT_EQ(groups.count("factory"), 0u);
    }
}

TEST_P(DescribeTypeTest, DescribeTypeWithoutTheTraitsRaisesTheNullError)
{
    for (uint32_t flags : {0u, kIncludeTraits, kIncludeBases}) {
        const Raised r = raised([&] { xml(instanceOfC(), flags); });
        EXPECT_EQ(r.cls, toplevel->typeErrorClass()) << "flags " << flags;
        EXPECT_EQ(r.id, int32_t(errors::kNullObject)) << "flags " << flags;
    }
}

// Whole built-in classes describe without error, both sides.
TEST_P(DescribeTypeTest, BuiltInClassesDescribe)
{
    for (ClassClosure* cls : {toplevel->arrayClass(), toplevel->xmlClass(), toplevel->byteArrayClass(),
                              toplevel->objectClass(), toplevel->vectorIntClass()}) {
        XMLObject* x = XMLObject::as(xml(cls->atom(), kAllButItraits));
        ASSERT_NE(x, nullptr);
        EXPECT_GT(x->children()->length(), 0u);
    }
}

// A core with the player's API versions, the describecheck block read for all of them,
// and the describeold block read for the next-to-newest: a member of the newest version
// alone is described for the core's own code, not for that block's.
class VersionedDescribeTypeTest : public coretest::HeapTest {
protected:
    VersionedDescribeTypeTest()
    {
        coretest::setPlayerApiVersions(core);
        toplevel = startBuiltinLibrary(core).toplevel;
        const ApiMask every = (coretest::kNewestApiMask << 1) - 1;
        ScriptEnv* check = read(dc::abcData, dc::abcLength, dc::moduleEntry, every);
        versioned = atomPtr<ClassClosure>(
            getSlotAtom(aotFindDefinition(check, &qualified("a.b", "Versioned")), dc::slot::Versioned - 1));
        ScriptEnv* old = read(dold::abcData, dold::abcLength, dold::moduleEntry, kOlderApiMask);
        oldGlobal = aotFindDefinition(old, &qualified("old", "describe", kOlderApiMask));
    }
    ~VersionedDescribeTypeTest() override
    {
        releaseLazyValues(dc::moduleEntry.info);
        releaseLazyValues(dold::moduleEntry.info);
    }

    ScriptEnv* read(const uint8_t* data, size_t length, const AotModuleEntry& module, ApiMask mask)
    {
        const PoolBindingInfo binding{.abcData = data,
                                      .abcLength = length,
                                      .module = &module,
                                      .methodTable = module.info.methodTable,
                                      .methodCount = module.info.methodCount};
        DomainEnv* libraryEnv = toplevel->mainScriptEnv()->scope()->abcEnv()->domainEnv();
        DomainEnv* env = DomainEnv::create(&core, Domain::create(&core, libraryEnv->domain()), libraryEnv);
        AbcBuffer* buffer = new (gc()) AbcBuffer(data, length);
        PoolObject* pool = parseAbcBlock(core.readContext(), buffer, nullptr, env->domain(), &binding, mask);
        return core.preparePool(pool, new (gc()) CodeContext(env, nullptr), toplevel);
    }
    // The version before the newest.
    static constexpr ApiMask kOlderApiMask = coretest::kNewestApiMask >> 1;

    Multiname& qualified(const char* uri, const char* name, ApiMask mask = coretest::kNewestApiMask)
    {
        Namespace* ns =
            core.internNamespace(core.newNamespace(core.internConstantString(uri), NamespaceKind::Public, mask));
        m_names.emplace_back(ns, core.internConstantString(name));
        return m_names.back();
    }
    Atom property(Atom object, const char* name)
    {
        return atomPtr<ScriptObject>(object)->getAtomProperty(stringAtom(core.internConstantString(name)));
    }
    // The names of the methods a description lists, sorted.
    std::vector<std::string> methodNames(Atom description)
    {
        std::vector<std::string> names;
        auto* methods = atomPtr<ArrayObject>(property(property(description, "traits"), "methods"));
        for (uint32_t i = 0; i < methods->getLength(); ++i)
            names.push_back(coretest::text(core.atomToString(property(methods->getUintProperty(i), "name"))));
        std::sort(names.begin(), names.end());
        return names;
    }

    ExecCore core{gc()};
    Toplevel* toplevel = nullptr;
    ClassClosure* versioned = nullptr;
    ScriptObject* oldGlobal = nullptr;
    std::deque<Multiname> m_names;
    Gelmo::GCRoot m_fixtureRoot{gc(), this, sizeof(*this)};
};

TEST_F(VersionedDescribeTypeTest, MembersOfNewerVersionsAreHiddenFromOlderCallers)
{
    const uint32_t flags = kIncludeTraits | kIncludeMethods | kUseItraits | kHideObject;
    // No content code runs: the core's own version sees both.
    EXPECT_EQ(methodNames(describeTypeJSON(toplevel->mainScriptEnv()->global(), versioned->atom(), flags)),
              (std::vector<std::string>{"newest", "plain"}));
    // Through the older block's code.
    const Multiname& describe = qualified("old", "describe", kOlderApiMask);
    Atom argv[] = {oldGlobal->atom(), versioned->atom(), aotUintToAtom(&core, flags)};
    const Atom fromOld =
        toplevel->callProperty(oldGlobal->atom(), &describe, 2, argv, aotReceiverVTable(toplevel, oldGlobal->atom()));
    EXPECT_EQ(methodNames(fromOld), (std::vector<std::string>{"plain"}));
}

INSTANTIATE_TEST_SUITE_P(Debugger, DescribeTypeTest, ::testing::Bool(), debuggerName);

} // namespace
} // namespace ovrik::test
