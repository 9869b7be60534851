// Writes the seed corpus of cff_fuzz ("tables": the kinds of 'CFF ' tables the tests
// write, and the built-in font's) or of charstring_fuzz ("programs": the tests' kinds of
// glyph programs with their subroutines) into the folder given.
#include "text/layout/fuzz/CharstringFuzzInput.h"

#include "text/layout/FontSource.h"

#include "memory/GCHeap.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace cts::test;

void write(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string path = folder + "/" + name;
    if (FILE* const file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

const Bytes kMoveAndLine = csArgs({10, 20}) + op(21) + csArgs({30, 0}) + op(5);

Bytes calls(int32_t number, uint32_t times)
{
    Bytes out;
    for (uint32_t i = 0; i < times; ++i)
        out += csInt(number - 107) + op(10);
    return out;
}

void writeTables(const std::string& folder)
{
    CFFTableSpec plain;
    write(folder, "plain.cff", cffTable(plain));

    CFFTableSpec hinted;
    hinted.topDict = dictReal("0.002") + dictInt(0) + dictInt(0) + dictReal("0.002") + dictInt(0) + dictInt(0) + esc(7)
                     + dictInt(-50) + dictInt(-200) + dictInt(1000) + dictInt(900) + op(5);
    hinted.privateDict = dictInt(-10) + dictInt(10) + dictInt(500) + dictInt(10) + op(6) + dictInt(40) + op(10)
                         + dictInt(90) + op(11) + dictReal("0.039625") + esc(9) + dictInt(1) + esc(17);
    hinted.localSubrs = {Bytes{11}, kMoveAndLine + op(11)};
    hinted.globalSubrs = {Bytes{11}};
    hinted.charstrings = {Bytes{14}, kMoveAndLine + op(14)};
    write(folder, "hinted.cff", cffTable(hinted));

    CFFTableSpec cid;
    cid.cid = true;
    cid.fdCount = 2;
    cid.charstrings = {Bytes{14}, Bytes{14}, Bytes{14}};
    cid.fdPrivates = {dictInt(100) + op(20), dictInt(200) + op(20)};
    cid.fdSelect = {3, 0, 2, 0, 0, 1, 0, 2, 0, 0, 3};
    write(folder, "cid-format3.cff", cffTable(cid));
    cid.fdSelect = {0, 1, 0, 1};
    cid.localSubrs = {Bytes{11}};
    write(folder, "cid-format0.cff", cffTable(cid));

    // The built-in font's own table.
    Gelmo::GCHeap::create({});
    {
        cts::Allocator allocator = cts::sizeClassAllocator();
        cts::ErrorCell err = 0;
        if (cts::FontSource* source = cts::createBuiltinFontSource(&allocator, &err)) {
            uint32_t length = 0;
            if (const uint8_t* table = source->tableData(&err, source, 0, cts::tableTag('C', 'F', 'F', ' '), &length))
                write(folder, "builtin.cff", std::vector<uint8_t>(table, table + length));
            source->destroy(source);
        }
    }
    Gelmo::GCHeap::destroy();
}

void writePrograms(const std::string& folder)
{
    using cts::fuzz::charstringInput;
    write(folder, "line", charstringInput({}, {}, kMoveAndLine + op(14)));
    write(folder, "width-and-stems", charstringInput({}, {}, csArgs({7, 10}) + op(22) + csArgs({1, 2, 3}) + op(1) + op(14)));
    write(folder, "hintmask",
          charstringInput({}, {}, csArgs({10, 20}) + op(1) + csArgs({30, 40, 50, 60}) + op(19) + Bytes{0xA0} + kMoveAndLine
                                      + csArgs({1, 2}) + op(20) + Bytes{0xE0} + op(14)));
    write(folder, "curves",
          charstringInput({}, {}, csArgs({0, 0}) + op(21) + csArgs({1, 2, 3, 4, 5}) + op(31) + csArgs({1, 2, 3, 4}) + op(26)
                                      + csArgs({9, 1, 2, 3, 4}) + op(27) + csArgs({1, 2, 3, 4, 5}) + op(30)
                                      + csArgs({1, 1, 1, 1, 1, 1, 2, 3}) + op(24) + csArgs({1, 1, 1, 1, 1, 1, 2, 3}) + op(25)
                                      + op(14)));
    write(folder, "flex",
          charstringInput({}, {}, csArgs({0, 0}) + op(21) + csArgs({10, 0, 10, 5, 10, 0, 10, 0, 10, -5, 10, 0, 50}) + esc(35)
                                      + csArgs({1, 2, 3, 4, 5, 6, 7}) + esc(34) + csArgs({1, 2, 3, 4, 5, 6, 7, 8, 9}) + esc(36)
                                      + csArgs({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}) + esc(37) + op(14)));
    write(folder, "subroutines",
          charstringInput({csArgs({5, 0}) + op(5) + op(11), calls(0, 2) + op(11)}, {csArgs({0, 5}) + op(5) + op(11)},
                          csArgs({10, 20}) + op(21) + calls(1, 2) + csInt(-107) + op(29) + op(14)));
    write(folder, "recursion", charstringInput({calls(0, 1)}, {}, calls(0, 1) + op(14)));
    write(folder, "accent", charstringInput({}, {}, csArgs({0, 0, 65, 66}) + op(14)));
    write(folder, "number-forms", charstringInput({}, {}, Bytes{255, 0, 1, 0x80, 0, 28, 0x80, 0} + op(21) + op(14)));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 1;
    if (std::strcmp(argv[2], "tables") == 0)
        writeTables(argv[1]);
    else
        writePrograms(argv[1]);
    std::fclose(std::fopen((std::string(argv[1]) + "/written").c_str(), "wb"));
    return 0;
}
