// What the GPU reader tests share: a movie of swfgen tags loaded into a movie player, and
// builders that log every command they pass on to the GPU path's own builders.
#pragma once

#include "player/core/SCharacter.h"
#include "player/movie/GPUShapeReader.h"
#include "player/movie/IntakeStandIns.h"
#include "player/movie/ScriptPlayer.h"
#include "render/gpu/triangulation/TriangulationMorphShape.h"
#include "render/gpu/tests/LoggingShapeBuilder.h"
#include "render/gpu/triangulation/TriangulationShapeBuilder.h"
#include "testsupport/AppUrlStream.h"
#include "tools/swfgen/Movie.h"

#include <memory>
#include <string>
#include <vector>

namespace vello::test {

using render::test::LoggingShapeBuilder;

// A movie of `tags` and one frame, loaded whole.
struct LoadedShapeMovie {
    LoadedShapeMovie(const std::vector<swfgen::Tag>& tags, int32_t version)
        : LoadedShapeMovie(build(tags, version), version)
    {
    }
    // A movie file of SWF `version`.
    LoadedShapeMovie(std::vector<uint8_t> file, int32_t version)
    {
        player.host = &host;
        player.swfVersion = version;
        AppUrlStream(std::move(file)).deliver(player, 1 << 20);
        while (player.doTag() == 0) {
        }
    }

    // A reader over character `id`'s records, set up as the display list sets it up.
    std::unique_ptr<GPUShapeParser> parserFor(uint16_t id, GPUShapeReadSettings& settings)
    {
        SCharacter* character = player.findCharacter(id);
        if (!character)
            return nullptr;
        auto parser = std::make_unique<GPUShapeParser>(&player, character->data, 0, character->length);
        settings = gpuShapeReadSettings(*character, player.getSwfVersion());
        parser->hasAlpha = settings.hasAlpha;
        parser->nonZeroWinding = settings.nonZeroWinding;
        return parser;
    }

    IntakeHost host;
    ScriptPlayer player;

private:
    static std::vector<uint8_t> build(const std::vector<swfgen::Tag>& tags, int32_t version)
    {
        swfgen::Movie movie;
        movie.version = uint8_t(version);
        for (const swfgen::Tag& tag : tags)
            movie.timeline.add(tag);
        movie.timeline.showFrame();
        return movie.build();
    }
};

class LoggingMorphBuilder final : public render::IGPUMorphShapeBuilder {
public:
    LoggingMorphBuilder() { real.setShapeBuilder(&shapes); }

    void setLargeCoordinates(bool on) override { real.setLargeCoordinates(on); }
    void beginShape(int32_t fills, int32_t lines) override
    {
        log.push_back("begin " + std::to_string(fills) + " " + std::to_string(lines));
        real.beginShape(fills, lines);
    }
    std::unique_ptr<render::IGPUMorphShape> endShape() override
    {
        log.push_back("end");
        return real.endShape();
    }
    void setFillStyle0(int32_t index) override
    {
        log.push_back("fill0 " + std::to_string(index));
        real.setFillStyle0(index);
    }
    void setFillStyle1(int32_t index) override
    {
        log.push_back("fill1 " + std::to_string(index));
        real.setFillStyle1(index);
    }
    void setLineStyle(int32_t index) override
    {
        log.push_back("line " + std::to_string(index));
        real.setLineStyle(index);
    }
    void moveTo(const render::SPOINT& s, const render::SPOINT& e) override
    {
        log.push_back("M " + point(s) + " / " + point(e));
        real.moveTo(s, e);
    }
    void lineTo(const render::SPOINT& s, const render::SPOINT& e) override
    {
        log.push_back("L " + point(s) + " / " + point(e));
        real.lineTo(s, e);
    }
    void curveTo(const render::GPUMorphCurve& s, const render::GPUMorphCurve& e) override
    {
        log.push_back("Q " + curve(s) + " / " + curve(e));
        real.curveTo(s, e);
    }

    std::vector<std::string> log;
    render::Triangulation::TriangulationShapeBuilder shapes;
    render::Triangulation::TriangulationMorphShapeBuilder real;

private:
    static std::string point(const render::SPOINT& p) { return std::to_string(p.x) + " " + std::to_string(p.y); }
    static std::string curve(const render::GPUMorphCurve& c)
    {
        return std::to_string(c.controlX) + " " + std::to_string(c.controlY) + " " + std::to_string(c.anchorX) + " "
            + std::to_string(c.anchorY);
    }
};

} // namespace vello::test
