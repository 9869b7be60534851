#include "api/display/SoundLevels_p.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "player/script3/PlayerToplevel.h"

#include "media/audio/SoundXform.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ScriptObject.h"

namespace ovrik::detail {

namespace {

struct LevelName {
    const char* name;
    int32_t SoundLevels::*level;
};
constexpr LevelName kLevels[] = {
    {"volume", &SoundLevels::volume},
    {"leftToLeft", &SoundLevels::leftToLeft},
    {"leftToRight", &SoundLevels::leftToRight},
    {"rightToLeft", &SoundLevels::rightToLeft},
    {"rightToRight", &SoundLevels::rightToRight},
};

} // namespace

SoundLevels readSoundLevels(PlayerToplevel* toplevel, ScriptObject* transform)
{
    AvmCore* const core = toplevel->core();
    SoundLevels levels;
    for (const LevelName& level : kLevels) {
        const double value = AvmCore::toNumber(
            toplevel->getPublicProperty(transform->atom(), core->internConstantString(level.name)));
        levels.*level.level = AvmCore::doubleToInt32(value * 100);
    }
    return levels;
}

ScriptObject* makeSoundTransform(PlayerToplevel* toplevel, const SoundLevels& levels)
{
    AvmCore* const core = toplevel->core();
    ScriptObject* const made =
        toplevel->constructObject(toplevel->getPlayerClass(playerglobal::cid::SoundTransform), "");
    for (const LevelName& level : kLevels)
        toplevel->setPublicProperty(made, core->internConstantString(level.name),
                                    core->doubleToAtom(double(levels.*level.level) / 100.0));
    return made;
}

// The mixer's names count from the output: "left-to-right" feeds the left input into
// the right output, its `rl`.
SoundLevels levelsOfXform(const media::SoundXform& xform)
{
    return {xform.volume, xform.ll, xform.rl, xform.lr, xform.rr};
}

media::SoundXform xformOfLevels(const SoundLevels& levels)
{
    media::SoundXform xform;
    xform.volume = levels.volume;
    xform.ll = levels.leftToLeft;
    xform.rl = levels.leftToRight;
    xform.lr = levels.rightToLeft;
    xform.rr = levels.rightToRight;
    return xform;
}

} // namespace ovrik::detail
