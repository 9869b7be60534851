// The device list and the lookup that gives a movie its microphone: instances by index
// and default, devices kept by name over re-enumeration, retired ones, and the native
// 2104 of the older engine called through the engine's own call path.
#include "player/sound/MicrophoneManager.h"
#include "player/sound/MicrophoneNative.h"

#include "player/core/CString.h"
#include "player/host/CTGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptAtom.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/ScriptCalls.h"
#include "player/script2/ScriptServices.h"

#include "platform/MicrophoneList.h"
#include "testsupport/CollectorFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vello {
namespace {

// The machine's list, changed by the test between enumerations.
class ChangingList final : public platform::MicrophoneList {
public:
    int32_t count() override { return int32_t(names.size()); }
    int32_t defaultIndex() override { return 0; }
    std::string name(int32_t index) override
    {
        return index >= 0 && size_t(index) < names.size() ? names[size_t(index)] : "";
    }
    std::vector<std::string> names = {"Built-in"};
};

class InstancesPlayer final : public CorePlayer {
public:
    using CorePlayer::CorePlayer;
    CoreMicrophoneManager* microphoneInstances() override { return instances.get(); }
    std::unique_ptr<CoreMicrophoneManager> instances;
};

class MicrophoneLookupTest : public ovrik::test::CollectorTest {
protected:
    MicrophoneLookupTest()
    {
        // The globals make the device list over the machine's, and name the devices.
        globals.setMicrophones(&list);
        globals.init();
        globals.addRef();
        for (auto& player : players) {
            player = std::make_unique<InstancesPlayer>(gc());
            player->sound().m_microphoneManager = globals.microphoneManager;
            player->instances = std::make_unique<CoreMicrophoneManager>(*player);
        }
    }
    ~MicrophoneLookupTest() override
    {
        for (auto& player : players)
            player->instances->clear();
        for (auto& player : players)
            player.reset();
        globals.release();
        globals.shutdown();
    }

    CoreMicrophoneManager& microphones(int which = 0) { return *players[which]->instances; }
    InstancesPlayer& player() { return *players[0]; }

    ScriptObject* lookup(int32_t index, int which = 0)
    {
        ScriptAtom out;
        microphones(which).getMicrophone(out, index);
        ScriptObject* const object = out.kind() == ScriptAtom::kObject ? out.object() : nullptr;
        out.release();
        return object;
    }
    MicrophoneInstance* instanceOf(ScriptObject* object)
    {
        return static_cast<MicrophoneInstance*>(reinterpret_cast<void*>(object->nativeRecord()->m_nativeData));
    }

    // Native 2104's function `number` called on `self` as the engine calls a method.
    ScriptAtom call(ScriptObject* self, uint32_t number, const std::vector<ScriptAtom>& args = {})
    {
        ScriptAtom function;
        player().newNativeFunction(2104, number, false, function);
        ScriptAtom key;
        player().scriptNames().makeName(key, "microphoneNative");
        self->setMember(key, function);
        function.release();
        for (size_t i = args.size(); i-- > 0;)
            player().stack().push(args[i]);
        player().scriptCalls().callMethod(self, nullptr, key, int32_t(args.size()), false, nullptr, 0, false);
        return player().stack().pop();
    }
    double number(const ScriptAtom& value) { return player().toNumber(value); }
    std::string text(const ScriptAtom& value)
    {
        char* utf8 = value.toUTF8CString();
        std::string out = utf8 ? utf8 : "(none)";
        freeCString(utf8);
        return out;
    }
    ScriptAtom integer(int32_t value)
    {
        ScriptAtom atom;
        atom.setInt(value, player());
        return atom;
    }

    ChangingList list;
    CTGlobals globals;
    std::unique_ptr<InstancesPlayer> players[2];
};

TEST_F(MicrophoneLookupTest, TheDefaultAndIndexZeroAreTwoInstancesOfOneDevice)
{
    ScriptObject* const byDefault = lookup(-1);
    ScriptObject* const byIndex = lookup(0);
    ASSERT_NE(byDefault, nullptr);
    ASSERT_NE(byIndex, nullptr);
    EXPECT_NE(byDefault, byIndex);
    EXPECT_TRUE(instanceOf(byDefault)->isDefault());
    EXPECT_FALSE(instanceOf(byIndex)->isDefault());
    EXPECT_EQ(instanceOf(byDefault)->device(), instanceOf(byIndex)->device());
    EXPECT_EQ(byDefault->type(), MicrophoneInstance::kObjectKind);
    EXPECT_EQ(lookup(-1), byDefault) << "the same request gives the same object";
    EXPECT_EQ(lookup(1), nullptr) << "an index equal to the count";
    EXPECT_EQ(lookup(-2), nullptr);
    ScriptObject* const prototype = byDefault->getPrototype();
    ASSERT_NE(prototype, nullptr);
    for (const char* name : {"index", "activityLevel", "muted", "codec", "encodeQuality"})
        EXPECT_NE(prototype->findMemberByName(name), nullptr) << name;
}

TEST_F(MicrophoneLookupTest, ReEnumerationKeepsDevicesByNameAndRetiresVanishedOnesInUse)
{
    list.names = {"Built-in", "USB Headset"};
    ScriptObject* const headset = lookup(1);
    ASSERT_NE(headset, nullptr);
    MicrophoneDevice* const device = instanceOf(headset)->device();
    device->setGain(80);

    list.names = {"USB Headset", "Built-in"};
    ScriptAtom names;
    microphones().names(names);
    EXPECT_EQ(instanceOf(headset)->device(), device) << "the same object under its new index";
    EXPECT_EQ(device->index(), 0);
    EXPECT_EQ(device->gain(), 80) << "with its settings";
    ASSERT_EQ(names.kind(), ScriptAtom::kObject);
    EXPECT_EQ(names.object()->type(), ScriptObject::kTypeArray);
    EXPECT_EQ(names.object()->getLength(), 2u);
    ScriptAtom first;
    names.object()->getElementAt(0, first);
    EXPECT_EQ(text(first), "USB Headset") << "index order";
    first.release();
    names.release();

    list.names = {"Line In"};
    microphones().refreshDevices();
    EXPECT_EQ(device->index(), -1) << "vanished while used: retired";
    EXPECT_EQ(number(call(headset, 100)), 4294967295.0);
    EXPECT_EQ(globals.microphoneManager->findDevice(0)->name(), std::string("Line In"));
}

TEST_F(MicrophoneLookupTest, ADeviceAnotherPlayerListensToSurvivesTheRefresh)
{
    ScriptObject* const theirs = lookup(0, 1);
    ASSERT_NE(theirs, nullptr);
    MicrophoneDevice* const device = instanceOf(theirs)->device();
    list.names = {"Other"};
    microphones(0).refreshDevices();
    EXPECT_EQ(device->index(), -1) << "retired, not freed";
    bool listed = false;
    for (MicrophoneDevice* d = globals.microphoneManager->devices(); d; d = d->m_next)
        listed |= d == device;
    EXPECT_TRUE(listed);
}

TEST_F(MicrophoneLookupTest, TheOlderNativeSetsAndReadsTheDevice)
{
    ScriptObject* const microphone = lookup(-1);
    ASSERT_NE(microphone, nullptr);
    MicrophoneDevice& device = *instanceOf(microphone)->device();

    ScriptAtom echo = call(microphone, 107);
    EXPECT_EQ(echo.tag(), ScriptAtom::kInteger) << "a number, not a boolean";
    EXPECT_EQ(number(echo), 0);
    ScriptAtom on;
    on.setBoolean(true);
    call(microphone, 3, {on});
    EXPECT_EQ(number(call(microphone, 107)), 1);
    ScriptAtom muted = call(microphone, 108);
    EXPECT_EQ(muted.word(), ScriptAtom::kFalse);

    call(microphone, 0, {integer(50)});
    EXPECT_EQ(device.silenceLevel(), 50);
    EXPECT_EQ(number(call(microphone, 104)), 2000) << "no timeout given: -1, which is 2,000 ms";
    call(microphone, 1, {integer(22)});
    EXPECT_EQ(number(call(microphone, 105)), 22);
    call(microphone, 2, {integer(70)});
    EXPECT_EQ(number(call(microphone, 106)), 70);
    call(microphone, 2);
    EXPECT_EQ(number(call(microphone, 106)), 70) << "no argument: nothing";
    EXPECT_EQ(number(call(microphone, 101)), -1) << "no level measured yet";
    EXPECT_EQ(text(call(microphone, 102)), "Built-in");
    EXPECT_EQ(text(call(microphone, 109)), "nellymoser");

    ScriptAtom speex;
    speex.setCString(player(), "SPEEX", 10);
    call(microphone, 4, {speex});
    speex.release();
    EXPECT_EQ(text(call(microphone, 109)), "speex");
    call(microphone, 5, {integer(3)});
    EXPECT_EQ(number(call(microphone, 110)), 3);
    call(microphone, 6, {integer(9)});
    EXPECT_EQ(number(call(microphone, 111)), 9);

    // The properties' setter and any unknown number change nothing; a plain object is no
    // microphone.
    ScriptAtom before = call(microphone, 111);
    call(microphone, 1000, {integer(2)});
    EXPECT_EQ(number(call(microphone, 111)), number(before));
    ScriptObject* const plain = player().newScriptObject();
    EXPECT_TRUE(call(plain, 105).isUndefined());

    ScriptAtom names = call(plain, 201);
    ASSERT_EQ(names.kind(), ScriptAtom::kObject);
    EXPECT_EQ(names.object()->getLength(), 1u);
    names.release();
    ScriptAtom byDefault = call(plain, 200);
    EXPECT_EQ(byDefault.object(), microphone) << "no argument: the default";
    byDefault.release();
    ScriptAtom undefinedIndex;
    ScriptAtom alsoDefault = call(plain, 200, {undefinedIndex});
    EXPECT_EQ(alsoDefault.object(), microphone);
    alsoDefault.release();
    ScriptAtom beyond = call(plain, 200, {integer(1)});
    EXPECT_TRUE(beyond.isNull());
}

} // namespace
} // namespace vello
