#include "media/video/SparkTables.h"

#include "memory/SystemAlloc.h"
#include "platform/Assert.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace media {

namespace detail {

namespace {

// The code words as H.263 prints them, in value order.
constexpr const char* kMcbpcI[9] = {"1", "001", "010", "011", "0001", "000001", "000010", "000011", "000000001"};

constexpr const char* kMcbpcP[21] = {
    "1",        "0011",     "0010",      "000101",   // inter
    "011",      "0000111",  "0000110",   "000000101", // inter with quantiser change
    "010",      "0000101",  "0000100",   "00000101", // inter with four vectors
    "00011",    "00000100", "00000011",  "0000011",  // intra
    "000100",   "000000100", "000000011", "000000010", // intra with quantiser change
    "000000001", // stuffing
};

constexpr const char* kCbpy[16] = {"0011", "00101", "00100", "1001", "00011", "0111", "000010", "1011",
                                   "00010", "000011", "0101", "1010", "0100", "1000", "0110", "11"};

// MVD by magnitude in half pixels (0..32); a non-zero magnitude is followed by its sign,
// 1 for negative.
constexpr const char* kMvdMagnitude[33] = {
    "1",          "01",         "001",        "0001",        "000011",      "0000101",    "0000100",
    "0000011",    "000001011",  "000001010",  "000001001",   "0000010001",  "0000010000", "0000001111",
    "0000001110", "0000001101", "0000001100", "0000001011",  "0000001010",  "0000001001", "0000001000",
    "0000000111", "0000000110", "0000000101", "0000000100",  "00000000111", "00000000110", "00000000101",
    "00000000100", "00000000011", "00000000010", "000000000011", "000000000010",
};

struct TcoefCode {
    uint8_t last, run, level;
    const char* code; // without the sign bit
};

// The 102 events, those that are not last first, and the escape.
constexpr TcoefCode kTcoef[103] = {
    {0, 0, 1, "10"},           {0, 0, 2, "1111"},         {0, 0, 3, "010101"},       {0, 0, 4, "0010111"},
    {0, 0, 5, "00011111"},     {0, 0, 6, "000100101"},    {0, 0, 7, "000100100"},    {0, 0, 8, "0000100001"},
    {0, 0, 9, "0000100000"},   {0, 0, 10, "00000000111"}, {0, 0, 11, "00000000110"}, {0, 0, 12, "00000100000"},
    {0, 1, 1, "110"},          {0, 1, 2, "010100"},       {0, 1, 3, "00011110"},     {0, 1, 4, "0000001111"},
    {0, 1, 5, "00000100001"},  {0, 1, 6, "000001010000"}, {0, 2, 1, "1110"},         {0, 2, 2, "00011101"},
    {0, 2, 3, "0000001110"},   {0, 2, 4, "000001010001"}, {0, 3, 1, "01101"},        {0, 3, 2, "000100011"},
    {0, 3, 3, "0000001101"},   {0, 4, 1, "01100"},        {0, 4, 2, "000100010"},    {0, 4, 3, "000001010010"},
    {0, 5, 1, "01011"},        {0, 5, 2, "0000001100"},   {0, 5, 3, "000001010011"}, {0, 6, 1, "010011"},
    {0, 6, 2, "0000001011"},   {0, 6, 3, "000001010100"}, {0, 7, 1, "010010"},       {0, 7, 2, "0000001010"},
    {0, 8, 1, "010001"},       {0, 8, 2, "0000001001"},   {0, 9, 1, "010000"},       {0, 9, 2, "0000001000"},
    {0, 10, 1, "0010110"},     {0, 10, 2, "000001010101"}, {0, 11, 1, "0010101"},    {0, 12, 1, "0010100"},
    {0, 13, 1, "00011100"},    {0, 14, 1, "00011011"},    {0, 15, 1, "000100001"},   {0, 16, 1, "000100000"},
    {0, 17, 1, "000011111"},   {0, 18, 1, "000011110"},   {0, 19, 1, "000011101"},   {0, 20, 1, "000011100"},
    {0, 21, 1, "000011011"},   {0, 22, 1, "000011010"},   {0, 23, 1, "00000100010"}, {0, 24, 1, "00000100011"},
    {0, 25, 1, "000001010110"}, {0, 26, 1, "000001010111"},
    {1, 0, 1, "0111"},         {1, 0, 2, "000011001"},    {1, 0, 3, "00000000101"},  {1, 1, 1, "001111"},
    {1, 1, 2, "00000000100"},  {1, 2, 1, "001110"},       {1, 3, 1, "001101"},       {1, 4, 1, "001100"},
    {1, 5, 1, "0010011"},      {1, 6, 1, "0010010"},      {1, 7, 1, "0010001"},      {1, 8, 1, "0010000"},
    {1, 9, 1, "00011010"},     {1, 10, 1, "00011001"},    {1, 11, 1, "00011000"},    {1, 12, 1, "00010111"},
    {1, 13, 1, "00010110"},    {1, 14, 1, "00010101"},    {1, 15, 1, "00010100"},    {1, 16, 1, "00010011"},
    {1, 17, 1, "000011000"},   {1, 18, 1, "000010111"},   {1, 19, 1, "000010110"},   {1, 20, 1, "000010101"},
    {1, 21, 1, "000010100"},   {1, 22, 1, "000010011"},   {1, 23, 1, "000010010"},   {1, 24, 1, "000010001"},
    {1, 25, 1, "0000000111"},  {1, 26, 1, "0000000110"},  {1, 27, 1, "0000000101"},  {1, 28, 1, "0000000100"},
    {1, 29, 1, "00000100100"}, {1, 30, 1, "00000100101"}, {1, 31, 1, "00000100110"}, {1, 32, 1, "00000100111"},
    {1, 33, 1, "000001011000"}, {1, 34, 1, "000001011001"}, {1, 35, 1, "000001011010"}, {1, 36, 1, "000001011011"},
    {1, 37, 1, "000001011100"}, {1, 38, 1, "000001011101"}, {1, 39, 1, "000001011110"}, {1, 40, 1, "000001011111"},
    {0, 0, 0, "0000011"}, // escape
};

CodeWord codeOf(const char* bits)
{
    CodeWord word{0, 0};
    for (const char* c = bits; *c; ++c) {
        word.code = word.code << 1 | uint32_t(*c == '1');
        ++word.length;
    }
    return word;
}

// Fills the lookup over `bits` bits with one code; a clash means the table is not prefix
// free, which would be a broken table.
void place(VlcEntry* entries, int32_t bits, CodeWord word, int16_t value)
{
    TARMO_ASSERT(word.length <= bits);
    const uint32_t first = word.code << (bits - word.length);
    const uint32_t count = 1u << (bits - word.length);
    for (uint32_t i = 0; i < count; ++i) {
        if (entries[first + i].length != 0)
            TARMO_FATAL("Spark code tables: a code is the prefix of another");
        entries[first + i] = {value, word.length};
    }
}

constexpr int32_t kMcbpcBits = 9;
constexpr int32_t kCbpyBits = 6;
constexpr int32_t kMvdBits = 13;
constexpr int32_t kTcoefBits = 12;

struct CodeTablesBlock {
    SparkCodeTables tables;
    VlcEntry mcbpcI[1 << kMcbpcBits];
    VlcEntry mcbpcP[1 << kMcbpcBits];
    VlcEntry cbpy[1 << kCbpyBits];
    VlcEntry mvd[1 << kMvdBits];
    VlcEntry tcoef[1 << kTcoefBits];
};

void build(CodeTablesBlock& b)
{
    SparkCodeTables& t = b.tables;
    t.mcbpcI = {kMcbpcBits, b.mcbpcI};
    t.mcbpcP = {kMcbpcBits, b.mcbpcP};
    t.cbpy = {kCbpyBits, b.cbpy};
    t.mvd = {kMvdBits, b.mvd};
    t.tcoef = {kTcoefBits, b.tcoef};
    for (int16_t v = 0; v < 9; ++v) {
        t.mcbpcICode[v] = codeOf(kMcbpcI[v]);
        place(b.mcbpcI, kMcbpcBits, t.mcbpcICode[v], v);
    }
    for (int16_t v = 0; v < 21; ++v) {
        t.mcbpcPCode[v] = codeOf(kMcbpcP[v]);
        place(b.mcbpcP, kMcbpcBits, t.mcbpcPCode[v], v);
    }
    for (int16_t v = 0; v < 16; ++v) {
        t.cbpyCode[v] = codeOf(kCbpy[v]);
        place(b.cbpy, kCbpyBits, t.cbpyCode[v], v);
    }
    for (int16_t v = -32; v <= 32; ++v) {
        CodeWord word = codeOf(kMvdMagnitude[std::abs(v)]);
        if (v != 0) {
            word.code = word.code << 1 | uint32_t(v < 0);
            ++word.length;
        }
        t.mvdCode[v + 32] = word;
        place(b.mvd, kMvdBits, word, v);
    }
    std::memset(t.eventIndex, -1, sizeof t.eventIndex);
    for (int16_t i = 0; i < 103; ++i) {
        t.tcoefCode[i] = codeOf(kTcoef[i].code);
        place(b.tcoef, kTcoefBits, t.tcoefCode[i], i);
        if (i < kTcoefEvents) {
            t.events[i] = {kTcoef[i].last, kTcoef[i].run, kTcoef[i].level};
            t.eventIndex[kTcoef[i].last][kTcoef[i].run][kTcoef[i].level] = int8_t(i);
        }
    }
}

CodeTablesBlock* g_codeTables = nullptr;
int32_t g_codeTableCount = 0;

int16_t* g_inverseQuant = nullptr;
int32_t g_inverseQuantCount = 0;
int16_t* g_quant = nullptr;
int32_t g_quantCount = 0;

CodeTablesBlock* buildCodeTables()
{
    void* block = Gelmo::systemAlloc(sizeof(CodeTablesBlock), Gelmo::AllocFlags::Zero | Gelmo::AllocFlags::CanFail);
    if (!block)
        return nullptr;
    auto* tables = new (block) CodeTablesBlock;
    std::memset(static_cast<void*>(tables), 0, sizeof(CodeTablesBlock));
    build(*tables);
    return tables;
}

int16_t* buildInverseQuant()
{
    auto* table = static_cast<int16_t*>(Gelmo::systemAlloc(sizeof(int16_t) * 31 * 2048, Gelmo::AllocFlags::CanFail));
    if (!table)
        return nullptr;
    for (int32_t qp = 1; qp <= kSparkMaxQuant; ++qp)
        for (int32_t level = kSparkLevelMin; level <= kSparkLevelMax; ++level) {
            int32_t rec = 0;
            if (level != 0) {
                const int32_t magnitude = qp * (2 * std::abs(level) + 1) - ((qp & 1) ? 0 : 1);
                rec = level < 0 ? -magnitude : magnitude;
                rec = rec < kSparkCoefficientMin ? kSparkCoefficientMin : rec > kSparkCoefficientMax ? kSparkCoefficientMax : rec;
            }
            table[(qp - 1) * 2048 + level + 1024] = int16_t(rec);
        }
    return table;
}

int16_t* buildQuant()
{
    auto* table = static_cast<int16_t*>(Gelmo::systemAlloc(sizeof(int16_t) * 31 * 4096, Gelmo::AllocFlags::CanFail));
    if (!table)
        return nullptr;
    for (int32_t qp = 1; qp <= kSparkMaxQuant; ++qp)
        for (int32_t c = kSparkCoefficientMin; c <= kSparkCoefficientMax; ++c) {
            // Truncating division toward zero, the dead zone of half a quantiser below it.
            const int32_t magnitude = (std::abs(c) - qp / 2) / (2 * qp);
            int32_t level = c < 0 ? -magnitude : magnitude;
            level = level < kSparkLevelMin ? kSparkLevelMin : level > kSparkLevelMax ? kSparkLevelMax : level;
            table[(qp - 1) * 4096 + c + 2048] = int16_t(level);
        }
    return table;
}

bool acquireInverseQuant()
{
    if (g_inverseQuantCount == 0) {
        g_inverseQuant = buildInverseQuant();
        if (!g_inverseQuant)
            return false;
    }
    ++g_inverseQuantCount;
    return true;
}

void releaseInverseQuant()
{
    if (g_inverseQuantCount <= 0)
        return;
    if (--g_inverseQuantCount == 0) {
        Gelmo::systemFree(g_inverseQuant);
        g_inverseQuant = nullptr;
    }
}

} // namespace

const SparkCodeTables* sparkCodeTables()
{
    if (!g_codeTables)
        g_codeTables = buildCodeTables();
    return g_codeTables ? &g_codeTables->tables : nullptr;
}

bool acquireSparkCodeTables()
{
    if (!sparkCodeTables())
        return false;
    ++g_codeTableCount;
    return true;
}

int32_t releaseSparkCodeTables()
{
    if (g_codeTableCount > 0 && --g_codeTableCount == 0 && g_codeTables) {
        g_codeTables->~CodeTablesBlock();
        Gelmo::systemFree(g_codeTables);
        g_codeTables = nullptr;
    }
    return g_codeTableCount;
}

const int16_t* sparkInverseQuantTable() { return g_inverseQuant; }
const int16_t* sparkQuantTable() { return g_quant; }

} // namespace detail

bool SorensonTables::acquireDecoder() { return detail::acquireInverseQuant(); }

void SorensonTables::releaseDecoder() { detail::releaseInverseQuant(); }

bool SorensonTables::acquireEncoder()
{
    if (!detail::acquireInverseQuant())
        return false;
    if (detail::g_quantCount == 0) {
        detail::g_quant = detail::buildQuant();
        if (!detail::g_quant) {
            detail::releaseInverseQuant();
            return false;
        }
    }
    ++detail::g_quantCount;
    return true;
}

void SorensonTables::releaseEncoder()
{
    if (detail::g_quantCount > 0 && --detail::g_quantCount == 0) {
        Gelmo::systemFree(detail::g_quant);
        detail::g_quant = nullptr;
    }
    detail::releaseInverseQuant();
}

} // namespace media
