// Frame goldens: the checksums of chosen presented frames, kept as a text file of
// "frame N checksum" lines beside the test. A frame whose checksum differs is written as
// <name>.frameN.actual.png in the build tree for a person to look at; with
// TARMO_UPDATE_GOLDEN=1 the file is written from the run instead. No picture is kept in
// the sources: the checksums say whether a frame changed, the picture shows how. Its
// users link the platform layer (tarmo_platform) for the PNG writer.
#pragma once

#include "platform/Image.h"
#include "platform/Png.h"
#include "platform/Ref.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

class FrameGolden {
public:
    // `goldenPath`: the text file; `actualDirectory`: where the pictures of differing
    // frames go, named after `name`.
    FrameGolden(std::string goldenPath, std::string name, std::string actualDirectory)
        : m_goldenPath(std::move(goldenPath))
        , m_name(std::move(name))
        , m_actualDirectory(std::move(actualDirectory))
    {
    }

    // Keeps frame `frame` (its checksum and a reference to its picture).
    void record(uint64_t frame, const platform::Image* image, uint32_t checksum)
    {
        m_frames[frame] = {checksum, platform::Ref<const platform::Image>(image)};
    }

    // The recorded frames against the file: each line's frame must have been recorded
    // with that checksum, and every recorded frame must have its line.
    void check() const
    {
        if (std::getenv("TARMO_UPDATE_GOLDEN")) {
            std::ofstream out(m_goldenPath, std::ios::binary);
            for (const auto& [frame, recorded] : m_frames)
                out << "frame " << frame << " " << hex(recorded.checksum) << "\n";
            return;
        }
        std::ifstream in(m_goldenPath, std::ios::binary);
        ASSERT_TRUE(in) << m_goldenPath << " is missing: run with TARMO_UPDATE_GOLDEN=1 to write it";
        std::map<uint64_t, std::string> expected;
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty())
                continue;
            std::istringstream words(line);
            std::string keyword;
            uint64_t frame = 0;
            std::string checksum;
            words >> keyword >> frame >> checksum;
            ASSERT_TRUE(keyword == "frame" && !checksum.empty()) << m_goldenPath << ": bad line '" << line << "'";
            expected[frame] = checksum;
        }
        for (const auto& [frame, checksum] : expected) {
            const auto recorded = m_frames.find(frame);
            if (recorded == m_frames.end()) {
                ADD_FAILURE() << m_name << ": frame " << frame << " was not presented";
                continue;
            }
            const std::string actual = hex(recorded->second.checksum);
            if (actual == checksum)
                continue;
            const std::string picture =
                m_actualDirectory + "/" + m_name + ".frame" + std::to_string(frame) + ".actual.png";
            if (recorded->second.image)
                platform::writePng(*recorded->second.image, picture);
            ADD_FAILURE() << m_name << ": frame " << frame << " has checksum " << actual << ", the golden says "
                          << checksum << "; its picture is " << picture;
        }
        for (const auto& [frame, recorded] : m_frames)
            EXPECT_TRUE(expected.count(frame)) << m_name << ": frame " << frame << " has no line in " << m_goldenPath;
    }

private:
    struct Recorded {
        uint32_t checksum = 0;
        platform::Ref<const platform::Image> image;
    };

    static std::string hex(uint32_t value)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%08" PRIx32, value);
        return text;
    }

    std::string m_goldenPath;
    std::string m_name;
    std::string m_actualDirectory;
    std::map<uint64_t, Recorded> m_frames;
};

} // namespace testsupport
