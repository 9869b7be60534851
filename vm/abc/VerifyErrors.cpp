#include "vm/abc/VerifyErrors.h"

#include "vm/core/ErrorMessages.h"

#include "platform/Assert.h"

#include <optional>

namespace ovrik {

AbcVerifyError::AbcVerifyError(int32_t errorId, std::span<const std::string_view> args)
    : m_errorId(errorId)
{
    TARMO_ASSERT(args.size() <= 3);
    std::optional<std::string_view> present[3];
    for (; m_argCount < args.size() && m_argCount < 3; ++m_argCount) {
        m_args[m_argCount] = std::string(args[m_argCount]);
        present[m_argCount] = m_args[m_argCount];
    }
    substitutePlaceholders(errorMessageTemplate(errorId, vmErrorText(errorId)),
                           std::span<const std::optional<std::string_view>>(present, m_argCount), m_message);
}

void AbcVerifyErrorThrower::throwVerifyErrorWithArgs(int32_t errorId, std::span<const std::string_view> args)
{
    throw AbcVerifyError(errorId, args);
}

} // namespace ovrik
