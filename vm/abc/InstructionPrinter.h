// Writes one instruction of a method body with its operands, for the verifier's trace.
//
// Names are the published mnemonics; string, multiname and constant operands print
// what they name when their index lies inside the pool, the bare index otherwise;
// branch targets print as code offsets.
#pragma once

#include <cstdint>

namespace ovrik {

class PoolObject;
class PrintWriter;

// The instruction whose opcode is at `pc`, `offset` bytes from the code start; no byte
// at or past `codeEnd` is read, and an instruction cut off by it prints its mnemonic
// alone.
void printInstruction(PrintWriter& out, const uint8_t* pc, const uint8_t* codeEnd, uint8_t opcode, int32_t offset,
                      PoolObject* pool);

} // namespace ovrik
