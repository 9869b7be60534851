// vello.system.Capabilities over both real libraries: the getters read the older
// engine's capabilities object as the player fills it (its query, then the host's
// members), see what an older-engine movie assigns there, answer neutral values for
// what is missing or of another kind; and the player's default user agent.
#include "api/net/URLRequestObject.h"
#include "api/system/CapabilitiesClass.h"
#include "testsupport/PlayerApiTest.h"

#include "player/host/HostCapabilities.h"
#include "player/movie/LoadingState.h"
#include "player/objects/ScriptAtom.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptProperty.h"
#include "player/script2/ScriptGlobals.h"

#include "net/http/RequestHeaders.h"
#include "net/http/security/SecurityScopes.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/core/String.h"

#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class CapabilitiesTest : public PlayerApiTest {
protected:
    CapabilitiesClass* capabilities()
    {
        return dynamic_cast<CapabilitiesClass*>(toplevel->getPlayerClass(pg::cid::Capabilities));
    }
    // The older engine's object, made with the player's globals as the getters make it.
    vello::ScriptObject* capabilitiesObject()
    {
        const vello::StrictModeManager scope(player, &context);
        vello::ScriptObject* const global = player.scriptGlobals().getSystemObject(true);
        vello::ScriptObject* const system = global->findMemberByName("System")->m_value.object();
        return system->findMemberByName("capabilities")->m_value.object();
    }
    // What the host adds for a device of `swfVersion` content whose languages are `languages`.
    void fillHostMembers(int swfVersion, const char* languages)
    {
        vello::HostDevice device;
        device.preferredLanguages = languages;
        device.languageCode = vello::languageCodeFor(languages);
        const vello::StrictModeManager scope(player, &context);
        vello::fillPlatformCapabilities(player, capabilitiesObject(), swfVersion, device);
    }
    // An older-engine movie's assignment.
    void assign(const char* name, const vello::ScriptAtom& value)
    {
        vello::ScriptAtom key;
        player.scriptNames().makeName(key, name);
        capabilitiesObject()->setMember(key, value);
    }
    vello::ScriptAtom text(const char* value)
    {
        vello::ScriptAtom atom;
        atom.setCString(player, value, 10);
        return atom;
    }
    Atom read(const char* name)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(capabilities()->atom(), str(name)); }), nullptr)
            << name;
        return value;
    }
    std::string textOf(Atom value) { return isNull(value) ? "(null)" : coretest::text(core.atomToString(value)); }
    std::vector<std::string> languages()
    {
        std::vector<std::string> out;
        ArrayObject* array = nullptr;
        EXPECT_EQ(asMovie([&] { array = capabilities()->get_languages(); }), nullptr);
        for (uint32_t i = 0; array && i < array->getLength(); ++i)
            out.push_back(textOf(array->getUintProperty(i)));
        return out;
    }
};

TEST_F(CapabilitiesTest, TheRecordsAndTheHostsValues)
{
    ASSERT_NE(capabilities(), nullptr);
    fillHostMembers(10, "pt-BR;fr");
    const struct {
        const char* name;
        const char* value;
    } texts[] = {{"version", "TARMO 10,2,153,1"}, {"playerType", "Desktop"}, {"cpuArchitecture", "ARM"},
                 {"maxLevelIDC", "5.1"},        {"manufacturer", "Quenby iOS"}, {"screenColor", "color"}};
    for (const auto& row : texts)
        EXPECT_EQ(textOf(read(row.name)), row.value) << row.name;
    EXPECT_EQ(read("hasAccessibility"), falseAtom) << "the record overrides the first stage";
    EXPECT_EQ(read("hasTLS"), trueAtom) << "the record overrides the first stage";
    EXPECT_EQ(read("hasMP3"), trueAtom);
    EXPECT_EQ(read("supports64BitProcesses"), falseAtom);
    EXPECT_EQ(AvmCore::toNumber(read("pixelAspectRatio")), 1);
    uint32_t internal = 1;
    EXPECT_EQ(asMovie([&] { internal = capabilities()->get__internal(); }), nullptr);
    EXPECT_EQ(internal, 0u) << "the object has no such member";
    EXPECT_EQ(languages(), (std::vector<std::string>{"pt-BR", "fr"}));

    fillHostMembers(8, "en");
    EXPECT_EQ(textOf(read("manufacturer")), "Brakemoor iOS");

    for (const auto& [kind, name] : {std::pair{0, "none"}, std::pair{1, "finger"}, std::pair{2, "stylus"}}) {
        player.touchKind = kind;
        EXPECT_EQ(textOf(read("touchscreenType")), name) << kind;
    }
}

TEST_F(CapabilitiesTest, TheGettersReadTheLiveObjectAndAnswerNeutralValues)
{
    ASSERT_NE(capabilities(), nullptr);
    assign("os", text("Plan 9"));
    EXPECT_EQ(textOf(read("os")), "Plan 9") << "an older-engine movie's assignment";

    // The array and its object are the movie's: an atom refuses an object of another
    // security domain.
    const vello::StrictModeManager scope(player, &context);
    vello::ScriptObject* const mixed = player.scriptGlobals().newArrayObject(4);
    vello::ScriptAtom number;
    number.setNumber(player, 5);
    vello::ScriptAtom object;
    object.setNewObject(player);
    vello::appendElement(player, mixed, text("de"));
    vello::appendElement(player, mixed, number);
    vello::appendElement(player, mixed, object);
    vello::appendElement(player, mixed, text("it"));
    vello::ScriptAtom array;
    array.setObject(mixed);
    assign("languages", array);
    const uint32_t held = object.object()->refCount();
    for (int read = 0; read < 2; ++read)
        EXPECT_EQ(languages(), (std::vector<std::string>{"de", "it"})) << "the others are skipped, leaving no hole";
    EXPECT_EQ(object.object()->refCount(), held) << "reading the array keeps its elements' counts";

    assign("hasTLS", text("yes"));
    assign("screenDPI", text("163"));
    assign("languages", number);
    vello::ScriptAtom flag;
    flag.setBoolean(true);
    assign("os", flag);
    EXPECT_EQ(read("hasTLS"), falseAtom);
    EXPECT_EQ(AvmCore::toNumber(read("screenDPI")), 0);
    EXPECT_TRUE(isNull(read("languages")));
    EXPECT_TRUE(isNull(read("os")));
    EXPECT_EQ(read("hasPrinting"), falseAtom);
}

TEST_F(CapabilitiesTest, TheDefaultUserAgentNamesTheFirstLanguage)
{
    fillHostMembers(10, "fr;de");
    std::string agent;
    EXPECT_EQ(asMovie([&] { agent = buildDefaultUserAgent(toplevel); }), nullptr);
    EXPECT_EQ(agent, vello::formatUserAgent("fr"));
    const std::string product = vello::LoadingState::kUserAgent;
    EXPECT_EQ(agent.substr(agent.size() - product.size()), product);
    EXPECT_EQ(agent.rfind("Mozilla/5.0 (X11; U; Linux ", 0), 0u) << agent;

    auto* const request = dynamic_cast<URLRequestObject*>(construct(pg::cid::URLRequest));
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(coretest::text(request->get_userAgent()), agent) << "a new request's default";

    capabilitiesObject()->deleteMember([&] {
        vello::ScriptAtom key;
        player.scriptNames().makeName(key, "languages");
        return key;
    }());
    EXPECT_EQ(asMovie([&] { agent = buildDefaultUserAgent(toplevel); }), nullptr);
    EXPECT_EQ(agent, vello::formatUserAgent("")) << "no language";
    EXPECT_NE(agent.find("; ) AppleWebKit"), std::string::npos) << agent;
}

} // namespace
} // namespace ovrik::test
