// The seek and pause commands to the server: their values, the responder's transaction
// id, and what a direct publisher sends.
#include "media/stream/netstream/tests/SeekFixture.h"

#include "player/script2/NativeTable.h"

#include <cstring>

using namespace vello;
using namespace vello::test;

namespace {

std::vector<uint8_t> amfString(const char* text)
{
    const std::string value(text);
    std::vector<uint8_t> out{0x02, 0, uint8_t(value.size())};
    for (char ch : value)
        out.push_back(uint8_t(ch));
    return out;
}

std::vector<uint8_t> amfNumber(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    std::vector<uint8_t> out{0x00};
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(uint8_t(bits >> shift));
    return out;
}

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const std::vector<uint8_t>& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

struct Sent {
    uint8_t type;
    std::vector<uint8_t> body;
};

std::vector<Sent> takeSent(RtmpMessageQueue& queue)
{
    std::vector<Sent> out;
    int32_t streamId = 0;
    int32_t time = 0;
    while (media::QKMessage* message = queue.nextOutgoing(&streamId, &time)) {
        out.push_back({message->type(), {message->payload(), message->payload() + message->dataBytes()}});
        media::releaseQKMessage(message);
    }
    return out;
}

class SeekCommandsTest : public SeekFixture {
public:
    // A dispatcher's call record: two leading values, the responder slot, then the
    // command's own arguments.
    NativeCallInfo call(const ScriptAtom& responder, std::vector<double> arguments)
    {
        m_arguments.assign(3 + arguments.size(), ScriptAtom());
        m_arguments[2] = responder;
        for (size_t i = 0; i < arguments.size(); ++i)
            m_arguments[3 + i].setNumber(*player, arguments[i]);
        NativeCallInfo record;
        record.m_player = player.get();
        record.m_argc = int32_t(m_arguments.size());
        record.m_argv = m_arguments.data();
        return record;
    }
    std::vector<ScriptAtom> m_arguments;
};

TEST_F(SeekCommandsTest, SeekAndSeekRawCarryTheCallersArguments)
{
    struct Case {
        const char* name;
        bool raw;
        bool directPublisher;
        std::vector<double> arguments;
        std::vector<std::vector<uint8_t>> bodies;
    };
    const std::vector<uint8_t> null{0x05};
    const Case cases[] = {
        {"seek with an offset", false, false, {5'000},
         {join({amfString("seek"), amfNumber(0), null, amfNumber(5'000)})}},
        {"seekRaw with two values", true, false, {1'500, 7},
         {join({amfString("seekRaw"), amfNumber(0), null, amfNumber(1'500), amfNumber(7)})}},
        {"a direct publisher sends no seek", false, true, {5'000}, {}},
    };
    for (const Case& c : cases) {
        stream->m_directPublisher = c.directPublisher ? 1 : 0;
        NativeCallInfo record = call(ScriptAtom(), c.arguments);
        stream->sendSeek(&record, c.raw);
        std::vector<std::vector<uint8_t>> bodies;
        for (const Sent& sent : takeSent(*stream->m_channels[2])) {
            EXPECT_EQ(sent.type, 20) << c.name;
            bodies.push_back(sent.body);
        }
        EXPECT_EQ(bodies, c.bodies) << c.name;
        EXPECT_EQ(connection->responderCount(), 0u) << c.name;
    }
}

TEST_F(SeekCommandsTest, AResponderTakesTheNextTransactionId)
{
    ScriptObject* const responder = player->newArray(0);
    const ScriptAtom responderAtom = ScriptAtom::fromWord(uintptr_t(responder) | ScriptAtom::kObject);
    connection->advanceTransactionId();
    const uint32_t before = connection->nextTransactionId();
    NativeCallInfo record = call(responderAtom, {2'000});
    stream->sendSeek(&record, false);
    EXPECT_EQ(connection->nextTransactionId(), before + 1);
    EXPECT_EQ(connection->findResponderTarget(before), responder);
    const std::vector<Sent> sent = takeSent(*stream->m_channels[2]);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, join({amfString("seek"), amfNumber(before), {0x05}, amfNumber(2'000)}));
    connection->deleteAllResponders();
}

TEST_F(SeekCommandsTest, PauseRawSendsTheWholeSecondsInMilliseconds)
{
    struct Case {
        double time;
        bool pause;
        bool directPublisher;
        double position;
    };
    for (const Case& c : {Case{12.9, true, false, 12'000}, Case{0.4, false, false, 0}, Case{3.0, true, true, 3'000}}) {
        stream->m_time = c.time;
        stream->m_directPublisher = c.directPublisher ? 1 : 0;
        NativeCallInfo record = call(ScriptAtom(), {});
        stream->sendPauseRaw(&record, c.pause);
        const std::vector<Sent> sent = takeSent(*stream->m_channels[2]);
        ASSERT_EQ(sent.size(), 1u) << c.time;
        EXPECT_EQ(sent[0].body, join({amfString("pauseRaw"), amfNumber(0), {0x05}, {0x01, uint8_t(c.pause)},
                                      amfNumber(c.position)}))
            << c.time;
    }
}

} // namespace
