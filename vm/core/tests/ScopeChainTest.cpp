#include "testsupport/CoreTestSupport.h"

#include "vm/core/ScopeChain.h"

#include <string>
#include <vector>

namespace {

using coretest::FakeTraits;
using ovrik::ScopeChain;
using ovrik::ScopeTypeChain;
using ovrik::ScopeTypeEntry;
using ovrik::Traits;

class ScopeChainTest : public coretest::HeapTest {
protected:
    Traits* type() { return FakeTraits::create(gc()); }

    // The chain's entries as names of the types in `types`, "+w" for a with scope.
    static std::string describe(const ScopeTypeChain* chain, const std::vector<Traits*>& types)
    {
        std::string text;
        for (int32_t i = 0; i < chain->fullSize(); ++i) {
            const Traits* t = chain->scopeTraits(i);
            size_t k = 0;
            while (k < types.size() && types[k] != t)
                ++k;
            text += (k < types.size() ? std::string(1, char('A' + k)) : std::string("?"));
            if (chain->isWithScope(i))
                text += "+w";
            text += ' ';
        }
        return text;
    }
};

TEST_F(ScopeChainTest, TypeChainSizesAndEntries)
{
    Traits* a = type();
    Traits* b = type();
    Traits* c = type();
    Traits* d = type();
    const std::vector<Traits*> names{a, b, c, d};
    const ScopeTypeEntry outerRun[] = {{a, false}, {b, true}};
    ScopeTypeChain* outer = ScopeTypeChain::create(gc(), a, nullptr, outerRun, nullptr, c);
    ASSERT_EQ(outer->size(), 2);
    ASSERT_EQ(outer->fullSize(), 3);

    struct Case {
        const char* name;
        std::vector<ScopeTypeEntry> run;
        Traits* extraInSize;
        Traits* extraInFullSize;
        int32_t size;
        int32_t fullSize;
        const char* entries;
    };
    const Case cases[] = {
        // Only the outer chain's size entries are copied, never the ones it pushes itself.
        {"outer only", {}, nullptr, nullptr, 2, 2, "A B+w "},
        {"run", {{c, false}, {d, true}}, nullptr, nullptr, 4, 4, "A B+w C D+w "},
        {"extra in size", {{c, false}}, d, nullptr, 4, 4, "A B+w C D "},
        {"extra in full size", {}, nullptr, d, 2, 3, "A B+w D "},
        {"both extras", {{d, true}}, c, d, 4, 5, "A B+w D+w C D "},
    };
    for (const Case& test : cases) {
        ScopeTypeChain* chain = ScopeTypeChain::create(gc(), b, outer, test.run, test.extraInSize,
                                                       test.extraInFullSize);
        EXPECT_EQ(chain->traits(), b) << test.name;
        EXPECT_EQ(chain->size(), test.size) << test.name;
        EXPECT_EQ(chain->fullSize(), test.fullSize) << test.name;
        EXPECT_EQ(describe(chain, names), test.entries) << test.name;
    }
}

TEST_F(ScopeChainTest, CreateWithScopesMarksTheLastEntriesAsWithScopes)
{
    Traits* a = type();
    Traits* b = type();
    Traits* c = type();
    const std::vector<Traits*> names{a, b, c};
    Traits* const scopes[] = {a, b, c};
    struct Case {
        int32_t withCount;
        const char* entries;
    };
    const Case cases[] = {{0, "A B C "}, {1, "A B C+w "}, {3, "A+w B+w C+w "}};
    for (const Case& test : cases) {
        ScopeTypeChain* chain = ScopeTypeChain::createWithScopes(gc(), a, nullptr, scopes, test.withCount,
                                                                 nullptr, nullptr);
        EXPECT_EQ(describe(chain, names), test.entries) << "with count " << test.withCount;
    }
}

TEST_F(ScopeChainTest, EmptyChainAndCopyWithNewTraits)
{
    Traits* a = type();
    Traits* b = type();
    ScopeTypeChain* empty = ScopeTypeChain::createEmpty(gc(), a);
    EXPECT_EQ(empty->size(), 0);
    EXPECT_EQ(empty->fullSize(), 0);
    EXPECT_EQ(empty->traits(), a);

    const ScopeTypeEntry run[] = {{a, true}};
    ScopeTypeChain* chain = ScopeTypeChain::create(gc(), a, nullptr, run, nullptr, b);
    ScopeTypeChain* copy = chain->cloneWithNewTraits(gc(), b);
    EXPECT_EQ(copy->traits(), b);
    EXPECT_EQ(copy->size(), 1);
    EXPECT_EQ(copy->fullSize(), 2);
    EXPECT_EQ(copy->scopeTraits(0), a);
    EXPECT_TRUE(copy->isWithScope(0));
    EXPECT_EQ(copy->scopeTraits(1), b);
}

TEST_F(ScopeChainTest, RunTimeChainCopiesTheOuterValues)
{
    Traits* a = type();
    const ScopeTypeEntry two[] = {{a, false}, {a, false}};
    ScopeTypeChain* outerTypes = ScopeTypeChain::create(gc(), a, nullptr, two, nullptr, a);
    auto* dxns = reinterpret_cast<ovrik::Namespace*>(uintptr_t(0x3000));
    ScopeChain* outer = ScopeChain::create(gc(), nullptr, nullptr, outerTypes, nullptr, dxns);
    ASSERT_EQ(outer->capacity(), 3);
    for (int32_t i = 0; i < outer->capacity(); ++i)
        EXPECT_EQ(outer->scope(i), 0u) << "a new chain is zeroed, slot " << i;
    outer->setScope(0, ovrik::makeIntAtom(10));
    outer->setScope(1, ovrik::makeIntAtom(11));
    outer->setScope(2, ovrik::makeIntAtom(12));

    const ScopeTypeEntry one[] = {{a, true}};
    ScopeTypeChain* innerTypes = ScopeTypeChain::create(gc(), a, outerTypes, one, nullptr, nullptr);
    ScopeChain* inner = outer->createExtending(gc(), nullptr, nullptr, innerTypes);
    ASSERT_EQ(inner->capacity(), 3);
    EXPECT_EQ(inner->scope(0), ovrik::makeIntAtom(10));
    EXPECT_EQ(inner->scope(1), ovrik::makeIntAtom(11));
    // The outer chain's own pushed scope is not one of its outer values.
    EXPECT_EQ(inner->scope(2), 0u);
    EXPECT_EQ(inner->defaultXmlNamespace(), dxns);
    EXPECT_EQ(inner->scopeTraits(), innerTypes);
}

} // namespace

namespace {

class ScopeChainCountsTest : public coretest::ObjectModelTest {};

TEST_F(ScopeChainCountsTest, ScopeValuesAreCountedReferences)
{
    ovrik::ScriptObject* global = newObject();
    const ScopeTypeEntry one[] = {{objectTraits, false}};
    ScopeTypeChain* types = ScopeTypeChain::create(gc(), objectTraits, nullptr, one, nullptr, nullptr);
    ScopeChain* chain = ScopeChain::create(gc(), objectIVTable, nullptr, types, nullptr, nullptr);
    chain->setScope(0, global->atom());
    EXPECT_EQ(global->refCount(), 1u);
    EXPECT_EQ(chain->toplevel(), &toplevel);

    // A chain over it holds the copied value too.
    ScopeChain* inner = chain->createExtending(gc(), objectIVTable, nullptr, types);
    EXPECT_EQ(inner->scope(0), global->atom());
    EXPECT_EQ(global->refCount(), 2u);
}

} // namespace
