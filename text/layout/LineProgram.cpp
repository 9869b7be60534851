#include "text/layout/LineProgram.h"

#include "text/layout/FixedPoint.h"
#include "text/layout/Font.h"
#include "text/layout/GlyphMetrics.h"
#include "text/layout/OpenTypeLayout.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace cts {
namespace {

constexpr uint32_t kUnitProgram = 56;

enum Register : int32_t {
    kRegX, kRegY, kRegLastMove, kRegLastShift, kRegLastRise, kRegLevel, kRegReserved, kRegCharCount, kRegFont,
    kRegSize, kRegRotation, kRegColour, kRegRenderFlags, kRegXLeft, kRegCharStart, kRegWordLeft, kRegXCenter,
    kRegXRight, kRegCharEnd, kRegWordRight, kRegisterCount,
};

void resetRegisters(int64_t* r)
{
    std::memset(r, 0, sizeof(int64_t) * kRegisterCount);
    r[kRegCharCount] = 1;
    r[kRegWordLeft] = 1;
}

int32_t scaleUnits(int64_t value, int64_t size, const Font* font)
{
    const int64_t units = int64_t(fontUnitsPerEm(font)) * 2048;
    if (units <= 0)
        return 0;
    const int64_t v = value * 2048 * size / units;
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

// A glyph's advance and origin offset by rotation, 1/2048 pixel.
void glyphAdvance(const Font* font, uint32_t glyph, int64_t size, uint32_t rotation, int64_t* advance,
                  int64_t* offset)
{
    *advance = 0;
    *offset = 0;
    if (!font)
        return;
    ErrorCell err = 0;
    switch (rotation) {
    case kRotationQuarter:
        *advance = scaleUnits(fontVerticalAdvance(&err, font, glyph), size, font);
        *offset = scaleUnits(fontVerticalOrigin(&err, font, glyph), size, font);
        break;
    case kRotationThreeQuarter: {
        const int64_t v = fontVerticalAdvance(&err, font, glyph);
        *advance = scaleUnits(v, size, font);
        *offset = scaleUnits(v - fontVerticalOrigin(&err, font, glyph), size, font);
        break;
    }
    default:
        *advance = scaleUnits(fontAdvanceWidth(&err, font, glyph), size, font);
        break;
    }
}

// Runs one opcode; the items it reports go to `out` (at most two). False at the end.
struct Machine {
    const LineProgram* program = nullptr;
    int32_t pc = 0;
    int32_t operand = 0;
    int64_t* r = nullptr;
    bool clusterOpen = false;

    int64_t take()
    {
        return operand < program->operandCount ? program->operands[operand++] : 0;
    }
    uint8_t byte()
    {
        return pc < program->codeCount ? program->code[pc++] : 0;
    }
    void reportCluster(LineItem* out, int32_t* n)
    {
        if (!clusterOpen)
            return;
        LineItem& c = out[(*n)++];
        c.kind = kItemCluster;
        const int64_t v[8] = {r[kRegXLeft], r[kRegXCenter], r[kRegXRight], r[kRegCharStart],
                              r[kRegCharEnd], r[kRegWordLeft], r[kRegWordRight], r[kRegLevel]};
        std::memcpy(c.values, v, sizeof(v));
    }
    void newCluster(LineItem* out, int32_t* n)
    {
        reportCluster(out, n);
        clusterOpen = true;
        r[kRegXLeft] = r[kRegXRight];
        r[kRegXCenter] = r[kRegXRight];
        r[kRegCharStart] = r[kRegCharEnd];
        r[kRegWordLeft] = r[kRegWordRight];
    }
    void glyph(uint32_t id, LineItem* out, int32_t* n)
    {
        const Font* font = reinterpret_cast<const Font*>(r[kRegFont]);
        int64_t advance = 0;
        int64_t offset = 0;
        glyphAdvance(font, id, r[kRegSize], uint32_t(r[kRegRotation]), &advance, &offset);
        LineItem& g = out[(*n)++];
        g.kind = kItemGlyph;
        const int64_t v[8] = {r[kRegFont], id, r[kRegSize], r[kRegColour], r[kRegRenderFlags],
                              r[kRegX] + offset, r[kRegY], r[kRegRotation]};
        std::memcpy(g.values, v, sizeof(v));
        r[kRegXCenter] = r[kRegX] + advance / 2;
        r[kRegXRight] = r[kRegX] + advance;
        r[kRegX] += advance;
        r[kRegCharEnd] += r[kRegCharCount];
    }
    bool step(LineItem* out, int32_t* n)
    {
        *n = 0;
        if (pc >= program->codeCount)
            return false;
        const uint8_t op = byte();
        int64_t d = 0;
        switch (op) {
        case kOpEnd:
            reportCluster(out, n);
            clusterOpen = false;
            pc = program->codeCount;
            return *n > 0;
        case kOpCharCount: r[kRegCharCount] = take(); break;
        case kOpWordLeftOn: r[kRegWordLeft] = 1; break;
        case kOpWordLeftOff: r[kRegWordLeft] = 0; break;
        case kOpWordRightOn: r[kRegWordRight] = 1; break;
        case kOpWordRightOff: r[kRegWordRight] = 0; break;
        case kOpXLeft: r[kRegXLeft] = take(); break;
        case kOpCharStart: r[kRegCharStart] = take(); break;
        case kOpXCenter: r[kRegXCenter] = take(); break;
        case kOpXRight: r[kRegXRight] = take(); break;
        case kOpCharEnd: r[kRegCharEnd] = take(); break;
        case kOpLevel: r[kRegLevel] = take(); break;
        case kOpFont: r[kRegFont] = take(); break;
        case kOpSize: r[kRegSize] = take(); break;
        case kOpRotation: r[kRegRotation] = take(); break;
        case kOpRenderFlags: r[kRegRenderFlags] = take(); break;
        case kOpColour: r[kRegColour] = take(); break;
        case kOpMove:
        case kOpMoveAgain:
            d = op == kOpMove ? take() : r[kRegLastMove];
            if (op == kOpMove)
                r[kRegLastMove] = -d;
            r[kRegX] += d;
            r[kRegXRight] = (d + 2 * r[kRegXRight]) / 2;
            break;
        case kOpShift:
        case kOpShiftAgain:
            d = op == kOpShift ? take() : r[kRegLastShift];
            r[kRegLastShift] = d;
            r[kRegX] += d;
            r[kRegXRight] += d;
            r[kRegXCenter] = (d + 2 * r[kRegXCenter]) / 2;
            break;
        case kOpRise:
            d = take();
            r[kRegLastRise] = -d;
            r[kRegY] += d;
            break;
        case kOpRiseAgain: r[kRegY] += r[kRegLastRise]; break;
        case kOpGlyph: {
            const uint32_t hi = byte();
            glyph(hi << 8 | byte(), out, n);
            break;
        }
        case kOpGraphic: {
            LineItem& g = out[(*n)++];
            g.kind = kItemGraphic;
            const int64_t v[6] = {take(), r[kRegColour], r[kRegRenderFlags], r[kRegX], r[kRegY], r[kRegRotation]};
            std::memcpy(g.values, v, sizeof(v));
            break;
        }
        case kOpEmbeddedRun: {
            LineItem& g = out[(*n)++];
            g.kind = kItemEmbeddedRun;
            const int64_t v[4] = {take(), r[kRegX], r[kRegY], r[kRegRotation]};
            std::memcpy(g.values, v, sizeof(v));
            break;
        }
        case kOpCluster: newCluster(out, n); break;
        case kOpClusterGlyph: {
            newCluster(out, n);
            const uint32_t hi = byte();
            glyph(hi << 8 | byte(), out, n);
            break;
        }
        default:
            newCluster(out, n);
            glyph(op - kOpClusterShortGlyph, out, n);
            break;
        }
        return true;
    }
};

// A growable array through the store's allocator.
template <typename T>
struct Buffer {
    Allocator* allocator = nullptr;
    T* data = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    bool failed = false;

    bool push(T v)
    {
        if (failed)
            return false;
        if (count == capacity) {
            const int32_t grown = capacity < 16 ? 16 : capacity * 2;
            void* block = allocator->reallocate(allocator, data, size_t(grown) * sizeof(T));
            if (!block) {
                failed = true;
                return false;
            }
            data = static_cast<T*>(block);
            capacity = grown;
        }
        data[count++] = v;
        return true;
    }
};

} // namespace

// Frees nested programs and the arrays, not the record.
void releaseContents(Allocator* allocator, LineProgram* program);

namespace {

struct Unit {
    int32_t first;
    int32_t end;
};

// The wanted state of a cluster when it is reported.
struct ClusterWanted {
    int64_t left = 0;
    int64_t right = 0;
    int64_t charStart = 0;
    int64_t charEnd = 0;
    int64_t wordLeft = 0;
    int64_t wordRight = 0;
    int64_t level = 0;
};

class Builder {
public:
    Builder(AtomStore* store) : m_store(store)
    {
        m_code.allocator = m_operands.allocator = store->allocator;
        m_units.allocator = store->allocator;
        resetRegisters(m_registers);
        m_machine.r = m_registers;
    }

    LineProgram* build(int32_t first, int32_t end, uint32_t paragraphLevel, const int32_t* metrics);

private:
    void emit(uint8_t op) { m_code.push(op); }
    void emit(uint8_t op, int64_t operand)
    {
        m_code.push(op);
        m_operands.push(operand);
    }
    // Emits through the simulated machine so the registers stay those of a reader.
    void run(uint8_t op, int64_t operand = 0, bool hasOperand = false)
    {
        const int32_t pc = m_code.count;
        if (hasOperand)
            emit(op, operand);
        else
            emit(op);
        simulate(pc);
    }
    void runGlyph(uint32_t id, bool continues)
    {
        const int32_t pc = m_code.count;
        if (continues) {
            emit(kOpGlyph);
            emit(uint8_t(id >> 8));
            emit(uint8_t(id));
        } else if (id < kShortGlyphLimit) {
            emit(uint8_t(id + kOpClusterShortGlyph));
        } else {
            emit(kOpClusterGlyph);
            emit(uint8_t(id >> 8));
            emit(uint8_t(id));
        }
        simulate(pc);
    }
    void simulate(int32_t pc)
    {
        if (m_code.failed || m_operands.failed)
            return;
        LineProgram view;
        view.code = m_code.data;
        view.codeCount = m_code.count;
        view.operands = m_operands.data;
        view.operandCount = m_operands.count;
        m_machine.program = &view;
        m_machine.pc = pc;
        LineItem items[2];
        int32_t n = 0;
        m_machine.step(items, &n);
        m_machine.operand = m_operands.count;
        m_machine.program = nullptr;
    }
    void setRegister(Register reg, uint8_t op, int64_t value)
    {
        if (m_registers[reg] != value)
            run(op, value, true);
    }
    void moveTo(int64_t x, int64_t y, bool withinCluster)
    {
        const int64_t d = x - m_registers[kRegX];
        if (d != 0) {
            if (withinCluster) {
                if (d == m_registers[kRegLastShift])
                    run(kOpShiftAgain);
                else
                    run(kOpShift, d, true);
            } else if (d == m_registers[kRegLastMove]) {
                run(kOpMoveAgain);
            } else {
                run(kOpMove, d, true);
            }
        }
        const int64_t dy = y - m_registers[kRegY];
        if (dy != 0) {
            if (dy == m_registers[kRegLastRise])
                run(kOpRiseAgain);
            else
                run(kOpRise, dy, true);
        }
    }
    // Writes the registers the open cluster is reported with.
    void closeCluster()
    {
        if (!m_machine.clusterOpen)
            return;
        const ClusterWanted& w = m_wanted;
        setRegister(kRegXLeft, kOpXLeft, w.left);
        setRegister(kRegCharStart, kOpCharStart, w.charStart);
        setRegister(kRegXCenter, kOpXCenter, (w.left + w.right) / 2);
        setRegister(kRegXRight, kOpXRight, w.right);
        setRegister(kRegCharEnd, kOpCharEnd, w.charEnd);
        setRegister(kRegLevel, kOpLevel, w.level);
        if (m_registers[kRegWordLeft] != w.wordLeft)
            run(w.wordLeft ? kOpWordLeftOn : kOpWordLeftOff);
        if (m_registers[kRegWordRight] != w.wordRight)
            run(w.wordRight ? kOpWordRightOn : kOpWordRightOff);
    }
    void orderUnits(int32_t a, int32_t b, uint32_t level, Buffer<Unit>* out);
    void emitCluster(const Unit& u);
    bool emitLigature(int32_t i, int64_t x, const ClusterWanted& whole);

    AtomStore* m_store;
    Buffer<uint8_t> m_code;
    Buffer<int64_t> m_operands;
    Buffer<Unit> m_units;
    int64_t m_registers[kRegisterCount];
    Machine m_machine;
    ClusterWanted m_wanted;
    int64_t m_penX = 0;
    int64_t m_penY = 0;
};

void Builder::orderUnits(int32_t a, int32_t b, uint32_t level, Buffer<Unit>* out)
{
    const bool reverse = level & 1;
    // Segments: a unit at this level, or a maximal run of higher ones.
    int32_t i = reverse ? b - 1 : a;
    while (reverse ? i >= a : i < b) {
        const Unit& u = m_units.data[i];
        if (m_store->bidiLevel(u.first) <= level || level >= 125) {
            out->push(u);
            i += reverse ? -1 : 1;
            continue;
        }
        int32_t j = i;
        if (reverse) {
            while (j - 1 >= a && m_store->bidiLevel(m_units.data[j - 1].first) > level)
                --j;
            orderUnits(j, i + 1, level + 1, out);
            i = j - 1;
        } else {
            while (j + 1 < b && m_store->bidiLevel(m_units.data[j + 1].first) > level)
                ++j;
            orderUnits(i, j + 1, level + 1, out);
            i = j + 1;
        }
    }
}

bool isGlyphKind(uint32_t kind)
{
    return kind == kAtomCharacter || kind == kAtomGlyph || kind == kAtomProtectedGlyph || kind == kAtomFixedAdvance;
}

// Splits a ligature into clusters at its carets; false when it has no inner cluster
// starts.
bool Builder::emitLigature(int32_t i, int64_t x, const ClusterWanted& whole)
{
    const uint32_t* carets = m_store->carets(i);
    if (!carets || carets[0] == 0)
        return false;
    constexpr int32_t kMaxComponents = 64;
    uint32_t words[kMaxComponents];
    int32_t inner = 0;
    for (uint32_t k = 0; k < carets[0] && inner < kMaxComponents; ++k) {
        const uint32_t word = carets[2 + 2 * k];
        if (BoundaryClusterStartField::get(word))
            words[inner++] = word;
    }
    if (inner == 0)
        return false;
    const Atom& atom = m_store->atoms[i];
    int32_t positions[kMaxComponents];
    ErrorCell err = 0;
    const int32_t found = atom.font ? fontLigatureCarets(&err, atom.font, atom.code, positions, kMaxComponents) : 0;
    const int64_t width = atom.advance;
    int64_t edges[kMaxComponents + 1];
    for (int32_t k = 1; k <= inner; ++k)
        edges[k] = found == inner && !err ? x + scaleUnits(positions[k - 1], atom.fontSize, atom.font)
                                          : x + int64_t(k) * width / (inner + 1);
    // The glyph's own cluster ends at the first caret.
    ClusterWanted w = whole;
    w.right = edges[1];
    w.charEnd = BoundaryCharIndexField::get(words[0]);
    w.wordRight = BoundaryWordStartField::get(words[0]);
    m_wanted = w;
    for (int32_t k = 1; k <= inner; ++k) {
        closeCluster();
        run(kOpCluster);
        ClusterWanted c = whole;
        c.left = edges[k];
        c.charStart = BoundaryCharIndexField::get(words[k - 1]);
        c.wordLeft = BoundaryWordStartField::get(words[k - 1]);
        if (k < inner) {
            c.right = edges[k + 1];
            c.charEnd = BoundaryCharIndexField::get(words[k]);
            c.wordRight = BoundaryWordStartField::get(words[k]);
        }
        m_wanted = c;
    }
    return true;
}

void Builder::emitCluster(const Unit& u)
{
    ClusterWanted wanted;
    wanted.left = INT64_MAX;
    wanted.right = INT64_MIN;
    {
        int64_t px = m_penX;
        for (int32_t i = u.first; i < u.end; ++i) {
            const Atom& a = m_store->atoms[i];
            const int64_t x = px + m_store->leadingSpace(i) + m_store->xPlacement(i);
            wanted.left = std::min(wanted.left, x - m_store->leftExtent(i) - m_store->leadingSpace(i));
            wanted.right = std::max(wanted.right, int64_t(a.justifyExtra) + a.rightExtent + x);
            px += int64_t(m_store->leadingSpace(i)) + a.justifyExtra + a.advance;
        }
    }
    wanted.charStart = m_store->charIndex(u.first);
    wanted.charEnd = m_store->charIndex(u.end);
    wanted.wordLeft = m_store->wordStart(u.first);
    wanted.wordRight = m_store->wordStart(u.end);
    wanted.level = m_store->bidiLevel(u.first);
    bool started = false;
    for (int32_t i = u.first; i < u.end; ++i) {
        Atom& a = m_store->atoms[i];
        const int64_t x = m_penX + m_store->leadingSpace(i) + m_store->xPlacement(i);
        const int64_t y = m_penY + m_store->yPlacement(i) + m_store->y(i);
        const uint32_t kind = m_store->kind(i);
        if (isGlyphKind(kind)) {
            setRegister(kRegFont, kOpFont, reinterpret_cast<int64_t>(a.font));
            setRegister(kRegSize, kOpSize, a.fontSize);
            setRegister(kRegRotation, kOpRotation, m_store->rotation(i));
            setRegister(kRegRenderFlags, kOpRenderFlags, a.renderFlags);
            setRegister(kRegColour, kOpColour, a.color);
            int64_t advance = 0;
            int64_t offset = 0;
            glyphAdvance(a.font, a.code & 0xFFFF, a.fontSize, m_store->rotation(i), &advance, &offset);
            moveTo(x - offset, y, started);
            if (!started)
                closeCluster();
            runGlyph(a.code & 0xFFFF, started);
            if (!started) {
                started = true;
                m_wanted = wanted;
                emitLigature(i, x, wanted);
            }
        } else {
            moveTo(x, y, started);
            if (!started) {
                closeCluster();
                run(kOpCluster);
                started = true;
                m_wanted = wanted;
            }
            if (kind == kAtomGraphic) {
                run(kOpGraphic, a.code, true);
            } else if (kind == kAtomGroup && a.group) {
                LineProgram* nested = buildLineProgram(a.group, 0, a.group->count, 0, a.groupMetrics);
                if (!nested) {
                    m_store->setError(a.group->error ? a.group->error : errorCode(1, kUnitProgram, kErrorMemory));
                    return;
                }
                if (!m_operands.push(reinterpret_cast<int64_t>(nested)) || !m_code.push(kOpEmbeddedRun)) {
                    LineProgram::destroy(m_store->allocator, nested);
                    return;
                }
                simulate(m_code.count - 1);
            }
        }
        m_penX += int64_t(m_store->leadingSpace(i)) + a.justifyExtra + a.advance;
        m_penY += m_store->yAdvance(i);
    }
    if (!started) {
        closeCluster();
        run(kOpCluster);
        m_wanted = wanted;
    }
}

LineProgram* Builder::build(int32_t first, int32_t end, uint32_t paragraphLevel, const int32_t* metrics)
{
    Allocator* allocator = m_store->allocator;
    for (int32_t i = first; i < end; ++i)
        m_store->set_visualLevel(i, m_store->bidiLevel(i));
    if (paragraphLevel & 1) {
        int64_t total = 0;
        for (int32_t i = first; i < end; ++i)
            total += int64_t(m_store->leadingSpace(i)) + m_store->atoms[i].advance + m_store->atoms[i].justifyExtra;
        m_penX = -total;
    }
    for (int32_t i = first; i < end;) {
        const int32_t e = m_store->clusterEnd(i, end);
        m_units.push({i, e});
        i = e;
    }
    Buffer<Unit> ordered;
    ordered.allocator = allocator;
    if (m_units.count > 0)
        orderUnits(0, m_units.count, paragraphLevel & 1, &ordered);
    for (int32_t k = 0; k < ordered.count && !m_store->error && !m_code.failed && !m_operands.failed; ++k)
        emitCluster(ordered.data[k]);
    closeCluster();
    emit(kOpEnd);
    allocator->release(allocator, m_units.data);
    const bool failed = m_code.failed || m_operands.failed || ordered.failed || m_units.failed || m_store->error;
    allocator->release(allocator, ordered.data);
    void* block = failed ? nullptr : allocateBytes(allocator, sizeof(LineProgram));
    LineProgram* program = block ? new (block) LineProgram() : nullptr;
    if (!program) {
        LineProgram scratch;
        scratch.code = m_code.data;
        scratch.codeCount = m_code.failed ? 0 : m_code.count;
        scratch.operands = m_operands.data;
        scratch.operandCount = m_operands.count;
        releaseContents(allocator, &scratch);
        m_store->setError(errorCode(1, kUnitProgram, kErrorMemory));
        return nullptr;
    }
    program->allocator = allocator;
    if (metrics) {
        program->ascent = metrics[6];
        program->descent = metrics[7];
    }
    program->code = m_code.data;
    program->codeCount = m_code.count;
    program->operands = m_operands.data;
    program->operandCount = m_operands.count;
    return program;
}

} // namespace

LineProgram* buildLineProgram(AtomStore* store, int32_t first, int32_t end, uint32_t paragraphLevel,
                              const int32_t* metrics)
{
    if (store->error || first < 0 || end > store->count || first > end)
        return nullptr;
    Builder builder(store);
    return builder.build(first, end, paragraphLevel, metrics);
}

void LineProgram::destroy(Allocator* allocator, LineProgram* program)
{
    if (!program)
        return;
    releaseContents(allocator, program);
    allocator->release(allocator, program);
}

void releaseContents(Allocator* allocator, LineProgram* program)
{
    // The nested programs are the operands of opcode 25: walk the code to find them.
    int32_t operand = 0;
    for (int32_t pc = 0; pc < program->codeCount;) {
        const uint8_t op = program->code[pc++];
        switch (op) {
        case kOpCharCount: case kOpXLeft: case kOpCharStart: case kOpXCenter: case kOpXRight: case kOpCharEnd:
        case kOpLevel: case kOpFont: case kOpSize: case kOpRotation: case kOpRenderFlags: case kOpColour:
        case kOpMove: case kOpShift: case kOpRise: case kOpGraphic:
            ++operand;
            break;
        case kOpEmbeddedRun:
            if (operand < program->operandCount)
                LineProgram::destroy(allocator, reinterpret_cast<LineProgram*>(program->operands[operand]));
            ++operand;
            break;
        case kOpGlyph:
        case kOpClusterGlyph:
            pc += 2;
            break;
        default:
            break;
        }
    }
    allocator->release(allocator, program->code);
    allocator->release(allocator, program->operands);
}

LineProgramIterator* LineProgramIterator::open(const LineProgram* program, uint32_t mask, Allocator* allocator,
                                               ErrorCell* err)
{
    void* block = allocateBytes(allocator, sizeof(LineProgramIterator));
    if (!block) {
        setError(err, errorCode(2, kUnitProgram, kErrorMemory));
        return nullptr;
    }
    auto* it = new (block) LineProgramIterator();
    it->program = program;
    it->mask = mask;
    it->allocator = allocator;
    it->err = err;
    resetRegisters(it->registers);
    return it;
}

bool LineProgramIterator::hasNext()
{
    while (pendingFirst >= pendingCount && !ended) {
        Machine m;
        m.program = program;
        m.pc = pc;
        m.operand = operand;
        m.r = registers;
        m.clusterOpen = clusterOpen;
        LineItem items[2];
        int32_t n = 0;
        if (!program || !m.step(items, &n))
            ended = true;
        pc = m.pc;
        operand = m.operand;
        clusterOpen = m.clusterOpen;
        pendingCount = pendingFirst = 0;
        for (int32_t k = 0; k < n; ++k)
            if (mask & (1u << items[k].kind))
                pending[pendingCount++] = items[k];
    }
    return pendingFirst < pendingCount;
}

bool LineProgramIterator::next(LineItem* item)
{
    if (!hasNext()) {
        setError(err, errorCode(3, kUnitProgram, kErrorPastProgram));
        return false;
    }
    *item = pending[pendingFirst++];
    return true;
}

void LineProgramIterator::close(LineProgramIterator* iterator)
{
    if (iterator)
        releaseBytes(iterator->allocator, iterator);
}

void visitLineProgram(const LineProgram* program, const LineProgramVisitor& visitor)
{
    if (!program)
        return;
    int64_t registers[kRegisterCount];
    resetRegisters(registers);
    Machine m;
    m.program = program;
    m.r = registers;
    LineItem items[2];
    int32_t n = 0;
    while (m.step(items, &n)) {
        for (int32_t k = 0; k < n; ++k) {
            int (*callback)(void*, const LineItem&) = nullptr;
            switch (items[k].kind) {
            case kItemGlyph: callback = visitor.glyph; break;
            case kItemGraphic: callback = visitor.graphic; break;
            case kItemEmbeddedRun: callback = visitor.embeddedRun; break;
            default: callback = visitor.cluster; break;
            }
            if (callback && callback(visitor.context, items[k]))
                return;
        }
    }
}

} // namespace cts
