// A drawn node for the tests of script drawing: a shape node of a movie of a chosen SWF
// version with its command list, replayed through an identity state (device units are
// twips), and readers of the replay's edges and colours.
#pragma once

#include "player/display/GraphicsData.h"
#include "player/display/TransformBlock.h"
#include "player/movie/ScriptPlayer.h"

#include "render/software/RColor.h"
#include "render/software/RRaster.h"

#include "DisplayTestFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello::test {

inline void expectRect(const render::SRECT& actual, const render::SRECT& expected, const std::string& what)
{
    EXPECT_EQ(actual.xmin, expected.xmin) << what;
    EXPECT_EQ(actual.xmax, expected.xmax) << what;
    EXPECT_EQ(actual.ymin, expected.ymin) << what;
    EXPECT_EQ(actual.ymax, expected.ymax) << what;
}

class GraphicsTest : public DisplayTest {
protected:
    // Edges are the player's items: they go before the player does.
    ~GraphicsTest() override
    {
        for (SObject* node : m_replayed)
            node->releaseRenderCache();
    }

    // A shape node of a movie of `version` (none: 10) with an empty command list.
    GraphicsData* drawing(int version = 10)
    {
        SObject* node = typed(CharacterType::Shape);
        render::matrixIdentity(&node->matrix, render::MatrixForm::kFixed);
        if (version != 10) {
            auto* movie =
                new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(&player());
            movie->swfVersion = version;
            node->character->movie = movie;
        }
        auto* data = new GraphicsData(node);
        node->setGraphicsData(data);
        return data;
    }

    // The identity state (no levels, so nothing to release), or one that scales.
    static TransformBlock state(double scale = 1.0)
    {
        TransformBlock out;
        TransformBlock::setIdentity(&out, render::MatrixForm::kFloat);
        out.matrix._fp.a = out.matrix._fp.d = float(scale);
        return out;
    }

    // Replays `data` into its owner's lists, after dropping what they held.
    void replay(GraphicsData* data, double scale = 1.0, bool noStrokes = false)
    {
        m_replayed.push_back(data->owner());
        data->owner()->releaseRenderCache();
        buildGraphicsEdges(*data, state(scale), true, noStrokes, nullptr, false);
    }

    static std::vector<render::REdge*> edgesOf(const SObject* node, const render::RColor* colour = nullptr)
    {
        std::vector<render::REdge*> out;
        for (render::REdge* edge = node->edges; edge; edge = edge->next)
            if (!colour || edge->colour0 == colour)
                out.push_back(edge);
        return out;
    }
    // The colours in the order they were made.
    static std::vector<render::RColor*> coloursOf(const SObject* node)
    {
        std::vector<render::RColor*> out;
        for (render::RColor* colour = node->colors; colour; colour = colour->m_link)
            out.insert(out.begin(), colour);
        return out;
    }
    // The codes of the records, in order.
    static std::vector<int> codesOf(const GraphicsData& data)
    {
        std::vector<int> out;
        for (GraphicsRecord r(data.begin()); data.commandCount() && r.words() < data.end(); r = r.next())
            out.push_back(r.code());
        return out;
    }
    static GraphicsRecord lastRecord(const GraphicsData& data)
    {
        GraphicsRecord last(data.begin());
        for (GraphicsRecord r(data.begin()); r.words() < data.end(); r = r.next())
            last = r;
        return last;
    }

    std::vector<SObject*> m_replayed;
};

} // namespace vello::test
