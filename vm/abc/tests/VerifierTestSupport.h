// A fixture for the verifier's tests: blocks of one script whose methods have bodies
// written with the body assembler, read over the built-in block, and verification with
// the outcome as an error number and its arguments.
#pragma once

#include "vm/abc/tests/AbcTestSupport.h"
#include "vm/abc/tests/RecordingWriter.h"
#include "testsupport/BodyAssembler.h"
#include "testsupport/RecordBlocks.h"

#include "vm/abc/AbcEnv.h"
#include "vm/abc/MethodSignature.h"
#include "vm/abc/Verifier.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/VerboseFlags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovrik::test {

// One method of the test script, after its initialiser (method 0).
struct TestMethod {
    Bytes body;
    std::vector<uint32_t> params = {};
    uint8_t flags = 0;
    uint32_t returnType = 0;
    // A method trait of the script; an unbound method belongs to nothing.
    bool bound = true;
};

// How often `part` occurs in `text`.
inline size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

struct VerifyOutcome {
    int32_t error = 0;
    std::vector<std::string> args;
};

class VerifierTest : public AbcTest {
protected:
    // Trait names of the bound methods, in order.
    static constexpr uint32_t kMethodNames[] = {names::kM, names::kB, names::kI, names::kOther, names::kX};

    // Reads a block whose script declares `methods` (ids 1, 2, ...) and whatever `block`
    // adds (classes, further traits of the script in `scriptTraits`). The script's
    // type gets an empty declaring scope unless `withOuterChain` is false; every
    // method's types are resolved unless `resolve` is false.
    PoolObject* load(const std::vector<TestMethod>& methods, RecordBlock block = {},
                     const std::vector<Bytes>& scriptTraits = {}, bool withOuterChain = true, bool resolve = true)
    {
        const uint32_t first = uint32_t(block.methods.size());
        block.methods.insert(block.methods.begin(), methodRecord({}, 0, 0, 0));
        std::vector<Bytes> traits = scriptTraits;
        std::vector<Bytes> bodies = {u30(0) + BodyAssembler().op(OP_returnvoid).body()};
        for (size_t i = 0; i < methods.size(); ++i) {
            const uint32_t id = uint32_t(block.methods.size());
            block.methods.push_back(methodRecord(methods[i].params, methods[i].returnType, 0, methods[i].flags));
            bodies.push_back(u30(id) + methods[i].body);
            if (methods[i].bound)
                traits.push_back(methodTrait(kMethodNames[traits.size() - scriptTraits.size()], 1, id));
        }
        // Bodies of the block's own extra methods come after.
        for (const Bytes& body : block.bodies)
            bodies.push_back(body);
        block.bodies = bodies;
        block.scripts = {scriptRecord(0, traitsOf(traits))};
        m_firstTestMethod = first + 1;
        pool = readOk(block.bytes());
        if (!pool)
            return nullptr;
        script = pool->scriptTraitsAt(0);
        if (withOuterChain)
            script->m_declaringScope = ScopeTypeChain::createEmpty(m_gc.get(), script);
        for (uint32_t i = 0; resolve && i < pool->methodCount(); ++i)
            pool->methodAt(i)->resolveTypes(&thrower);
        return pool;
    }

    // Test method `index` (0 is the first of `methods`).
    MethodInfo* method(uint32_t index = 0) const { return pool->methodAt(m_firstTestMethod + index); }

    VerifyOutcome verify(MethodInfo* m, CodeWriter* writer = nullptr)
    {
        CodeWriter plain;
        VerifyOutcome outcome;
        try {
            verifyMethodBody(m, m->signature(), &thrower, abcEnv, writer ? writer : &plain);
        } catch (const AbcVerifyError& e) {
            outcome.error = e.errorId();
            for (const std::string& a : e.args())
                outcome.args.push_back(a);
        }
        return outcome;
    }
    VerifyOutcome verify(uint32_t index = 0, CodeWriter* writer = nullptr) { return verify(method(index), writer); }

    // Verifies one method with `code` in a body of `figures`, its parameters `params`.
    VerifyOutcome verifyCode(const BodyAssembler& code, BodyFigures figures = {}, std::vector<uint32_t> params = {},
                             uint8_t flags = 0, CodeWriter* writer = nullptr)
    {
        if (!load({{code.body(figures), params, flags}}))
            return {-1, {}};
        return verify(0u, writer);
    }

    std::string name(MethodInfo* m) const { return utf8(m->getName()); }
    std::string typeName(BuiltinType type) { return Verifier::typeName(builtinType(type)); }

    // Reads blocks with the verify bit of the verbose word, so that their pools trace.
    void traceVerification() { core.verboseFlags |= kVerboseVerify; }

    AbcVerifyErrorThrower thrower;
    PoolObject* pool = nullptr;
    // The environment whose method table static calls are bound through; none by
    // default.
    AbcEnv* abcEnv = nullptr;
    Traits* script = nullptr;

private:
    uint32_t m_firstTestMethod = 1;
};

} // namespace ovrik::test
