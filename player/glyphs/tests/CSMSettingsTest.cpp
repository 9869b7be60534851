// A text object's stroke-modulation record: built from its CSMTextSettings body, and the
// anti-alias and grid-fit types in force under the defining movie's override and version.
#include "player/glyphs/CSMSettings.h"

#include "player/display/DisplayMovie.h"
#include "player/display/tests/DisplayTestFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace saffron {
namespace {

using vello::CharacterType;
using vello::SObject;

// A movie that is only its header facts.
class HeaderMovie : public vello::DisplayMovie {
public:
    vello::DisplayTimeline* movieTimeline() override { return nullptr; }
    int32_t getSwfVersion() const override { return versionInForce; }
    vello::SCharacter* findCharacter(uint16_t) const override { return nullptr; }
    vello::SCharacter* createCharacter(uint16_t) override { return nullptr; }
    ovrik::PlayerToplevel* startAvm() override { return nullptr; }
    vello::BitmapHost* bitmapHost() const override { return nullptr; }
    vello::SParserBuffer* bodyBuffer() const override { return nullptr; }
    vello::JpegDecoder* sharedJpegTables() const override { return nullptr; }
    int32_t versionInForce = 10;
};

std::vector<uint8_t> body(uint8_t flags, float thickness, float sharpness)
{
    std::vector<uint8_t> bytes(10, 0);
    bytes[0] = flags;
    std::memcpy(&bytes[1], &thickness, 4);
    std::memcpy(&bytes[5], &sharpness, 4);
    return bytes;
}

class CSMSettingsTest : public vello::test::DisplayTest {
protected:
    // A text node of `movie` whose character carries `bytes` as its settings body.
    SObject* text(HeaderMovie* movie, const std::vector<uint8_t>* bytes, int32_t length = -1)
    {
        SObject* const node = typed(CharacterType::EditText);
        node->character->movie = movie;
        node->character->area.text.csmSettings = bytes ? bytes->data() : nullptr;
        node->character->area.text.csmSettingsLength = bytes ? (length < 0 ? int32_t(bytes->size()) : length) : 0;
        return node;
    }
    HeaderMovie m_movie;
};

TEST_F(CSMSettingsTest, TheRecordIsReadFromTheBody)
{
    const std::vector<uint8_t> advancedPixel = body(0x48, 1.5f, -2.0f);
    const std::vector<uint8_t> bySubpixel = body(0xD0, 0, 0);
    struct Case {
        const char* name;
        const std::vector<uint8_t>* bytes;
        int32_t length;
        int32_t antiAlias, gridFit;
        float thickness, sharpness;
    };
    const Case cases[] = {
        {"0x48: advanced, pixel", &advancedPixel, -1, 1, 1, 1.5f, -2.0f},
        {"top bits 3, grid bits 2", &bySubpixel, -1, 3, 2, 0, 0},
        {"no body", nullptr, 0, 0, 7, 0, 0},
        {"an empty body counts as absent", &advancedPixel, 0, 0, 7, 0, 0},
        {"a body cut before the sharpness", &advancedPixel, 5, 1, 1, 1.5f, 0},
        {"only the flags byte", &advancedPixel, 1, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SObject* const node = text(&m_movie, c.bytes, c.length);
        const CSMSettings* const settings = node->getCSMSettings();
        ASSERT_NE(settings, nullptr) << c.name;
        EXPECT_EQ(settings->m_antiAliasType, c.antiAlias) << c.name;
        EXPECT_EQ(settings->m_gridFitType, c.gridFit) << c.name;
        EXPECT_EQ(settings->m_thickness, c.thickness) << c.name;
        EXPECT_EQ(settings->m_sharpness, c.sharpness) << c.name;
        EXPECT_EQ(settings->m_object, node) << c.name;
        EXPECT_EQ(node->getCSMSettings(), settings) << c.name << ": made once";
    }
}

TEST_F(CSMSettingsTest, TheTypesInForceFollowTheMovie)
{
    const std::vector<uint8_t> advanced = body(0x48, 0, 0);
    const std::vector<uint8_t> normal = body(0x08, 0, 0);
    const std::vector<uint8_t> byVersion = body(0xC0 | (2 << 3), 0, 0);
    struct Case {
        const char* name;
        const std::vector<uint8_t>* bytes;
        int32_t override;
        int32_t version;
        int32_t antiAlias, gridFit;
    };
    const Case cases[] = {
        {"the tag's 1 stands", &advanced, 999, 9, 1, 1},
        {"an override of 0 turns the tag's 1 off", &advanced, 0, 9, 0, 1},
        {"an override of 1 turns the tag's 0 on", &normal, 1, 9, 1, 1},
        {"no tag in a SWF 8 movie is normal, inherited grid reads pixel", nullptr, 999, 8, 0, 1},
        {"by version in a SWF 8 movie is advanced", &byVersion, 999, 8, 1, 2},
        {"by version in a SWF 7 movie is normal", &byVersion, 999, 7, 0, 2},
    };
    for (const Case& c : cases) {
        HeaderMovie movie;
        movie.m_textAntiAliasType = c.override;
        movie.swfVersion = c.version;
        const CSMSettings* const settings = text(&movie, c.bytes)->getCSMSettings();
        EXPECT_EQ(settings->effectiveAntiAliasType(), c.antiAlias) << c.name;
        EXPECT_EQ(settings->gridFitType(), c.gridFit) << c.name;
    }
}

TEST_F(CSMSettingsTest, AMovieWithoutAStoredVersionUsesTheVersionInForce)
{
    const std::vector<uint8_t> byVersion = body(0xC0, 0, 0);
    HeaderMovie movie;
    movie.versionInForce = 8;
    EXPECT_EQ(text(&movie, &byVersion)->getCSMSettings()->effectiveAntiAliasType(), CSMSettings::kAdvanced);
}

TEST_F(CSMSettingsTest, AdvancedRenderingFollowsTheTypeInForceOrTheNodesFlag)
{
    const std::vector<uint8_t> advanced = body(0x48, 0, 0);
    const std::vector<uint8_t> normal = body(0x08, 0, 0);
    const std::vector<uint8_t> byVersion = body(0xC0 | (2 << 3), 0, 0);
    struct Case {
        const char* name;
        const std::vector<uint8_t>* bytes;
        int32_t override;
        bool forced;
        bool advancedRendering;
        int32_t drawGridFit;
    };
    const Case cases[] = {
        {"an advanced tag", &advanced, 999, false, true, 1},
        {"a normal tag", &normal, 999, false, false, 1},
        {"a normal tag on a forcing node", &normal, 999, true, true, 0},
        {"an advanced tag on a forcing node", &advanced, 999, true, true, 0},
        {"the movie turns it off, the node forces it", &advanced, 0, true, true, 0},
        {"no tag: the inherited grid fit reads the renderer's default", nullptr, 999, false, false, 1},
        {"by version in a SWF 8 movie", &byVersion, 999, false, true, 2},
    };
    for (const Case& c : cases) {
        HeaderMovie movie;
        movie.m_textAntiAliasType = c.override;
        movie.swfVersion = 8;
        SObject* const node = text(&movie, c.bytes);
        node->setForcesAdvancedText(c.forced);
        EXPECT_EQ(CSMSettings::usesAdvancedRendering(node), c.advancedRendering) << c.name;
        EXPECT_EQ(CSMSettings::drawGridFitType(node), c.drawGridFit) << c.name;
    }
    EXPECT_FALSE(CSMSettings::usesAdvancedRendering(nullptr));
}

TEST_F(CSMSettingsTest, ANewFontIdRestoresTheTagsAdjustments)
{
    const std::vector<uint8_t> tag = body(0x48, 1.5f, -2.0f);
    // An edit text's record: flags (a font follows), the font id, the height.
    std::vector<uint8_t> record = {0x01, 0x00, 0x07, 0x00, 0xf0, 0x00};
    SObject* const node = text(&m_movie, &tag);
    node->character->data = record.data();
    node->character->length = int32_t(record.size());

    CSMSettings::setGridFitType(node, CSMSettings::kGridSubpixel);
    CSMSettings* const first = node->getCSMSettings();
    EXPECT_EQ(first->m_fontId, 7u);
    // As the text field natives change a record in place.
    first->m_thickness = 50;
    first->m_sharpness = 60;
    CSMSettings::refresh(node);
    EXPECT_EQ(node->getCSMSettings(), first) << "the same font keeps the record";
    EXPECT_EQ(first->m_thickness, 50.0f);
    EXPECT_EQ(first->m_gridFitType, CSMSettings::kGridSubpixel);

    record[2] = 0x08;
    EXPECT_TRUE(CSMSettings::usesAdvancedRendering(node)) << "refreshes, then reads the new record";
    const CSMSettings* const second = node->getCSMSettings();
    EXPECT_EQ(second->m_fontId, 8u);
    EXPECT_EQ(second->m_thickness, 1.5f);
    EXPECT_EQ(second->m_sharpness, -2.0f);
    EXPECT_EQ(second->m_gridFitType, CSMSettings::kGridPixel);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint16_t id;
    };
    const Case cases[] = {
        {"a record naming its font", {0x01, 0x00, 0x34, 0x12}, 0x1234},
        {"a record without a font", {0x00, 0x00, 0x34, 0x12}, 0},
        {"a record cut before the id", {0x01, 0x00, 0x34}, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = c.bytes;
        node->character->data = bytes.data();
        node->character->length = int32_t(bytes.size());
        EXPECT_EQ(CSMSettings::characterFontId(node->character), c.id) << c.name;
    }
    node->character->type = CharacterType::Text;
    EXPECT_EQ(CSMSettings::characterFontId(node->character), 0) << "a static text names no one font";
    node->character->data = nullptr;
}

} // namespace
} // namespace saffron
