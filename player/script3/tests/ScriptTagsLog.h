// What the hand-written bodies of the script-tag tests' modules record, in order.
#pragma once

#include <string>
#include <vector>

namespace ovrik::test {

std::vector<std::string>& scriptLog();

} // namespace ovrik::test
