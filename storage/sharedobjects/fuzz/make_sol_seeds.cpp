// Writes the seed corpus of sol_image_fuzz: images our writer makes of a few data
// objects (numbers, texts, nested objects and arrays, a reference back, a long path's
// tag 3), and a version-2 header. Argument: the directory.
#include "storage/sharedobjects/fuzz/SolFuzzWorld.h"

#include <cstdio>
#include <string>

namespace {

using vello::ScriptAtom;
using vello::ScriptObject;

void writeSeed(const std::string& directory, const char* name, const std::vector<uint8_t>& bytes)
{
    const std::string path = directory + "/" + name;
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string directory = argv[1];
    vello::solfuzz::World world;
    vello::CorePlayer& player = *world.player;
    const auto member = [&](ScriptObject* object, const char* text, const ScriptAtom& value) {
        ScriptAtom key;
        player.scriptNames().makeName(key, text);
        object->setMember(key, value);
    };
    const auto objectWord = [](ScriptObject* object) { return ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject); };

    writeSeed(directory, "empty", world.image());

    ScriptObject* data = world.object->dataObject();
    ScriptAtom value;
    value.setNumber(player, 42.5);
    member(data, "score", value);
    value.setCString(player, "caf\xC3\xA9", 10);
    member(data, "word", value);
    value.setBoolean(true);
    member(data, "flag", value);
    value.setNull();
    member(data, "nothing", value);
    writeSeed(directory, "primitives", world.image());

    ScriptObject* const nested = player.newScriptObject();
    ScriptObject* const list = player.newArray(0);
    value.setInt(1, player);
    member(list, "0", value);
    member(nested, "list", objectWord(list));
    member(nested, "self", objectWord(nested));
    member(data, "nested", objectWord(nested));
    member(data, "again", objectWord(nested));
    writeSeed(directory, "nested", world.image());

    world.object->m_longPath = "home.example/main.swf/so.sol";
    writeSeed(directory, "longpath", world.image());
    world.object->m_longPath.clear();

    // Version 2: no header word.
    std::vector<uint8_t> old = world.image();
    old.erase(old.begin() + 12, old.begin() + 16);
    old[10] = 0;
    old[11] = 2;
    old[5] = uint8_t(old[5] - 4);
    writeSeed(directory, "version2", old);
    writeSeed(directory, "stamp", {});
    return 0;
}
