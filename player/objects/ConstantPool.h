// The table of a ConstantPool action: the constants' C strings stay in the movie's data
// and become interned names on first use. An entry not yet made is an integer atom
// holding its string's offset in the data.
#pragma once

#include "player/objects/ScriptAtom.h"

#include "memory/GCObject.h"
#include "memory/WriteBarrier.h"

#include <cstdint>

namespace vello {

class ObjectHost;

class ConstantPool : public Gelmo::GCFinalizedObject {
public:
    // `offsets` give each constant's string within data[0, length); the caller has
    // checked that each string ends inside it.
    static ConstantPool* create(ObjectHost& player, const char* data, uint32_t length, const uint32_t* offsets, uint32_t count);
    ~ConstantPool() override;

    // False (value undefined) when index is not below the count.
    bool get(uint32_t index, ScriptAtom& value);
    // Makes every name, before the data the pool points into goes away.
    void materializeAll();
    uint32_t count() const { return m_count; }

private:
    ConstantPool(ObjectHost& player, const char* data, uint32_t count);

    ObjectHost* m_player;
    const char* m_data;
    uint32_t m_count;
    Gelmo::WriteBarrier<ScriptAtom> m_values;
};

} // namespace vello
