// Writes a fuzz target's seeds with our own writers: `make_amf_seeds <dir> <mode>`, mode
// 3 or 0 for the values of each kind the codec carries (in a world with the targets'
// aliases), q for byte-buffer streams of every read kind, tag headers and strings.
#include "net/amf/QKDataParser.h"
#include "net/amf/fuzz/AmfFuzzWorld.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/DateClass.h"
#include "vm/builtins/DateObject.h"
#include "vm/builtins/VectorClass.h"
#include "vm/builtins/VectorObject.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace ovrik;
namespace pg = ovrik::playerglobal;

bool save(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen((dir + "/" + name).c_str(), "wb");
    if (!file)
        return false;
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

bool writeBufferSeeds(const std::string& dir)
{
    vello::QKDataParser writer;
    writer.putByte(0);
    writer.putByte(7);
    writer.putByte(1);
    writer.putWord(0xBEEF);
    writer.putByte(2);
    writer.putDWord(0x01020304);
    writer.putByte(3);
    writer.putQWord(0x3FF0000000000000);
    writer.putByte(4);
    writer.startTag(2, true);
    writer.putByte(5);
    writer.putString("hello", vello::QKDataParser::kShortString);
    writer.endTag();
    writer.putByte(6);
    writer.putString("a longer text", vello::QKDataParser::kLongString);
    return save(dir, "reads", std::vector<uint8_t>(writer.buffer(), writer.buffer() + writer.position()));
}

bool writeValueSeeds(const std::string& dir, uint32_t encoding)
{
    amffuzz::World world;
    PlayerToplevel* toplevel = world.held.toplevel;
    AvmCore* core = world.core.get();
    bool ok = true;
    world.run([&] {
        auto str = [&](const char* text) { return stringAtom(core->newStringUTF8(text)); };
        ScriptObject* point = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Point), "nn", 1.5, -2.0);
        ScriptObject* rect = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Rectangle), "iiii", 1, 2, 3, 4);
        ScriptObject* plain = toplevel->constructObject(toplevel->objectClass(), "");
        toplevel->setPublicProperty(plain, core->internConstantString("name"), str("h\xC3\xA9llo"));
        toplevel->setPublicProperty(plain, core->internConstantString("self"), plain->atom());
        toplevel->setPublicProperty(plain, core->internConstantString("at"), point->atom());
        ArrayObject* array = ArrayClass::of(toplevel)->newArray();
        const Atom elements[] = {makeIntAtom(-1), core->doubleToAtom(2.5), str("name"), str("name"), trueAtom,
                                 nullObjectAtom, undefinedAtom, point->atom(), rect->atom(), plain->atom()};
        array->push(elements, uint32_t(std::size(elements)));
        toplevel->setPublicProperty(array, core->internConstantString("key"), makeIntAtom(268435455));
        DateObject* date = static_cast<DateClass*>(toplevel->dateClass())->newDate(1.5e12);
        const Atom later[] = {date->atom(), date->atom()};
        array->push(later, 2);
        ok = ok && save(dir, "array", world.written(array->atom(), encoding));
        ok = ok && save(dir, "object", world.written(plain->atom(), encoding));
        ok = ok && save(dir, "typed", world.written(rect->atom(), encoding));
        if (encoding == DataIOBase::kAmf3) {
            IntVectorObject* ints = IntVectorClass::of(toplevel)->newVector(3);
            ints->data()[2] = -7;
            ok = ok && save(dir, "ints", world.written(ints->atom(), encoding));
            ObjectVectorObject* points = VectorClass::of(toplevel)->newVector(toplevel->getPlayerClass(pg::cid::Point), 0);
            const Atom one = point->atom();
            points->push(&one, 1);
            ok = ok && save(dir, "points", world.written(points->atom(), encoding));
            ScriptObject* dictionary =
                toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Dictionary), "b", 0);
            dictionary->setAtomProperty(point->atom(), str("value"));
            toplevel->setPublicProperty(dictionary, core->internConstantString("k"), array->atom());
            ok = ok && save(dir, "dictionary", world.written(dictionary->atom(), encoding));
            ByteArrayObject* bytes = world.newBytes(reinterpret_cast<const uint8_t*>("\x01\x02\x03"), 3);
            ok = ok && save(dir, "bytes", world.written(bytes->atom(), encoding));
        }
    });
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const std::string dir = argv[1];
    const std::string mode = argv[2];
    if (mode == "q")
        return writeBufferSeeds(dir) ? 0 : 1;
    return writeValueSeeds(dir, mode == "0" ? DataIOBase::kAmf0 : DataIOBase::kAmf3) ? 0 : 1;
}
