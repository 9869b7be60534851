// The compiled device classes: CameraUI.launch's strict media-type check before
// internalLaunch (a subclass's override reached), Camera.isSupported, the constants of
// MediaType and CameraUI, and an interface call of addEventListener on a CameraUI.
#include "testsupport/PlayerApiTest.h"
#include "testsupport/SecurityContexts.h"
#include "testsupport/TestModule.h"

#include "api/display-compiled/tests/devicetests_module.h"
#include "device/media/CameraUI.h"

#include "vm/core/StringHolders.h"
#include "vm/exec/MachineTypes.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/AotLateBound.h"

#include <string>
#include <vector>

namespace ovrik {
namespace {
std::vector<std::string>* g_launches = nullptr;
} // namespace

namespace devicetests::compiled {

Atom RecordingCameraUI_internalLaunch(ScriptObject* self, String* mediaType, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const Utf8StringHolder text(mediaType);
    if (g_launches)
        g_launches->emplace_back(text.c_str() ? text.c_str() : "(null)");
    return undefinedAtom;
}

} // namespace devicetests::compiled

namespace test {
namespace {

class DeviceClassesTest : public PlayerApiTest {
protected:
    DeviceClassesTest()
    {
        g_launches = &launches;
        application = new (gc()) PlayerCodeContext(
            libraryEnv, toplevel, contexts.make(vello::kSandboxApplication, 10, "movie", movie->getHandle()));
    }
    ~DeviceClassesTest() override { g_launches = nullptr; }

    ClassClosure* playerClass(uint32_t cid)
    {
        ClassClosure* cls = nullptr;
        EXPECT_EQ(asMovie([&] { cls = toplevel->getPlayerClass(cid); }), nullptr);
        return cls;
    }
    ScriptObject* recordingCameraUI()
    {
        ScriptObject* made = nullptr;
        // Only application content makes a camera interface.
        EXPECT_EQ(core.callInFrame(application, [&] { made = module.make("RecordingCameraUI"); }), nullptr);
        return made;
    }
    // CameraUI.launch on `receiver`; the error number of what it threw.
    int32_t launch(ScriptObject* receiver, Atom type)
    {
        return errorIdOf(asMovie([&] { callMethod(pg::mid::CameraUI_launch, receiver, {type}); }));
    }
    std::string text(Atom value)
    {
        if (!isString(value))
            return "(not a string)";
        const Utf8StringHolder holder(atomPtr<String>(value));
        return holder.c_str();
    }

    std::vector<std::string> launches;
    vello::test::TestSecurityContexts contexts{player};
    PlayerCodeContext* application = nullptr;
    TestModule module{core, toplevel, devicetests::moduleEntry, "vello.media"};
};

TEST_F(DeviceClassesTest, LaunchTakesOnlyTheExactMediaTypesToInternalLaunch)
{
    ScriptObject* cameraUI = recordingCameraUI();
    ASSERT_NE(cameraUI, nullptr);
    struct Case {
        const char* what;
        Atom type;
        int32_t error;
    };
    const Case cases[] = {
        {"image", stringAtom(str("image")), 0},
        {"IMAGE", stringAtom(str("IMAGE")), 2004},
        {"empty", stringAtom(str("")), 2004},
        {"null", nullStringAtom, 2004},
        {"video", stringAtom(str("video")), 0},
        {"image with a blank", stringAtom(str("image ")), 2004},
    };
    for (const Case& c : cases)
        EXPECT_EQ(launch(cameraUI, c.type), c.error) << c.what;
    EXPECT_EQ(launches, (std::vector<std::string>{"image", "video"})) << "the override, through the method table";

    // The library's own internalLaunch is native: without a camera screen it reports
    // "unavailable" as an event and throws nothing; the check before it still refuses.
    ScriptObject* plain = nullptr;
    ClassClosure* const cls = playerClass(pg::cid::CameraUI);
    EXPECT_EQ(core.callInFrame(application, [&] { plain = toplevel->constructObject(cls, ""); }), nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(launch(plain, stringAtom(str("IMAGE"))), 2004);
    EXPECT_EQ(launch(plain, stringAtom(str("image"))), 0);
}

TEST_F(DeviceClassesTest, CameraIsSupportedAndTheConstantsHoldTheirValues)
{
    Atom supported = undefinedAtom;
    EXPECT_EQ(asMovie([&] {
                  supported = callMethod(pg::mid::Camera_static_get_isSupported, playerClass(pg::cid::Camera));
              }),
              nullptr);
    EXPECT_EQ(supported, trueAtom);
    ClassClosure* mediaType = playerClass(pg::cid::MediaType);
    EXPECT_EQ(text(getSlotAtom(mediaType, pg::slot::MediaType_static_IMAGE - 1)), "image");
    EXPECT_EQ(text(getSlotAtom(mediaType, pg::slot::MediaType_static_VIDEO - 1)), "video");
    auto* cameraUI = dynamic_cast<CameraUIClass*>(playerClass(pg::cid::CameraUI));
    ASSERT_NE(cameraUI, nullptr);
    EXPECT_EQ(cameraUI->m_slots.kInvalidParamError, 2004u);
}

TEST_F(DeviceClassesTest, AnInterfaceCallOfAddEventListenerRegistersOnACameraUI)
{
    auto* cameraUI = dynamic_cast<CameraUIObject*>(recordingCameraUI());
    ASSERT_NE(cameraUI, nullptr);
    RecordingFunction* listener = function("complete");
    EXPECT_EQ(asMovie([&] {
                  aotCallInterface(methodEnv(pg::mid::EventDispatcher_addEventListener, cameraUI), cameraUI,
                                   pg::ifn::IEventDispatcher_addEventListener, wordOfPointer(str("complete")),
                                   wordOfPointer(listener), wordOfBool(false), wordOfInt(0), wordOfBool(false));
              }),
              nullptr);
    EXPECT_TRUE(cameraUI->hasEventListener(str("complete")));
}

} // namespace
} // namespace test
} // namespace ovrik
