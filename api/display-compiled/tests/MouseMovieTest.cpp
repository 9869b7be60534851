// A movie of our own at SWF 9 and 10, played headless on the Linux host with touches from
// an input script: a pad that takes double clicks traces its events, and a brush dragged
// by the player from its press to its release over the tooth keeps its grab offset and
// has the tooth as its drop target.
#include "testsupport/HeadlessMovie.h"

#include "api/display/DisplayObject.h"
#include "player/core/CString.h"
#include "player/display/SObject.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Two taps on the pad 0.3 s (7 frames) apart, then the brush grabbed 5 pixels right of
// and below its origin, moved and released over the tooth.
constexpr const char* kTouches = "@3 down 0 30 30\n"
                                 "@3 up 0 30 30\n"
                                 "@10 down 0 30 30\n"
                                 "@10 up 0 30 30\n"
                                 "@15 down 0 25 125\n"
                                 "@16 move 0 60 130\n"
                                 "@17 move 0 100 135\n"
                                 "@18 move 0 135 135\n"
                                 "@19 up 0 135 135\n";

// Where the brush ended, and what its drop target is.
std::string g_findings;

void noteBrush(vello::CorePlayer& player)
{
    vello::ScriptPlayer* movie = player.m_rootMovie;
    vello::SObject* root = movie ? movie->rootObject : nullptr;
    vello::SObject* brush = nullptr;
    vello::SObject* tooth = nullptr;
    for (vello::SObject* child = root ? root->firstChild.value() : nullptr; child; child = child->nextSibling.value()) {
        if (child->depth == 3)
            brush = child;
        else if (child->depth == 2)
            tooth = child;
    }
    if (!brush || !tooth) {
        g_findings = "no brush or tooth";
        return;
    }
    g_findings = "brush at " + std::to_string(brush->matrix.tx / 20) + "," + std::to_string(brush->matrix.ty / 20);
    const bool onTooth = brush->dropTargetObject() &&
                         brush->dropTargetObject() == static_cast<Gelmo::RCObject*>(ovrik::DisplayObject::objectOfNode(tooth));
    g_findings += onTooth ? ", dropped on the tooth" : ", dropped elsewhere";
    g_findings += std::string(", drop path ") + (brush->dropTargetPath() ? brush->dropTargetPath() : "none");
}

std::string play(const char* path)
{
    g_findings.clear();
    return playertest::traceHeadlessMovie({.url = "app:/mouse-movie.swf",
                                           .path = path,
                                           .runNanoseconds = 1'500'000'000,
                                           .inspect = noteBrush,
                                           .input = kTouches});
}

// The taps: a press and a release each in one frame, the pointer moved away after the
// release (so the second tap is a click, not a double click, and no roll event comes).
// The brush rolls over with the first move of its drag and, once the finger has lifted,
// rolls out innermost first from SWF 10 on, outermost first before.
std::string golden(bool swf10)
{
    std::string rollOut = swf10 ? "brush rollOut\ndocument rollOut\n" : "document rollOut\nbrush rollOut\n";
    return "pad mouseDown clickCount=-1 local=10,10\n"
           "pad mouseUp clickCount=0 local=10,10\n"
           "pad click clickCount=0 local=10,10\n"
           "pad mouseDown clickCount=-1 local=10,10\n"
           "pad mouseUp clickCount=0 local=10,10\n"
           "pad click clickCount=0 local=10,10\n"
           "brush drag starts\n"
           "brush rollOver\n"
           "document rollOver\n"
           "brush drag stops\n" +
           rollOut;
}

TEST(MouseMovieTest, TapsClickTwiceAndTheDraggedBrushDropsOnTheTooth)
{
    const struct {
        const char* path;
        bool swf10;
    } versions[] = {{TARMO_MOUSE_MOVIE_9, false}, {TARMO_MOUSE_MOVIE_10, true}};
    for (const auto& version : versions) {
        SCOPED_TRACE(version.path);
        EXPECT_EQ(play(version.path), golden(version.swf10));
        EXPECT_EQ(g_findings, "brush at 130,130, dropped on the tooth, drop path /");
    }
}

} // namespace
