// vello.xml.XMLDocument: parsing into a tree of nodes with its declarations and id map,
// the text form, the status-to-error table with the reset after a failure; the refusals
// of quenby.utils.XMLUI; and the inert vello.security.XMLSignatureValidator with its
// enumerations.
#include "api/system/tests/XMLFixture.h"

#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"

#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class XMLDocumentTest : public XMLFixture {
protected:
    std::string nodeName(ScriptObject* doc) { return textOf(get(doc, "nodeName")); }
    bool hasChildren(ScriptObject* doc) { return call(doc, "hasChildNodes") == trueAtom; }
};

TEST_F(XMLDocumentTest, ParsedDocumentsWriteTheirTreeWithTheirDeclarations)
{
    struct Case {
        const char* name;
        const char* source;
        bool ignoreWhite;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"no source", nullptr, false, "<>"},
        {"an empty source", "", false, "<>"},
        {"the comment is dropped, the declaration and DOCTYPE kept",
         "<?xml version=\"1.0\"?><!DOCTYPE r><r>t</r><!--c-->", false, "<?xml version=\"1.0\"?><!DOCTYPE r><r>t</r>"},
        {"instructions are dropped", "<?p x?><r/>", false, "<r />"},
        {"whitespace between elements is text", "<r> <a/> </r>", false, "<r> <a /> </r>"},
        {"with ignoreWhite it goes, trailing whitespace of a text stays", "<r> <a/>  x  </r>", true,
         "<r><a />x  </r>"},
        {"CDATA becomes escaped text", "<r><![CDATA[<]]></r>", false, "<r>&lt;</r>"},
        {"references are decoded and written escaped", "<r a=\"&quot;&#65;\">&amp;&gt;</r>", false,
         "<r a=\"&quot;A\">&amp;&gt;</r>"},
        {"several declarations accumulate", "<?xml a?><?xml b?><r/>", false, "<?xml a?><?xml b?><r />"},
        {"the last DOCTYPE stays", "<!DOCTYPE a><!DOCTYPE b><r/>", false, "<!DOCTYPE b><r />"},
    };
    for (const Case& c : cases) {
        ScriptObject* doc = c.source ? document(c.source, c.ignoreWhite) : make(pg::cid::XMLDocument);
        EXPECT_EQ(raised(), "nothing") << c.name;
        EXPECT_EQ(toText(doc), c.text) << c.name;
    }
    ScriptObject* constructed = make(pg::cid::XMLDocument, "S", str("<a><b/></a>"));
    EXPECT_EQ(toText(constructed), "<a><b /></a>");
    EXPECT_EQ(get(constructed, "nodeName"), nullStringAtom);
    EXPECT_EQ(textOf(get(constructed, "nodeType")), "1");
}

TEST_F(XMLDocumentTest, FailedParsesRaiseTheTableErrorAndResetTheDocument)
{
    struct Case {
        const char* name;
        const char* source;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"an end tag that closes nothing, all closed", "<a></b></a>", "Error 2070"},
        {"an end tag that closes nothing, one left open", "<a></b>", "Error 1096"},
        {"an end tag naming a prefix of the open element", "<ab></a></ab>", "Error 2070"},
        {"an end tag naming more than the open element", "<a></ab></a>", "Error 2070"},
        {"a start tag with no end", "<a>", "Error 1096"},
        {"an unterminated comment with elements open", "<a><!--", "Error 1094"},
        {"an unterminated CDATA section", "<![CDATA[", "Error 1091"},
        {"an unterminated declaration", "<?xml v", "Error 1092"},
        {"an unterminated DOCTYPE", "<!DOCTYPE", "Error 1093"},
        {"a malformed element", "<a <", "Error 1090"},
        {"an unterminated attribute", "<a b='", "Error 1095"},
        {"an unterminated instruction", "<?p", "Error 2071"},
    };
    for (const Case& c : cases) {
        ScriptObject* doc = document("<old/>");
        call(doc, "parseXML", text(c.source));
        EXPECT_EQ(raised(), c.error) << c.name;
        EXPECT_EQ(nodeName(doc), "") << c.name;
        EXPECT_FALSE(hasChildren(doc)) << c.name;
        EXPECT_EQ(get(doc, "attributes"), get(doc, "attributes")) << c.name;
        EXPECT_EQ(toText(doc), "<>") << c.name;
    }
    ScriptObject* doc = document("<a></b></a>");
    EXPECT_EQ(messageOf(last), "Error #2070: Security sandbox violation: caller  cannot access Stage owned by .");
    doc = document("<?p");
    EXPECT_EQ(messageOf(last), "Error #2071: The Stage class does not implement this property or method.");
    // The declarations of the failed parse stay.
    doc = document("<?xml v?><a>");
    EXPECT_EQ(toText(doc), "<?xml v?><>");
    // A null source is refused after the document was emptied, without the reset.
    doc = document("<a/>");
    call(doc, "parseXML", nullStringAtom);
    EXPECT_EQ(raised(), "TypeError 2007");
    EXPECT_FALSE(hasChildren(doc));
    EXPECT_EQ(get(doc, "nodeName"), nullStringAtom);
}

TEST_F(XMLDocumentTest, IdMapIndexesElementsAndOnlyGrows)
{
    ScriptObject* doc = document("<r><a id=\"x\"/><b id=\"x\"/><c id=\"y\"/></r>");
    ScriptObject* idMap = objectAt(doc, "idMap");
    EXPECT_EQ(textOf(get(objectAt(idMap, "x"), "nodeName")), "b");
    call(doc, "parseXML", text("<z id=\"w\"/>"));
    EXPECT_EQ(objectAt(doc, "idMap"), idMap);
    EXPECT_EQ(textOf(get(objectAt(idMap, "w"), "nodeName")), "z");
    EXPECT_EQ(textOf(get(objectAt(idMap, "y"), "nodeName")), "c");
    EXPECT_EQ(toText(doc), "<z id=\"w\" />");

    // An end tag's id indexes a node of its own, named with the slash, in no tree.
    call(doc, "parseXML", text("<r><a></a id=\"v\"></r>"));
    EXPECT_EQ(raised(), "nothing");
    ScriptObject* closing = objectAt(idMap, "v");
    EXPECT_EQ(textOf(get(closing, "nodeName")), "/a");
    EXPECT_EQ(get(closing, "parentNode"), nullObjectAtom);
    EXPECT_EQ(toText(closing), "</a id=\"v\" />");
    EXPECT_EQ(toText(doc), "<r><a /></r>");

    // Made by the document, attached nowhere.
    ScriptObject* made = atomPtr<ScriptObject>(call(doc, "createElement", text("e")));
    EXPECT_EQ(toText(made), "<e />");
    EXPECT_EQ(get(made, "parentNode"), nullObjectAtom);
    EXPECT_EQ(callText(atomPtr<ScriptObject>(call(doc, "createTextNode", text("<"))), "toString"), "&lt;");

    // With idMap taken away, an id attribute raises TypeError 1009 straight out.
    set(doc, "idMap", nullObjectAtom);
    call(doc, "parseXML", text("<k/><a id=\"x\"/>"));
    EXPECT_EQ(raised(), "TypeError 1009");
    EXPECT_EQ(toText(doc), "<k />");
}

TEST_F(XMLDocumentTest, AVeryDeepDocumentEndsInACatchableStackOverflowNotACrash)
{
    constexpr int kDepth = 5000;
    std::string source;
    for (int i = 0; i < kDepth; ++i)
        source += "<a>";
    for (int i = 0; i < kDepth; ++i)
        source += "</a>";
    ScriptObject* doc = document(source.c_str());
    EXPECT_EQ(raised(), "nothing");
    ExceptionRecord* thrown = asMovie([&] {
        core.setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 256 * 1024);
        toplevel->callPublicMethod(doc->atom(), str("toString"), "");
    });
    EXPECT_EQ(raised(thrown), "StackOverflowError 0");
}

TEST_F(XMLDocumentTest, XMLUIRefusesConstructionAndEveryOperation)
{
    make(pg::cid::XMLUI);
    EXPECT_EQ(raised(), "ArgumentError 2012");
    EXPECT_EQ(messageOf(last), "Error #2012: quenby.utils::XMLUI class cannot be instantiated.");
    ScriptObject* xmlui = toplevel->getPlayerClass(pg::cid::XMLUI);
    const std::pair<const char*, std::vector<Atom>> operations[] = {
        {"getProperty", {nullStringAtom}}, {"setProperty", {text("p"), nullStringAtom}}, {"accept", {}}, {"cancel", {}}};
    for (const auto& [name, args] : operations) {
        call(xmlui, name, args.size() > 0 ? args[0] : kNone, args.size() > 1 ? args[1] : kNone);
        EXPECT_EQ(raised(), "IllegalOperationError 2013") << name;
    }
    EXPECT_EQ(messageOf(last), "Error #2013: Feature can only be used in Vello Authoring.");
}

TEST_F(XMLDocumentTest, TheSignatureValidatorOnlyKeepsItsSettings)
{
    ScriptObject* validatorClass = toplevel->getPlayerClass(pg::cid::XMLSignatureValidator);
    EXPECT_EQ(get(validatorClass, "isSupported"), falseAtom);
    ScriptObject* validator = make(pg::cid::XMLSignatureValidator);
    ASSERT_EQ(raised(), "nothing");
    EXPECT_EQ(get(validator, "uriDereferencer"), nullObjectAtom);
    EXPECT_EQ(get(validator, "useSystemTrustStore"), falseAtom);
    EXPECT_EQ(textOf(get(validator, "revocationCheckSetting")), "(null)");
    EXPECT_EQ(textOf(get(validator, "referencesValidationSetting")), "(null)");
    for (const char* value : {"bestEffort", "no such setting"}) {
        set(validator, "revocationCheckSetting", text(value));
        EXPECT_EQ(textOf(get(validator, "revocationCheckSetting")), value);
    }
    set(validator, "useSystemTrustStore", trueAtom);
    EXPECT_EQ(get(validator, "useSystemTrustStore"), trueAtom);

    auto* target = dynamic_cast<EventDispatcherObject*>(validator);
    ASSERT_NE(target, nullptr);
    for (const char* type : {"complete", "error"})
        add(target, type, function(type));
    call(validator, "verify", nullObjectAtom);
    EXPECT_EQ(raised(), "nothing");
    EXPECT_TRUE(calls.empty());
    for (const char* status : {"validityStatus", "referencesStatus", "digestStatus", "identityStatus"})
        EXPECT_EQ(textOf(get(validator, status)), "unknown") << status;
    for (const char* detail : {"signerCN", "signerDN", "signerTrustSettings", "signerExtendedKeyUsages"})
        EXPECT_TRUE(isNull(get(validator, detail))) << detail;

    const std::pair<uint32_t, std::vector<std::pair<const char*, const char*>>> enumerations[] = {
        {pg::cid::RevocationCheckSettings,
         {{"NEVER", "never"}, {"BEST_EFFORT", "bestEffort"}, {"REQUIRED_IF_AVAILABLE", "requiredIfInfoAvailable"},
          {"ALWAYS_REQUIRED", "alwaysRequired"}}},
        {pg::cid::SignatureStatus, {{"VALID", "valid"}, {"INVALID", "invalid"}, {"UNKNOWN", "unknown"}}},
        {pg::cid::ReferencesValidationSetting,
         {{"VALID_IDENTITY", "validIdentity"}, {"VALID_OR_UNKNOWN_IDENTITY", "validOrUnknownIdentity"},
          {"NEVER", "never"}}},
        {pg::cid::SignerTrustSettings,
         {{"SIGNING", "signing"}, {"CODE_SIGNING", "codeSigning"}, {"PLAYLIST_SIGNING", "playlistSigning"}}},
    };
    for (const auto& [cid, constants] : enumerations) {
        for (const auto& [name, value] : constants)
            EXPECT_EQ(textOf(get(toplevel->getPlayerClass(cid), name)), value) << name;
    }
    ScriptObject* nodeTypes = toplevel->getPlayerClass(pg::cid::XMLNodeType);
    EXPECT_EQ(textOf(get(nodeTypes, "XML_DECLARATION")), "13");
    EXPECT_EQ(textOf(get(nodeTypes, "DOCUMENT_TYPE_NODE")), "10");
}

} // namespace
} // namespace ovrik::test
