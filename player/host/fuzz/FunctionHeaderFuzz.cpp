// Random function headers through the header reader in both forms, and random texts
// through the number conversion of each version's rules. The bytes sit in a block of
// exactly their size, so the sanitizers see any read past them.
#include "player/host/CorePlayer.h"
#include "player/script2/FunctionHeader.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::unique_ptr<uint8_t[]> bytes(new uint8_t[size - 1]);
    std::memcpy(bytes.get(), data + 1, size - 1);
    vello::FunctionHeader header;
    if (vello::readFunctionHeader(bytes.get(), size - 1, data[0] & 1, header)) {
        if (header.codeOffset + header.codeSize > size - 1)
            __builtin_trap();
    }

    if (Gelmo::GCHeap::instance())
        Gelmo::GCHeap::destroy();
    Gelmo::GCHeap::create({});
    {
        Gelmo::GC gc(Gelmo::GCHeap::instance(), 3);
        Gelmo::GCAutoEnter entered(&gc);
        {
            vello::CorePlayer p(&gc);
            const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
            const int version = 4 + (data[0] >> 1) % 7;
            p.version().setRootSwfVersion(version);
            p.version().setCurrentSwfVersion(version);
            vello::ScriptAtom atom;
            atom.setCString(p, text.c_str(), 10);
            (void)p.scriptConversions().toNumber(atom, data[0] & 0x80);
        }
    }
    Gelmo::GCHeap::destroy();
    return 0;
}
