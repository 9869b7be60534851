// The renderer's built-in cutoff tables: for each of a set of common font names and
// styles, the inside and outside cutoffs that suit dark and light text by size.
#include "player/glyphs/CSMTables.h"

#include <iterator>

namespace saffron {

namespace {

// One row as the tables give it: the size in points, the colour type and the two cutoffs.
struct Row {
    float points;
    int32_t colorType;
    float inside;
    float outside;
};

constexpr int32_t D = 0; // dark text
constexpr int32_t L = 1; // light text

// The lists rows share. Only "default" lists its light rows first, each row twice.
constexpr Row kListA[] = {{16, L, 0.5f, -0.56f}, {32, L, 0.8f, -0.8f},   {16, L, 0.5f, -0.56f},
                          {32, L, 0.8f, -0.8f},  {16, D, 0.5f, -0.56f},  {32, D, 0.8f, -0.8f},
                          {16, D, 0.5f, -0.56f}, {32, D, 0.8f, -0.8f}};
constexpr Row kListB[] = {{6, D, 0.304f, -0.405f}, {8, D, 0.373f, -0.407f}, {9, D, 0.56f, -0.42f},
                          {13, D, 0.56f, -0.42f},  {20, D, 0.61f, -0.47f},  {6, L, 0.075f, -0.675f},
                          {9, L, 0.255f, -0.595f}, {12, L, 0.4f, -0.54f},   {20, L, 0.65f, -0.55f}};
constexpr Row kListC[] = {{6, D, 0.436f, -0.44f},  {8, D, 0.494f, -0.43f}, {9, D, 0.56f, -0.42f},
                          {13, D, 0.56f, -0.42f},  {20, D, 0.61f, -0.47f}, {6, L, 0.075f, -0.675f},
                          {9, L, 0.305f, -0.545f}, {12, L, 0.44f, -0.5f},  {20, L, 0.65f, -0.55f}};
constexpr Row kListD[] = {{6, D, 0.316f, -0.416f},  {12, D, 0.516f, -0.416f}, {20, D, 0.65f, -0.55f},
                          {6, L, 0.065f, -0.685f},  {9, L, 0.155f, -0.695f},  {12, L, 0.32f, -0.62f},
                          {20, L, 0.55f, -0.65f}};
constexpr Row kListE[] = {{6, D, 0.56f, -0.42f},   {12, D, 0.56f, -0.42f}, {20, D, 0.61f, -0.47f},
                          {6, L, 0.175f, -0.575f}, {9, L, 0.455f, -0.395f}, {12, L, 0.52f, -0.42f},
                          {20, L, 0.65f, -0.55f}};
constexpr Row kListF[] = {{6, D, 0.77f, -0.29f},    {12, D, 0.54f, -0.44f},    {20, D, 0.65f, -0.55f},
                          {6, L, 0.393f, -0.473f},  {12, L, 0.498f, -0.443f},  {20, L, 0.695f, -0.637f}};
constexpr Row kListG[] = {{6, D, 0.336f, -0.485f}, {12, D, 0.54f, -0.44f},  {20, D, 0.65f, -0.55f},
                          {6, L, 0.105f, -0.765f}, {9, L, 0.195f, -0.835f}, {12, L, 0.32f, -0.76f},
                          {20, L, 0.4f, -0.8f}};
constexpr Row kListH[] = {{6, D, 0.25f, -0.53f},    {9, D, 0.2f, -0.44f},     {10, D, 0.238f, -0.438f},
                          {20, D, 0.4f, -0.6f},     {6, L, 0.075f, -0.825f},  {9, L, 0.025f, -0.825f},
                          {12, L, 0.12f, -0.82f},   {20, L, 0.34f, -0.86f}};
constexpr Row kListI[] = {{6, D, 0.33f, -0.45f},   {12, D, 0.53f, -0.43f},  {20, D, 0.65f, -0.55f},
                          {6, L, 0.035f, -0.715f}, {9, L, 0.115f, -0.735f}, {12, L, 0.29f, -0.65f},
                          {20, L, 0.54f, -0.66f}};
constexpr Row kListJ[] = {{6, D, 0.365f, -0.415f}, {12, D, 0.53f, -0.43f},  {20, D, 0.65f, -0.55f},
                          {6, L, 0.075f, -0.675f}, {9, L, 0.305f, -0.545f}, {12, L, 0.44f, -0.5f},
                          {20, L, 0.65f, -0.55f}};
constexpr Row kListK[] = {{6, D, 0.336f, -0.485f}, {10, D, 0.238f, -0.438f}, {20, D, 0.4f, -0.6f},
                          {6, L, 0.01f, -0.781f},  {10, L, 0.059f, -0.824f}, {20, L, 0.34f, -0.86f}};
constexpr Row kListL[] = {{6, D, 0.56f, -0.5f},    {8, D, 0.56f, -0.5f},     {9, D, 0.55f, -0.48f},
                          {10, D, 0.575f, -0.475f}, {20, D, 0.65f, -0.55f},   {6, L, 0.025f, -0.725f},
                          {9, L, 0.155f, -0.895f},  {12, L, 0.235f, -0.815f}, {20, L, 0.41f, -0.79f}};
// Two light rows at 6 points: which of them brackets a size depends on their order.
constexpr Row kListM[] = {{6, D, 0.315f, -0.465f}, {12, D, 0.53f, -0.43f},  {20, D, 0.65f, -0.55f},
                          {6, L, 0.025f, -0.725f}, {6, L, 0.105f, -0.745f}, {12, L, 0.18f, -0.76f},
                          {20, L, 0.41f, -0.79f}};
constexpr Row kListN[] = {{6, D, 0.373f, -0.407f}, {8, D, 0.49f, -0.39f}, {9, D, 0.56f, -0.42f},
                          {13, D, 0.56f, -0.42f},  {20, D, 0.61f, -0.47f}, {6, L, 0.075f, -0.675f},
                          {9, L, 0.255f, -0.595f}, {12, L, 0.39f, -0.55f}, {20, L, 0.65f, -0.55f}};
constexpr Row kListO[] = {{6, D, 0.77f, -0.29f},   {20, D, 0.77f, -0.29f},  {6, L, 0.075f, -0.675f},
                          {9, L, 0.45f, -0.405f},  {12, L, 0.57f, -0.37f},  {20, L, 0.7f, -0.5f}};
constexpr Row kListP[] = {{6, D, 0.337f, -0.437f}, {12, D, 0.53f, -0.43f},  {20, D, 0.65f, -0.55f},
                          {6, L, 0.015f, -0.735f}, {9, L, 0.065f, -0.785f}, {12, L, 0.21f, -0.73f},
                          {20, L, 0.32f, -0.88f}};
constexpr Row kListQ[] = {{6, D, 0.42f, -0.36f},   {8, D, 0.49f, -0.39f},  {9, D, 0.56f, -0.42f},
                          {13, D, 0.56f, -0.42f},  {20, D, 0.61f, -0.47f}, {6, L, 0.075f, -0.675f},
                          {9, L, 0.255f, -0.595f}, {12, L, 0.44f, -0.5f},  {20, L, 0.65f, -0.55f}};

struct RowList {
    const Row* rows;
    size_t count;
};

template <size_t N>
constexpr RowList list(const Row (&rows)[N])
{
    return {rows, N};
}

struct BuiltinTable {
    const char* name;
    int32_t style;
    RowList rows;
};

// In table order, which decides lookups by name: the first table of a name and style wins.
const BuiltinTable kTables[] = {
    {"default", kStyleNormal, list(kListA)},
    {"Andale Mono IPA", kStyleNormal, list(kListB)},
    {"Arial", kStyleNormal, list(kListC)},
    {"Arial Italic", kStyleNormal, list(kListC)},
    {"Arial", kStyleItalic, list(kListD)},
    {"Arial Black", kStyleNormal, list(kListE)},
    {"Bell MT", kStyleNormal, list(kListB)},
    {"Bernard MT Condensed", kStyleNormal, list(kListF)},
    {"Bodoni MT", kStyleNormal, list(kListG)},
    {"Bookman OS", kStyleNormal, list(kListC)},
    {"Calisto MT", kStyleNormal, list(kListB)},
    {"Castellar", kStyleNormal, list(kListH)},
    {"Centaur", kStyleNormal, list(kListG)},
    {"Century Gothic", kStyleNormal, list(kListI)},
    {"Century Schoolbook", kStyleNormal, list(kListC)},
    {"Colona MT", kStyleNormal, list(kListB)},
    {"Comic Sans MS", kStyleNormal, list(kListJ)},
    {"Courier New", kStyleNormal, list(kListH)},
    {"Curlz MT", kStyleNormal, list(kListK)},
    {"Engravers MT", kStyleNormal, list(kListG)},
    {"Felix Titling", kStyleNormal, list(kListG)},
    {"Footlight MT Light", kStyleNormal, list(kListG)},
    {"Forte", kStyleNormal, list(kListE)},
    {"Garamond", kStyleNormal, list(kListG)},
    {"Georgia", kStyleNormal, list(kListL)},
    {"Georgia", kStyleItalic, list(kListM)},
    {"Gill Sans MT", kStyleNormal, list(kListC)},
    {"Helvetica", kStyleNormal, list(kListN)},
    {"Impact", kStyleNormal, list(kListO)},
    {"Imprint MT Shadow", kStyleNormal, list(kListG)},
    {"Lucida Console", kStyleNormal, list(kListC)},
    {"Lucida Sans Regular", kStyleNormal, list(kListC)},
    {"Matura MT Script Capitals", kStyleNormal, list(kListE)},
    {"OCR A Extended", kStyleNormal, list(kListC)},
    {"Old English Text MT", kStyleNormal, list(kListC)},
    {"Onyx", kStyleNormal, list(kListC)},
    {"Palace Script MT", kStyleNormal, list(kListG)},
    {"Perpetua", kStyleNormal, list(kListG)},
    {"Perpetua Titling MT Light", kStyleNormal, list(kListH)},
    {"Rockwell", kStyleNormal, list(kListC)},
    {"Script MT Bold", kStyleNormal, list(kListE)},
    {"Tahoma", kStyleNormal, list(kListC)},
    {"Times New Roman", kStyleNormal, list(kListG)},
    {"Times New Roman", kStyleItalic, list(kListP)},
    {"Trebuchet MS", kStyleNormal, list(kListQ)},
    {"Tw Cen MT", kStyleNormal, list(kListC)},
    {"Verdana", kStyleNormal, list(kListB)},
    {"Webdings", kStyleNormal, list(kListE)},
    // The name as the tables have always spelt it.
    {"Windgdings", kStyleNormal, list(kListE)},
};
static_assert(std::size(kTables) == 49);

// Points to pixels, as a float32 factor.
constexpr float kPixelsPerPoint = 1.3333334f;

} // namespace

void loadBuiltinTables(CSMTables& tables)
{
    if (!tables.empty())
        return;
    for (const BuiltinTable& builtin : kTables) {
        CSMTable* const table = tables.emptyTableFor(builtin.name, builtin.style);
        for (size_t i = 0; i < builtin.rows.count; ++i) {
            const Row& row = builtin.rows.rows[i];
            CSMEntry entry;
            entry.size = row.points * kPixelsPerPoint;
            entry.colorType = row.colorType;
            entry.insideCutoff = row.inside;
            entry.outsideCutoff = row.outside;
            entry.unit = 1.0f;
            entry.inside = 0;
            entry.outside = 0;
            table->append(entry);
        }
    }
}

} // namespace saffron
