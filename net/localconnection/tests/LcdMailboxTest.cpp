// The mailbox over a real shared segment and named semaphore, under names of this test
// run's own (the process id is in them), removed when the test ends: two bindings of one
// process, the lock, and a second process that answers through the mailbox.
#include "net/localconnection/OsXLocalConnectionManager.h"

#include "memory/RuntimeClocks.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/SharedSegment.h"
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace vello;

namespace {

constexpr const char* kRoleVariable = "TARMO_LCD_TEST_ROLE";
constexpr const char* kKeyVariable = "TARMO_LCD_TEST_KEY";
constexpr const char* kSemaphoreVariable = "TARMO_LCD_TEST_SEMAPHORE";

LcdMailboxName testMailbox(int run)
{
    const uint32_t pid = uint32_t(platform::currentProcessId());
    const int32_t key = int32_t(0x40000000u | ((pid & 0x3FFFFFu) << 8) | uint32_t(run & 0xFF));
    return {key, "tarmo-lcd-test-" + std::to_string(pid) + "-" + std::to_string(run)};
}

// Puts both kinds of mailbox on the names, and takes them out of the system afterwards.
class TestMailbox {
public:
    explicit TestMailbox(LcdMailboxName name) : m_name(std::move(name))
    {
        LcdMailboxSetting setting {m_name, m_name};
        setLcdMailboxSetting(&setting);
    }
    ~TestMailbox()
    {
        setLcdMailboxSetting(nullptr);
        const int id = platform::sharedSegmentGet(m_name.key, 0, false, 0);
        if (id != -1)
            platform::sharedSegmentRemove(id);
        platform::NamedSemaphore::unlink(m_name.semaphore);
    }
    const LcdMailboxName& name() const { return m_name; }
    bool segmentExists() const { return platform::sharedSegmentGet(m_name.key, 0, false, 0) != -1; }

private:
    LcdMailboxName m_name;
};

std::vector<uint8_t> bodyFor(const std::string& target, const std::string& payload)
{
    std::string body = {'\x02', char(target.size() >> 8), char(target.size())};
    body += target;
    body += {'\x02', char(payload.size() >> 8), char(payload.size())};
    body += payload;
    return std::vector<uint8_t>(body.begin(), body.end());
}

// Polls the mailbox (each try under the lock) until `ready` answers or ten seconds pass.
template<typename Ready>
bool pollMailbox(OsXLocalConnectionManager& mailbox, Ready ready)
{
    for (int i = 0; i < 1000; ++i) {
        if (mailbox.lock()) {
            const bool done = ready();
            mailbox.unlock();
            if (done)
                return true;
        }
        Gelmo::threadSleep(10);
    }
    return false;
}

// Takes the message addressed to `target` out of the slot; its payload string.
std::optional<std::string> takeMessageFor(OsXLocalConnectionManager& mailbox, const char* target)
{
    char name[64];
    const uint8_t* body = nullptr;
    size_t length = 0;
    if (!mailbox.getMessageTarget(name, sizeof name) || std::strcmp(name, target) != 0
        || !mailbox.peekMessage(body, length))
        return std::nullopt;
    const size_t at = 3 + std::strlen(name);
    if (length < at + 3)
        return std::nullopt;
    const size_t payloadLength = (size_t(body[at + 1]) << 8) | body[at + 2];
    std::string payload(reinterpret_cast<const char*>(body + at + 3), std::min(payloadLength, length - at - 3));
    mailbox.clearMessage();
    return payload;
}

class QuietHost final : public LocalConnectionHost {
public:
    void reapZeroCountTable() override {}
    void collectFully() override {}
    void handleLocalFileFailure(const LocalFileFailure&) override {}
    void noteLocalConnectionActivity() override {}
};
QuietHost g_host;

} // namespace

TEST(LcdMailbox, TwoBindingsShareOneSegmentThatTheLastRemoves)
{
    TestMailbox names(testMailbox(1));
    {
        OsXLocalConnectionManager first(g_host, false);
        ASSERT_TRUE(first.hasMailbox());
        ASSERT_TRUE(first.lock());
        ASSERT_TRUE(first.addListener("rx", 0, 0, '3'));
        first.unlock();
        {
            // The second finds the segment in use and leaves its contents alone.
            OsXLocalConnectionManager second(g_host, false);
            ASSERT_TRUE(second.hasMailbox());
            ASSERT_TRUE(second.lock());
            EXPECT_EQ(second.getListenerVersion("RX", 0), 3);
            second.unlock();
        }
        EXPECT_TRUE(names.segmentExists());
        ASSERT_TRUE(first.lock());
        EXPECT_EQ(first.getListenerVersion("rx", 0), 3);
        first.unlock();
    }
    EXPECT_FALSE(names.segmentExists());

    // A mailbox made afresh starts empty.
    OsXLocalConnectionManager again(g_host, false);
    ASSERT_TRUE(again.lock());
    EXPECT_EQ(again.getListenerVersion("rx", 0), 0);
    again.unlock();
}

TEST(LcdMailbox, LockIsRecursivePerThreadAndTimesOutOnAHeldSemaphore)
{
    TestMailbox names(testMailbox(2));
    OsXLocalConnectionManager mailbox(g_host, true);
    ASSERT_TRUE(mailbox.hasMailbox());
    EXPECT_EQ(mailbox.lock(), 1);
    EXPECT_EQ(mailbox.lock(), 2);
    const uint32_t tick = mailbox.currentTick();
    mailbox.unlock();
    EXPECT_EQ(mailbox.currentTick(), tick);
    mailbox.unlock();

    // Another holder (a player that died holding it, say): the wait gives up.
    platform::NamedSemaphore other;
    ASSERT_TRUE(other.open(names.name().semaphore, 0600, 1));
    ASSERT_TRUE(other.wait(1000));
    EXPECT_EQ(mailbox.lock(), 0);
    mailbox.unlock(); // holds nothing, so gives nothing back
    other.post();
    EXPECT_EQ(mailbox.lock(), 1);
    mailbox.unlock();
    EXPECT_TRUE(other.wait(0));
    other.post();
}

// The second process's part: listens on "_rx", answers the first message to "_tx" with
// its payload, and leaves. Run only when the test below starts this binary again.
TEST(LcdMailboxProcess, ChildAnswersThroughTheMailbox)
{
    const std::optional<std::string> role = platform::environmentVariable(kRoleVariable);
    if (!role || *role != "child")
        GTEST_SKIP() << "run by the two-process test";
    const LcdMailboxName name {int32_t(std::stol(*platform::environmentVariable(kKeyVariable))),
                               *platform::environmentVariable(kSemaphoreVariable)};
    LcdMailboxSetting setting {name, name};
    setLcdMailboxSetting(&setting);
    OsXLocalConnectionManager mailbox(g_host, false);
    ASSERT_TRUE(mailbox.hasMailbox());
    ASSERT_TRUE(mailbox.lock());
    ASSERT_TRUE(mailbox.addListener("_rx", 0, 0, '3'));
    mailbox.unlock();

    std::optional<std::string> got;
    ASSERT_TRUE(pollMailbox(mailbox, [&] { return (got = takeMessageFor(mailbox, "_rx")).has_value(); }));
    const std::vector<uint8_t> answer = bodyFor("_tx", "re:" + *got);
    ASSERT_TRUE(pollMailbox(mailbox, [&] {
        return mailbox.postMessage(answer.data(), answer.size(), 10, 3, 0) != LcdPostResult::Busy;
    }));
    ASSERT_TRUE(mailbox.lock());
    mailbox.removeListener("_rx", 0);
    mailbox.unlock();
    setLcdMailboxSetting(nullptr);
}

TEST(LcdMailboxProcess, SecondProcessReceivesAndAnswers)
{
    if (platform::environmentVariable(kRoleVariable).value_or("") == "child")
        GTEST_SKIP() << "this is the child";
    TestMailbox names(testMailbox(3));
    OsXLocalConnectionManager mailbox(g_host, false);
    ASSERT_TRUE(mailbox.hasMailbox());
    ASSERT_TRUE(mailbox.lock());
    ASSERT_TRUE(mailbox.addListener("_tx", 0, 0, '3'));
    mailbox.unlock();

    platform::setEnvironmentVariable(kRoleVariable, "child");
    platform::setEnvironmentVariable(kKeyVariable, std::to_string(names.name().key).c_str());
    platform::setEnvironmentVariable(kSemaphoreVariable, names.name().semaphore.c_str());
    const std::string self = platform::executablePath();
    const char* const arguments[] = {self.c_str(), "--gtest_filter=LcdMailboxProcess.ChildAnswersThroughTheMailbox"};
    const int descriptors[3] = {0, 1, 2};
    int error = 0;
    const platform::ProcessId child = platform::spawnProcess(self.c_str(), arguments, 2, descriptors, nullptr, error);
    platform::setEnvironmentVariable(kRoleVariable, "");
    ASSERT_NE(child, -1) << error;

    EXPECT_TRUE(pollMailbox(mailbox, [&] { return mailbox.getListenerVersion("_rx", 0) == 3; }));
    const std::vector<uint8_t> call = bodyFor("_rx", "hello");
    LcdPostResult posted = LcdPostResult::Busy;
    EXPECT_TRUE(pollMailbox(mailbox, [&] {
        posted = mailbox.postMessage(call.data(), call.size(), 10, 3, 0);
        return posted != LcdPostResult::Busy;
    }));
    EXPECT_EQ(posted, LcdPostResult::Status);
    std::optional<std::string> answer;
    EXPECT_TRUE(pollMailbox(mailbox, [&] { return (answer = takeMessageFor(mailbox, "_tx")).has_value(); }));
    EXPECT_EQ(answer.value_or("none"), "re:hello");

    platform::ProcessEnd end;
    ASSERT_TRUE(platform::reapProcess(child, end));
    EXPECT_FALSE(end.signalled);
    EXPECT_EQ(end.code, 0);
}
