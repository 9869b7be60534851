// What the hand-written bodies of the script-tag tests' modules record, in order.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ovrik {
class ScriptObject;
}

namespace ovrik::test {

std::vector<std::string>& scriptLog();
// What the document's frame script does, given the document; unset: nothing.
std::function<void(ScriptObject*)>& documentFrameScript();

} // namespace ovrik::test
