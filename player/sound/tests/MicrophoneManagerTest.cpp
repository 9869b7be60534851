// The microphone managers: the device count, names and default of the machine's list,
// the setting "defaultmicrophone", the cache `clear` empties, the lookup of a script
// value's instance, and the devices the platform manager destroys.
#include "player/sound/MicrophoneManager.h"

#include "player/core/CString.h"
#include "player/core/StringRep16.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptAtom.h"
#include "player/objects/ScriptObject.h"

#include "testsupport/CollectorFixture.h"

#include "platform/MicrophoneList.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vello {
namespace {

// A player whose setting "defaultmicrophone" is `defaultMicrophone`.
class SettingPlayer final : public CorePlayer {
public:
    using CorePlayer::CorePlayer;
    void readSetting(const char* name, ScriptAtom& out) override
    {
        if (std::string(name) == "defaultmicrophone")
            out.setCString(*this, defaultMicrophone.c_str(), 10);
        else
            out.setUndefined();
    }
    std::string defaultMicrophone;
};

// Counts the questions the platform manager is asked.
class CountingList final : public platform::MicrophoneList {
public:
    int32_t count() override
    {
        ++countQuestions;
        return int32_t(names.size());
    }
    int32_t defaultIndex() override
    {
        ++defaultQuestions;
        return 1;
    }
    std::string name(int32_t index) override
    {
        return index >= 0 && size_t(index) < names.size() ? names[size_t(index)] : "";
    }

    std::vector<std::string> names = {"Built-in", "USB Headset", "Line In"};
    int countQuestions = 0;
    int defaultQuestions = 0;
};

class MicrophoneManagerTest : public ovrik::test::CollectorTest {
protected:
    MicrophoneManagerTest() { player->sound().m_microphoneManager = &devices; }

    std::string nameOf(int32_t index)
    {
        ScriptAtom value;
        microphones.deviceName(index, value);
        if (value.kind() != ScriptAtom::kString)
            return "(not a string)";
        char* text = value.toUTF8CString();
        std::string name = text ? text : "";
        freeCString(text);
        return name;
    }

    CountingList list;
    CTMicrophoneManager devices{nullptr, &list};
    MicrophoneDevice device{0, 50, false, nullptr};
    std::unique_ptr<SettingPlayer> player = std::make_unique<SettingPlayer>(gc());
    CoreMicrophoneManager microphones{*player};
};

TEST_F(MicrophoneManagerTest, NamesComeFromTheMachinesListAndMinusOneIsTheDefault)
{
    EXPECT_EQ(microphones.deviceCount(), 3);
    EXPECT_EQ(nameOf(0), "Built-in");
    EXPECT_EQ(nameOf(2), "Line In");
    EXPECT_EQ(nameOf(-1), "USB Headset");
    ScriptAtom unknown;
    microphones.deviceName(7, unknown);
    EXPECT_TRUE(unknown.isUndefined()) << "an index the machine does not have";
    char* copy = devices.newDeviceName(1);
    EXPECT_STREQ(copy, "USB Headset");
    freeCString(copy);
    EXPECT_EQ(devices.newDeviceName(3), nullptr);
}

TEST_F(MicrophoneManagerTest, TheSettingChoosesTheDefaultByExactName)
{
    struct Case {
        const char* setting;
        int32_t index;
    };
    const Case cases[] = {
        {"", 1}, {"Line In", 2}, {"Built-in", 0}, {"line in", 1}, {"No Such Microphone", 1},
    };
    for (const Case& c : cases) {
        player->defaultMicrophone = c.setting;
        EXPECT_EQ(microphones.defaultDeviceIndex(), c.index) << '"' << c.setting << '"';
    }
    EXPECT_EQ(list.defaultQuestions, 1) << "the platform's default is read once";
}

TEST_F(MicrophoneManagerTest, ClearReadsTheCountAgainAndKeepsTheDefault)
{
    EXPECT_EQ(microphones.deviceCount(), 3);
    EXPECT_EQ(microphones.deviceCount(), 3);
    EXPECT_EQ(list.countQuestions, 1);
    EXPECT_EQ(microphones.defaultDeviceIndex(), 1);
    list.names.pop_back();
    microphones.addInstance(new MicrophoneInstance(*player, &device));
    microphones.addInstance(new MicrophoneInstance(*player, &device));
    microphones.clear();
    EXPECT_EQ(microphones.instances(), nullptr);
    EXPECT_EQ(microphones.cachedDeviceCount(), -1);
    EXPECT_EQ(microphones.cachedDefaultIndex(), 1);
    EXPECT_EQ(microphones.deviceCount(), 2);
    EXPECT_EQ(list.defaultQuestions, 1);
}

TEST_F(MicrophoneManagerTest, FindInstanceAnswersOnlyThisPlayersInstances)
{
    auto* mine = new MicrophoneInstance(*player, &device);
    microphones.addInstance(mine);
    MicrophoneInstance foreign(*player, &device);

    ScriptObject* holder = player->newScriptObject();
    holder->ownNativeRecord()->m_nativeData = reinterpret_cast<uintptr_t>(mine);
    ScriptAtom object;
    object.setObject(holder);
    EXPECT_EQ(microphones.findInstance(object), mine);

    ScriptObject* other = player->newScriptObject();
    other->ownNativeRecord()->m_nativeData = reinterpret_cast<uintptr_t>(&foreign);
    ScriptAtom otherObject;
    otherObject.setObject(other);
    ScriptAtom plain;
    plain.setObject(player->newScriptObject());
    ScriptAtom number;
    number.setNumber(*player, 3.5);
    ScriptAtom text;
    text.setCString(*player, "microphone", 10);
    ScriptAtom undefined;
    for (const ScriptAtom* value : {&otherObject, &plain, &number, &text, &undefined})
        EXPECT_EQ(microphones.findInstance(*value), nullptr);
    object.release();
    otherObject.release();
    plain.release();
}

TEST(CTMicrophoneManagerTest, DestroyingTheManagerDestroysEveryListedDevice)
{
    // Static for the local class's destructor; a repeated run counts afresh.
    static int destroyed;
    destroyed = 0;
    class CountedDevice final : public MicrophoneDevice {
    public:
        using MicrophoneDevice::MicrophoneDevice;
        ~CountedDevice() override { ++destroyed; }
    };
    platform::NamedMicrophoneList list({"One", "Two"});
    {
        CTMicrophoneManager manager(nullptr, &list);
        EXPECT_EQ(manager.deviceCount(), 2);
        EXPECT_EQ(manager.defaultDeviceIndex(), 0);
        manager.addDevice(new CountedDevice(0, 50, false, nullptr));
        manager.addDevice(new CountedDevice(1, 50, false, nullptr));
        ASSERT_NE(manager.devices(), nullptr);
        EXPECT_EQ(manager.devices()->index(), 0);
        EXPECT_EQ(manager.devices()->m_next->index(), 1);
    }
    EXPECT_EQ(destroyed, 2);
    CTMicrophoneManager none(nullptr, nullptr);
    EXPECT_EQ(none.deviceCount(), 0);
}

} // namespace
} // namespace vello
