// Writes external_interface_fuzz's seeds with ExternalInterface's own writers:
// `make_external_interface_seeds <dir>`. Each seed is a mode byte and a text: the
// `invoke` requests a movie's `call` sends for a few argument lists, and the replies of
// single values, each with exceptions marshalled and not.
#include "api/system/fuzz/ExternalInterfaceWorld.h"

#include "vm/core/AtomBoxing.h"
#include "vm/core/StringHolders.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace ovrik;
namespace pg = ovrik::playerglobal;

bool save(const std::string& path, unsigned char mode, const std::string& text)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fputc(mode, file) != EOF && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

std::string utf8(Atom value)
{
    if (!isString(value) || isNull(value))
        return {};
    Utf8StringHolder held(atomPtr<String>(value));
    return std::string(held.c_str(), size_t(held.length()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_external_interface_seeds <dir>\n");
        return 2;
    }
    const std::string dir = argv[1];
    fuzz::ExternalInterfaceWorld world;
    ScriptObject* object = world.toplevel->objectClass()->createInstance();
    object->setAtomProperty(stringAtom(world.str("a")), intToAtom(world.gc(), 1));
    object->setAtomProperty(stringAtom(world.str("list")), world.array({stringAtom(world.str("<&>")), trueAtom}));
    ClassClosure* dates = world.toplevel->dateClass();
    Atom dateArgs[2] = {dates->atom(), world.core.doubleToAtom(86400000)};
    const std::vector<Atom> values = {
        stringAtom(world.str("a \"quoted\" <text> & 'more'")), intToAtom(world.gc(), 5),
        world.core.doubleToAtom(-1.5e300), trueAtom, falseAtom, nullObjectAtom, undefinedAtom,
        dates->construct(1, dateArgs), world.array({intToAtom(world.gc(), 1), stringAtom(world.str("x"))}),
        object->atom()};
    int count = 0;
    bool ok = true;
    for (size_t i = 0; i < values.size(); ++i) {
        Atom reply = undefinedAtom;
        Atom arguments = undefinedAtom;
        ok = ok && !world.run(pg::mid::ExternalInterface_static__toXML, {values[i]}, reply);
        ok = ok && !world.run(pg::mid::ExternalInterface_static__argumentsToXML,
                               {world.array({values[i], values[(i + 1) % values.size()]})}, arguments);
        const std::string request = "<invoke name=\"f\" returntype=\"" + std::string(i % 2 ? "javascript" : "xml") +
                                    "\">" + utf8(arguments) + "</invoke>";
        for (unsigned char marshalled : {0, 2}) {
            ok = ok && save(dir + "/reply-" + std::to_string(count), 1 | marshalled, utf8(reply));
            ok = ok && save(dir + "/request-" + std::to_string(count), marshalled, request);
            ++count;
        }
    }
    ok = ok && save(dir + "/exception", 3, "<exception>thrown</exception>");
    ok = ok && save(dir + "/two-children", 1, "<object><property id=\"a\"><true/><false/></property></object>");
    ok = ok && save(dir + "/written", 0, "");
    if (!ok) {
        std::fprintf(stderr, "make_external_interface_seeds: could not write the seeds\n");
        return 1;
    }
    return 0;
}
