// The play field: the rules of the game. Its frame-1 script starts a game (every tooth
// clean, counters at zero, a new decay order, a one-second interval, an enter-frame
// listener); each tick
// starts the next tooth of the order decaying and counts the seconds up to the win at
// 180; each frame cleans the decaying teeth the brush tip touches and counts the lost
// ones, three of which lose the game.
//
// `root`, the result boxes, the brush, the teeth and the decay records are reached late
// by name, as untyped values; the untyped slots go through the general operations
// (comparison, addition, equality). setInterval and the interval's clearing are called
// as compiled code of the player-global block, Math.random and Array's sort by field
// through the built-in block's environments. Nothing is caught.
#include "game/game_compiled.h"
#include "game/game_ids.h"
#include "game/game_module.h"

#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/playerglobal_module.h"
#include "vm/library/builtin_ids.h"
#include "vm/library/builtin_module.h"

#include "vm/exec/glue/Aot.h"

#include <cstdint>

namespace ovrik::game::compiled {

namespace {

namespace pg = ovrik::playerglobal;
namespace bi = ovrik::builtin;

constexpr uint32_t kAny1 = signatureOf({TypeCode::Any});
constexpr uint32_t kAny2 = signatureOf({TypeCode::Any, TypeCode::Any});
constexpr uint32_t kAny4 = signatureOf({TypeCode::Any, TypeCode::Any, TypeCode::Any, TypeCode::Any});
constexpr uint32_t kAddListener = signatureOf(
    {TypeCode::Any, TypeCode::Any, TypeCode::Any, TypeCode::Boolean, TypeCode::Int, TypeCode::Boolean});
constexpr uint32_t kRemoveListener = signatureOf({TypeCode::Any, TypeCode::Any, TypeCode::Any, TypeCode::Boolean});
constexpr uint32_t kRecord = signatureOf({TypeCode::String, TypeCode::Int, TypeCode::String, TypeCode::Uint});

// The field's untyped, Number and typed slots as the runtime indexes them.
constexpr uint32_t kBoxCnt = slot::sprite155_30_boxCnt - 1;
constexpr uint32_t kControlCambios = slot::sprite155_30_controlcambios - 1;
constexpr uint32_t kBoxName = slot::sprite155_30_boxName - 1;
constexpr uint32_t kShuffleArr = slot::sprite155_30_shuffleArr - 1;
constexpr uint32_t kIntervalo = slot::sprite155_30_intervalo - 1;
constexpr uint32_t kContador = slot::sprite155_30_contador - 1;
constexpr uint32_t kNum = slot::sprite155_30_num - 1;
constexpr uint32_t kContador2 = slot::sprite155_30_contador2 - 1;
constexpr uint32_t kContador3 = slot::sprite155_30_contador3 - 1;

const AotModuleInfo& module() { return moduleEntry.info; }

const Multiname* name(uint32_t record) { return aotNameRecord(module(), record); }

// A method of a library block, called directly: its class or script is made by the
// lazy definition the caller reads first.
MethodEnv* libraryMethod(const AotModuleInfo& library, uint32_t methodId)
{
    MethodEnv* callee = aotModuleCalleeEnv(library, methodId);
    TARMO_ASSERT(callee);
    return callee;
}

MethodEnv* virtualMethod(ScriptObject* receiver, uint32_t dispId)
{
    return receiver->vtable()->methodEnv(dispId - 1);
}

// The play field's own `root`, through its table.
Atom root(ScriptObject* self)
{
    ArgWord argv[] = {wordOfPointer(self)};
    auto* object = pointerOfWord<ScriptObject>(virtualMethod(self, pg::disp::DisplayObject_get_root)->callTyped(0, argv));
    return object ? object->atom() : nullObjectAtom;
}

Atom getByName(MethodEnv* env, Atom receiver, uint32_t record)
{
    return aotGetPropertyOnAtom(env->toplevel(), name(record), receiver);
}

// `root[box].text = value`.
void showInBox(MethodEnv* env, ScriptObject* self, uint32_t box, Atom value)
{
    const Atom field = getByName(env, root(self), box);
    aotSetPropertyOnAtom(env->toplevel(), name(mn::text), field, value);
}

Atom enterFrame(MethodEnv* env)
{
    return getSlotAtom(aotLazyDefinition(env, module(), def::Event, pg::slot::Event),
                       pg::slot::Event_static_ENTER_FRAME - 1);
}

Atom fControlClosure(MethodEnv* env, ScriptObject* self) { return getByName(env, self->atom(), mn::fControl); }

void removeFControl(MethodEnv* env, ScriptObject* self)
{
    const Atom type = enterFrame(env);
    const ArgWord values[] = {wordOfAtom(self->atom()), wordOfAtom(type), wordOfAtom(fControlClosure(env, self)),
                              wordOfBool(false)};
    aotCallMethodEnv(virtualMethod(self, pg::disp::EventDispatcher_removeEventListener), kRemoveListener, values);
}

// `clearInterval(intervalo)`, the untyped id converted to an unsigned integer, done as
// the package function does it: by SetIntervalTimer.clearInterval on its class.
void clearTheInterval(MethodEnv* env, ScriptObject* self)
{
    aotLazyGlobal(env, module(), def::clearInterval);
    const uint32_t id = AvmCore::toUint32(getSlotAtom(self, kIntervalo));
    // The timer class is made with the first interval; before it there is none to clear.
    MethodEnv* clear = aotModuleCalleeEnv(pg::moduleEntry.info, pg::mid::SetIntervalTimer_static_clearInterval);
    if (!clear)
        return;
    // The class is slot 1 of its script's global object, the outermost scope of its
    // static method.
    const int32_t outermost = int32_t(clear->scope()->scopeTraits()->size()) - 1;
    ScriptObject* timerScript = aotScopeObject(clear, outermost);
    pg::compiled::SetIntervalTimer_static_clearInterval(
        aotSlotObject(env, timerScript, pg::slot::SetIntervalTimer), id, clear);
}

// `root.gotoAndStop(label)`.
void rootToLabel(MethodEnv* env, ScriptObject* self, uint32_t label)
{
    const Atom target = root(self);
    const ArgWord values[] = {wordOfAtom(target), wordOfAtom(stringAtom(aotLazyString(env, module(), label)))};
    aotCallProperty(env, name(mn::gotoAndStop), target, kAny2, values);
}

// The play field's property named by a computed name: a tooth.
Atom byComputedName(MethodEnv* env, ScriptObject* self, Atom computed)
{
    return aotGetIndexByAtom(env, name(mn::runtimeName), computed, self->atom());
}

// Tooth `number` (an untyped value) by its name, `boxName + number`.
Atom tooth(MethodEnv* env, ScriptObject* self, Atom number)
{
    return byComputedName(env, self, env->toplevel()->addAtoms(getSlotAtom(self, kBoxName), number));
}

// Tooth `i` of the scan by its name, `boxName + i`.
Atom tooth(MethodEnv* env, ScriptObject* self, uint32_t i)
{
    auto* boxName = atomPtr<String>(getSlotAtom(self, kBoxName));
    return byComputedName(env, self, aotAddStringUint(env->core(), env->toplevel(), boxName, i));
}

void callOnValue(MethodEnv* env, uint32_t method, Atom receiver, Atom argument)
{
    const ArgWord values[] = {wordOfAtom(receiver), wordOfAtom(argument)};
    aotCallProperty(env, name(method), receiver, kAny2, values);
}

// A Number slot's value.
double numberSlot(ScriptObject* self, uint32_t index) { return AvmCore::toNumber(getSlotAtom(self, index)); }

} // namespace

Atom sprite155_30_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    storeSlotAtom(self, kIntervalo, undefinedAtom);
    storeSlotAtom(self, kContador, undefinedAtom);
    storeSlotAtom(self, kNum, undefinedAtom);
    storeSlotAtom(self, kContador2, env->core()->nanAtom());
    storeSlotAtom(self, kContador3, env->core()->nanAtom());
    glue::constructSuper(env, self);
    const ArgWord values[] = {wordOfAtom(self->atom()), wordOfAtom(aotIntToAtom(env->core(), 0)),
                              wordOfAtom(getByName(env, self->atom(), mn::frame1))};
    aotCallMethodEnv(libraryMethod(pg::moduleEntry.info, pg::mid::MovieClip_addFrameScript),
                     signatureOf({TypeCode::Any, TypeCode::Any, TypeCode::Any}), values);
    return undefinedAtom;
}

Atom sprite155_30_frame1(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    AvmCore* core = env->core();
    // 1. stop()
    const ArgWord stopValues[] = {wordOfAtom(self->atom())};
    aotCallMethodEnv(libraryMethod(pg::moduleEntry.info, pg::mid::MovieClip_stop), kAny1, stopValues);
    // 2. to 4.: twenty teeth, a record of changes nothing reads, the teeth's prefix.
    storeSlotAtom(self, kBoxCnt, aotIntToAtom(core, 20));
    constexpr uint8_t kTwoInts = uint8_t(uint8_t(TypeCode::Int) << 4 | uint8_t(TypeCode::Int));
    static constexpr uint8_t kTwentyInts[] = {kTwoInts, kTwoInts, kTwoInts, kTwoInts, kTwoInts, kTwoInts,
                                              kTwoInts, kTwoInts, kTwoInts, kTwoInts, uint8_t(TypeCode::End)};
    ArgWord zeros[20] = {};
    storeSlotAtom(self, kControlCambios, aotNewArrayText(env, kTwentyInts, zeros)->atom());
    storeSlotAtom(self, kBoxName, stringAtom(aotLazyString(env, module(), str::dent)));
    // Every tooth clean again: a restart finds the teeth as the last game left them, and
    // its first scan would count the lost ones again before its first tick.
    for (uint32_t i = 1; double(i) <= double(AvmCore::toInt32(getSlotAtom(self, kBoxCnt))); ++i)
        callOnValue(env, mn::gotoAndStop, tooth(env, self, i), aotIntToAtom(core, 1));
    // 5. the decay order.
    sprite155_30_alteracionorden(self, aotCalleeEnv(env, mid::sprite155_30_alteracionorden));
    // 6. to 8.: the clock.
    const Atom zero = aotIntToAtom(core, 0);
    storeSlotAtom(self, kIntervalo, zero);
    storeSlotAtom(self, kContador, zero);
    storeSlotAtom(self, kNum, zero);
    showInBox(env, self, mn::caja_tiempo, getSlotAtom(self, kContador));
    ScriptObject* utils = aotLazyGlobal(env, module(), def::setInterval);
    auto* suma = aotCheckedObject(env, getByName(env, self->atom(), mn::suma));
    // No extra arguments: an empty rest Array (an Array is a ScriptObject at offset 0,
    // and only its declaration is at hand here).
    auto* rest = reinterpret_cast<ArrayObject*>(aotNewArray(env, 0, nullptr));
    MethodEnv* setIntervalEnv = libraryMethod(pg::moduleEntry.info, pg::mid::setInterval);
    const uint32_t id = pg::compiled::setInterval(utils, suma, 1000, nullptr, 0, rest, setIntervalEnv);
    storeSlotAtom(self, kIntervalo, aotUintToAtom(core, id));
    // 9. and 10.: the cleaned and the lost teeth.
    storeSlotAtom(self, kContador2, zero);
    showInBox(env, self, mn::caja_saneados, aotDoubleToAtom(core, numberSlot(self, kContador2)));
    storeSlotAtom(self, kContador3, zero);
    showInBox(env, self, mn::caja_perdidos, aotDoubleToAtom(core, numberSlot(self, kContador3)));
    // 11. addEventListener(Event.ENTER_FRAME, fControl, false, 0, false)
    const Atom type = enterFrame(env);
    const ArgWord values[] = {wordOfAtom(self->atom()), wordOfAtom(type), wordOfAtom(fControlClosure(env, self)),
                              wordOfBool(false),         wordOfInt(0),     wordOfBool(false)};
    aotCallMethodEnv(virtualMethod(self, pg::disp::EventDispatcher_addEventListener), kAddListener, values);
    return undefinedAtom;
}

Atom sprite155_30_alteracionorden(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    // shuffleArr = new Array()
    const Atom arrayClass = aotLazyDefinition(env, module(), def::Array, bi::slot::Array)->atom();
    const ArgWord noArguments[] = {wordOfAtom(arrayClass)};
    storeSlotAtom(self, kShuffleArr, aotConstruct(env, arrayClass, kAny1, noArguments));
    for (uint32_t i = 1; double(i) <= double(AvmCore::toInt32(getSlotAtom(self, kBoxCnt))); ++i) {
        // k = int(Math.random() * boxCnt)
        ScriptObject* math = aotLazyDefinition(env, module(), def::Math, bi::slot::Math);
        ArgWord randomArgs[] = {wordOfPointer(math)};
        const double random = doubleOfWord(libraryMethod(bi::moduleEntry.info, bi::mid::Math_static_random)
                                               ->callTyped(0, randomArgs));
        const int32_t key =
            AvmCore::doubleToInt32(random * double(AvmCore::toInt32(getSlotAtom(self, kBoxCnt))));
        // shuffleArr[i - 1] = {id: i, key: k}; the object stores its last pair first, so
        // the pairs are listed key first for `id` to be made first.
        const ArgWord pair[] = {wordOfPointer(aotLazyString(env, module(), str::key)), wordOfInt(key),
                                wordOfPointer(aotLazyString(env, module(), str::id)), wordOfUint(i)};
        const Atom record = aotNewObject(env, kRecord, pair);
        aotSetIndexByUint(env, name(mn::runtimeName), i - 1, getSlotAtom(self, kShuffleArr), record);
        // shuffleArr.sortOn("key", Array.NUMERIC): the static sort of Array with the array,
        // the field name and the options.
        ScriptObject* array = aotLazyDefinition(env, module(), def::Array, bi::slot::Array);
        const Atom numeric = getSlotAtom(array, bi::slot::Array_static_NUMERIC - 1);
        const ArgWord sortValues[] = {wordOfAtom(array->atom()), wordOfAtom(getSlotAtom(self, kShuffleArr)),
                                      wordOfAtom(stringAtom(aotLazyString(env, module(), str::key))),
                                      wordOfAtom(numeric)};
        aotCallMethodEnv(libraryMethod(bi::moduleEntry.info, bi::mid::Array_static__sortOn), kAny4, sortValues);
    }
    return undefinedAtom;
}

Atom sprite155_30_suma(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    AvmCore* core = env->core();
    Toplevel* toplevel = env->toplevel();
    // 1. The next position of the order, in cycles of boxCnt.
    const int32_t boxCnt = AvmCore::toInt32(getSlotAtom(self, kBoxCnt));
    if (aotAtomLessThanInt(env, getSlotAtom(self, kNum), boxCnt))
        storeSlotAtom(self, kNum, toplevel->addAtoms(getSlotAtom(self, kNum), aotIntToAtom(core, 1)));
    else
        storeSlotAtom(self, kNum, aotIntToAtom(core, 1));
    // 2. The tooth at that position starts decaying when it stands clean.
    const auto pickedId = [&] {
        const double position = AvmCore::toNumber(getSlotAtom(self, kNum)) - 1;
        auto* order = aotCoerceToGlobalType(env, getSlotAtom(self, kShuffleArr));
        return getByName(env, aotGetIndexByDouble(env, name(mn::runtimeName), position, order), mn::id);
    };
    if (aotAtomEqualsInt(env, getByName(env, tooth(env, self, pickedId()), mn::currentFrame), 1))
        callOnValue(env, mn::gotoAndPlay, tooth(env, self, pickedId()), aotIntToAtom(core, 2));
    // 3. One second more.
    storeSlotAtom(self, kContador, toplevel->addAtoms(getSlotAtom(self, kContador), aotIntToAtom(core, 1)));
    showInBox(env, self, mn::caja_tiempo, getSlotAtom(self, kContador));
    // 4. The game is won.
    if (aotAtomEqualsInt(env, getSlotAtom(self, kContador), 180)) {
        rootToLabel(env, self, str::superado);
        removeFControl(env, self);
        clearTheInterval(env, self);
    }
    return undefinedAtom;
}

Atom sprite155_30_fControl(ScriptObject* self, Atom, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    AvmCore* core = env->core();
    storeSlotAtom(self, kContador3, aotIntToAtom(core, 0));
    for (uint32_t i = 1; double(i) <= double(AvmCore::toInt32(getSlotAtom(self, kBoxCnt))); ++i) {
        // Cleaning: the brush tip touches a tooth past its frame 1.
        const Atom touched = tooth(env, self, i);
        const Atom tip = getByName(env, getByName(env, root(self), mn::cepillo), mn::cepillopunto);
        const ArgWord hitValues[] = {wordOfAtom(touched), wordOfAtom(tip)};
        const Atom hit = aotCallPropertyB(env, name(mn::hitTestObject), touched, kAny2, hitValues);
        if (hit == trueAtom
            && aotIntLessThanAtomB(env, 1, getByName(env, tooth(env, self, i), mn::currentFrame))) {
            callOnValue(env, mn::gotoAndStop, tooth(env, self, i), aotIntToAtom(core, 1));
            callOnValue(env, mn::gotoAndPlay, getByName(env, root(self), mn::cepillo), aotIntToAtom(core, 2));
            storeSlotAtom(self, kContador2, aotDoubleToAtom(core, numberSlot(self, kContador2) + 1));
            showInBox(env, self, mn::caja_saneados, aotDoubleToAtom(core, numberSlot(self, kContador2)));
        }
        // Losing: a tooth on its last frame; the third one ends the game, and the scan
        // goes on.
        if (aotAtomEqualsInt(env, getByName(env, tooth(env, self, i), mn::currentFrame), 59)) {
            storeSlotAtom(self, kContador3, aotDoubleToAtom(core, numberSlot(self, kContador3) + 1));
            showInBox(env, self, mn::caja_perdidos, aotDoubleToAtom(core, numberSlot(self, kContador3)));
            if (numberSlot(self, kContador3) == 3) {
                removeFControl(env, self);
                clearTheInterval(env, self);
                rootToLabel(env, self, str::nosuperado);
            }
        }
    }
    return undefinedAtom;
}

} // namespace ovrik::game::compiled
