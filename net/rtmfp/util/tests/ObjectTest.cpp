#include "net/rtmfp/util/List.h"
#include "net/rtmfp/util/Object.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace RTMFPUtil {
namespace {

// An object that writes its name into a log when it is destroyed.
class Recorded : public Object {
public:
    Recorded(std::string name, std::vector<std::string>* log)
        : m_name(std::move(name))
        , m_log(log)
    {
    }
    ~Recorded() override { m_log->push_back(m_name); }

private:
    std::string m_name;
    std::vector<std::string>* m_log;
};

// An object whose destructor releases itself once more, as a member's teardown that
// reaches back to its owner would.
class ReleasesItselfWhileDying : public Object {
public:
    explicit ReleasesItselfWhileDying(int* destructions, Object** answer)
        : m_destructions(destructions)
        , m_answer(answer)
    {
    }
    ~ReleasesItselfWhileDying() override
    {
        ++*m_destructions;
        *m_answer = release();
    }

private:
    int* m_destructions;
    Object** m_answer;
};

using ObjectModelTest = vello::test::ProcessHeapTest;

TEST_F(ObjectModelTest, CountStartsAtOneAndTheLastReleaseDestroysInsideTheCall)
{
    std::vector<std::string> log;
    auto* object = new Recorded("a", &log);
    EXPECT_EQ(object->refCount(), 1);
    EXPECT_EQ(object->retain(), object);
    EXPECT_EQ(object->refCount(), 2);
    EXPECT_EQ(object->release(), object);
    EXPECT_EQ(object->refCount(), 1);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(object->release(), nullptr);
    EXPECT_EQ(log, std::vector<std::string>{"a"});
}

TEST_F(ObjectModelTest, AReleaseWhileTheDestructorRunsAnswersNullAndDestroysOnce)
{
    int destructions = 0;
    Object* answer = reinterpret_cast<Object*>(1);
    auto* object = new ReleasesItselfWhileDying(&destructions, &answer);
    EXPECT_EQ(object->release(), nullptr);
    EXPECT_EQ(destructions, 1);
    EXPECT_EQ(answer, nullptr);
}

TEST_F(ObjectModelTest, NullableFormsAndAutoreleaseOfNullDoNothing)
{
    EXPECT_EQ(retainNullable(nullptr), nullptr);
    EXPECT_EQ(releaseNullable(nullptr), nullptr);
    ReleasePool pool;
    EXPECT_EQ(pool.autorelease(nullptr), nullptr);
    EXPECT_EQ(pool.count(), 0);

    std::vector<std::string> log;
    auto* object = new Recorded("a", &log);
    EXPECT_EQ(retainNullable(object), object);
    EXPECT_EQ(releaseNullable(object), object);
    EXPECT_EQ(releaseNullable(object), nullptr);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(ObjectModelTest, APoolReleasesItsMembersFirstAppendedFirst)
{
    std::vector<std::string> log;
    Recorded* kept;
    {
        ReleasePool pool;
        for (const char* name : {"first", "second", "third"}) {
            auto* object = new Recorded(name, &log);
            EXPECT_EQ(pool.autorelease(object), object);
        }
        // A member somebody else also holds outlives the pool.
        kept = static_cast<Recorded*>(pool.autorelease(new Recorded("kept", &log))->retain());
        EXPECT_EQ(pool.count(), 4);
        EXPECT_TRUE(log.empty());
    }
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(kept->refCount(), 1);
    kept->release();
    EXPECT_EQ(log.back(), "kept");
}

} // namespace
} // namespace RTMFPUtil
