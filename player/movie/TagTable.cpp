#include "player/movie/TagTable.h"

#include <array>
#include <iterator>

namespace vello {

namespace {

constexpr TagKind D = TagKind::Definition;
constexpr TagKind C = TagKind::Control;
constexpr TagKind E = TagKind::Early;
constexpr TagHandler kDelegated = TagHandler::Delegated;

constexpr TagTableRow kRows[] = {
    {0, D, TagHandler::End, "End", nullptr},
    {1, C, TagHandler::ShowFrame, "ShowFrame", nullptr},
    {2, D, kDelegated, "DefineShape", nullptr},
    {22, D, kDelegated, "DefineShape2", nullptr},
    {32, D, kDelegated, "DefineShape3", nullptr},
    {83, D, kDelegated, "DefineShape4", nullptr},
    {3, D, kDelegated, "FreeCharacter", nullptr},
    {4, C, kDelegated, "PlaceObject", nullptr},
    {5, C, kDelegated, "RemoveObject", nullptr},
    {28, C, kDelegated, "RemoveObject2", nullptr},
    {6, D, kDelegated, "DefineBits", nullptr},
    {20, D, kDelegated, "DefineBitsLossless", nullptr},
    {21, D, kDelegated, "DefineBitsJPEG2", nullptr},
    {35, D, kDelegated, "DefineBitsJPEG3", nullptr},
    {36, D, kDelegated, "DefineBitsLossless2", nullptr},
    {90, D, kDelegated, "DefineBitsJPEG4", nullptr},
    {7, D, kDelegated, "DefineButton", nullptr},
    {34, D, kDelegated, "DefineButton2", nullptr},
    {8, D, kDelegated, "JPEGTables", nullptr},
    {9, C, kDelegated, "SetBackgroundColor", nullptr},
    {10, D, kDelegated, "DefineFont", nullptr},
    {11, D, kDelegated, "DefineText", nullptr},
    {33, D, kDelegated, "DefineText2", nullptr},
    {12, C, kDelegated, "DoAction", nullptr},
    {13, D, kDelegated, "DefineFontInfo", nullptr},
    {62, D, kDelegated, "DefineFontInfo2", nullptr},
    {14, D, kDelegated, "DefineSound", nullptr},
    {15, C, kDelegated, "StartSound", "skipped while catching up or while the stream sound channel is open"},
    {17, D, kDelegated, "DefineButtonSound", nullptr},
    {23, D, kDelegated, "DefineButtonCxform", nullptr},
    {18, C, kDelegated, "SoundStreamHead", nullptr},
    {45, C, kDelegated, "SoundStreamHead2", nullptr},
    {19, C, kDelegated, "SoundStreamBlock", "skipped while catching up or while the stream sound channel is open"},
    {26, C, kDelegated, "PlaceObject2", "a read past the tag raises the invalid-data flag"},
    {37, D, kDelegated, "DefineEditText", nullptr},
    {39, D, kDelegated, "DefineSprite", nullptr},
    {43, C, TagHandler::FrameLabel, "FrameLabel", nullptr},
    {46, D, kDelegated, "DefineMorphShape", nullptr},
    {84, D, kDelegated, "DefineMorphShape2", nullptr},
    {48, D, kDelegated, "DefineFont2", nullptr},
    {75, D, kDelegated, "DefineFont3", nullptr},
    {56, D, kDelegated, "ExportAssets", "ActionScript 1/2 movies only; ignored in ActionScript 3 movies"},
    {57, D, TagHandler::ImportAssets, "ImportAssets", "SWF 7 and lower only; later versions skip"},
    {59, C, kDelegated, "DoInitAction", nullptr},
    {60, D, kDelegated, "DefineVideoStream", nullptr},
    {61, C, kDelegated, "VideoFrame", nullptr},
    {63, D, kDelegated, "DebugID", nullptr},
    {64, D, TagHandler::Debugger, "EnableDebugger2", "only when the debugger kind matches"},
    {65, D, kDelegated, "ScriptLimits", nullptr},
    {66, C, kDelegated, "SetTabIndex", nullptr},
    {69, E, TagHandler::Skip, "FileAttributes", "read by the intake"},
    {70, C, kDelegated, "PlaceObject3", nullptr},
    {71, D, kDelegated, "ImportAssets2", nullptr},
    {72, C, TagHandler::RecordAbc, "DoABC without flags and name", nullptr},
    {82, C, TagHandler::RecordAbc, "DoABC", nullptr},
    {73, D, kDelegated, "DefineFontAlignZones", nullptr},
    {74, D, kDelegated, "CSMTextSettings", nullptr},
    {76, C, TagHandler::RecordAbc, "SymbolClass", "ABC decoding binds the symbols"},
    {78, D, kDelegated, "DefineScalingGrid", nullptr},
    {85, D, kDelegated, "tag 85", nullptr},
    {86, D, kDelegated, "DefineSceneAndFrameLabelData", nullptr},
    {87, D, kDelegated, "DefineBinaryData", nullptr},
    {89, C, kDelegated, "StartSound2", "as StartSound, the sound named by its class"},
    {91, D, kDelegated, "DefineFont4", nullptr},
    {1022, D, kDelegated, "internal sound definition", "DefineSound for sound data the player made itself"},
};

constexpr int32_t kCodeCount = 1024;

// Row index + 1 by code (0: not in the table), built at compile time.
constexpr std::array<uint8_t, kCodeCount> makeIndex()
{
    std::array<uint8_t, kCodeCount> index{};
    for (size_t i = 0; i < std::size(kRows); ++i)
        index[kRows[i].code] = static_cast<uint8_t>(i + 1);
    return index;
}

constexpr std::array<uint8_t, kCodeCount> kIndex = makeIndex();

} // namespace

const TagTableRow* findTagRow(int32_t code)
{
    if (code < 0 || code >= kCodeCount || kIndex[static_cast<size_t>(code)] == 0)
        return nullptr;
    return &kRows[kIndex[static_cast<size_t>(code)] - 1];
}

const TagTableRow* tagTableBegin()
{
    return std::begin(kRows);
}

const TagTableRow* tagTableEnd()
{
    return std::end(kRows);
}

} // namespace vello
