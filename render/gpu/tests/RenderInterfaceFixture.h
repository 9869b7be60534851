// The GL test context with a render interface made and initialised over its owner.
#pragma once

#include "render/gpu/Opengles2RenderInterface.h"

#include "testsupport/GLTestContext.h"

#include <memory>

namespace render::test {

class RenderInterfaceFixture : public testsupport::GLTestContext {
protected:
    void SetUp() override
    {
        GLTestContext::SetUp();
        if (HasFatalFailure())
            return;
        m_rendering = std::make_unique<Opengles2RenderInterface>(*m_owner);
        ASSERT_TRUE(m_rendering->init());
    }
    void TearDown() override
    {
        m_rendering.reset();
        GLTestContext::TearDown();
    }

    std::unique_ptr<Opengles2RenderInterface> m_rendering;
};

} // namespace render::test
