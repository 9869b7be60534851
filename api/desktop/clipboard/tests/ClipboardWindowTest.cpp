// The general clipboard's text in SDL's window (SDL's dummy video driver): what script puts
// is SDL's clipboard text, and text SDL holds is what script reads.
#include "api/desktop/clipboard/ClipboardObject.h"
#include "testsupport/PlayerApiTest.h"
#include "testsupport/SecurityContexts.h"

#include "platform/SdlBackend.h"

#include "vm/core/StringHolders.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace ovrik::test {
namespace {

class ClipboardWindowTest : public PlayerApiTest {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (!platform::SdlBackend::available())
            GTEST_SKIP() << "SDL's dummy video driver cannot be initialised";
        platform::SdlConfig config;
        config.log = [](const std::string&) {};
        backend = platform::SdlBackend::create(std::move(config));
        ASSERT_TRUE(backend);
        player.setPlatformClipboard(backend->clipboard());
        application = new (gc()) PlayerCodeContext(
            libraryEnv, toplevel, contexts.make(vello::kSandboxApplication, 10, "app", movie->getHandle()));
    }
    void TearDown() override { player.setPlatformClipboard(nullptr); }

    vello::test::TestSecurityContexts contexts{player};
    PlayerCodeContext* application = nullptr;
    std::unique_ptr<platform::SdlBackend> backend;
};

TEST_F(ClipboardWindowTest, TheGeneralClipboardsTextIsSdls)
{
    auto* clipboards = static_cast<ClipboardClass*>(toplevel->getPlayerClass(pg::cid::Clipboard));
    ClipboardObject* general = nullptr;
    ASSERT_EQ(core.callInFrame(application, [&] {
                  general = clipboards->get_generalClipboard();
                  callMethod(pg::mid::Clipboard_setData, general,
                             {stringAtom(str("tarmo:text")), stringAtom(str("to the window")), trueAtom});
              }),
              nullptr);
    char* held = SDL_GetClipboardText();
    EXPECT_STREQ(held, "to the window");
    SDL_free(held);
    SDL_SetClipboardText("from the window");
    Atom read = undefinedAtom;
    ASSERT_EQ(core.callInFrame(application, [&] {
                  read = callMethod(pg::mid::Clipboard_getData, general,
                                    {stringAtom(str("tarmo:text")), stringAtom(str("originalPreferred"))});
              }),
              nullptr);
    Utf8StringHolder text(core.atomToString(read));
    EXPECT_STREQ(text.c_str(), "from the window");
}

} // namespace
} // namespace ovrik::test
