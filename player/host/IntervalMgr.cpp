#include "player/host/IntervalMgr.h"

#include "player/host/AtomArrays.h"
#include "player/objects/ScriptNameHashTable.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptObjectHandle.h"
#include "player/movie/ScriptPlayer.h"
#include "player/host/CorePlayer.h"
#include "player/script2/DeferredCalls.h"
#include "player/script2/NativeTable.h"
#include "player/script2/NumberToText.h"
#include "player/objects/ScriptNames.h"

#include "memory/GC.h"
#include "memory/RuntimeClocks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace vello {

namespace {

double now()
{
    return double(Gelmo::timerMilliseconds64());
}

// The current root movie's frame period, read afresh at each use.
double framePeriod(const CorePlayer& player)
{
    return player.m_rootMovie ? player.m_rootMovie->framePeriod : 0.0;
}

} // namespace

// ---- Intervals.

IntervalMgr::Interval::Interval(double periodMs, bool repeats, CorePlayer* owningPlayer, ScriptPlayer* ownerMovie,
                                SecurityContext* context)
    : period(periodMs)
    , player(owningPlayer)
    , owner(ownerMovie)
    , repeat(repeats)
    , securityContext(context)
{
    const double p = effectivePeriod();
    double d = p;
    for (int k = 0; k < kTickSlots; ++k) {
        d -= kRefreshPeriod;
        if (d <= 0) {
            tickSlots[size_t(k)] = 1;
            d += p;
        }
    }
    schedule();
}

double IntervalMgr::Interval::effectivePeriod() const
{
    if (player->timers().m_alignToRefresh && period < kRefreshPeriod)
        return kRefreshPeriod;
    return period;
}

bool IntervalMgr::Interval::isFast() const
{
    return effectivePeriod() < framePeriod(*player);
}

double IntervalMgr::Interval::nextFireTime() const
{
    if (player->timers().m_alignToRefresh && isFast())
        return nextTick;
    return lastFire + effectivePeriod();
}

void IntervalMgr::Interval::schedule()
{
    const double time = now();
    lastFire = time;
    if (!isFast())
        return;
    // Tick n of the refresh grid covers [n × r, (n + 1) × r).
    const int64_t t = int64_t((time + 1) * 0.06);
    int64_t tick = t + kTickSlots + 1;
    for (int64_t i = t + 1; i <= t + kTickSlots; ++i) {
        if (tickSlots[size_t(i % kTickSlots)]) {
            tick = i;
            break;
        }
    }
    const double frameTime = player->pacing().framePacer()->m_nextFrameTime.load(std::memory_order_acquire);
    if (tick == int64_t(frameTime * 0.06)) {
        nextTick = frameTime;
        frameSynced = true;
    } else {
        nextTick = double(tick) * kRefreshPeriod;
        frameSynced = false;
    }
}

// ---- The older engine's timers.

IntervalMgr::ClassicInterval::ClassicInterval(ScriptObject* targetObject, const char* methodName, int32_t periodMs,
                                              bool repeats, uint32_t count, const ScriptAtom* extra,
                                              CorePlayer* owningPlayer, ScriptPlayer* ownerMovie,
                                              SecurityContext* context)
    : Interval(double(periodMs), repeats, owningPlayer, ownerMovie, context)
    , argc(count)
    , target(targetObject->getHandle())
{
    if (methodName)
        player->scriptNames().makeName(name, methodName);
    if (argc > 0) {
        // A collected array: the interval's scan keeps the arguments alive.
        args = static_cast<ScriptAtom*>(player->gc()->alloc(
            argc * sizeof(ScriptAtom), Gelmo::GCAllocFlags::ContainsPointers | Gelmo::GCAllocFlags::Zero));
        for (uint32_t k = 0; k < argc; ++k)
            args[k].copy(extra[k]);
    }
}

IntervalMgr::ClassicInterval::~ClassicInterval()
{
    AtomArrays::releaseAtomArray(args, argc, player->gc());
    name.setUndefined();
}

void IntervalMgr::ClassicInterval::checkTarget()
{
    if (!target->getScriptObject(false))
        dead = true;
}

void IntervalMgr::ClassicInterval::fire()
{
    // The first argument ends on top.
    for (uint32_t k = argc; k > 0; --k)
        player->stack().push(args[k - 1]);
    ScriptObject* const object = target->getScriptObject(false);
    if (player->callMethod(object, player->m_rootMovie, name, int32_t(argc)))
        player->abortPendingActions(1);
    std::unique_ptr<DoIntervalCompleteNode> completion;
    if (player->hostActionsPending())
        completion = std::make_unique<DoIntervalCompleteNode>(player->gc(), this);
    if (completion && player->addDeferredCall(completion.get())) {
        // The list owns the node now; the completion pops the result and schedules.
        (void)completion.release();
    } else {
        finishCall();
    }
    if (!repeat)
        dead = true;
}

void IntervalMgr::ClassicInterval::complete()
{
    if (!player->life().m_shutDown && !player->timers().m_quitRequested)
        finishCall();
    schedule();
}

void IntervalMgr::ClassicInterval::finishCall()
{
    if (player->stack().count() > 0)
        player->stack().pop();
    if (player->timers().m_displayChanged) {
        player->playerTimers().updateViewsAfterScript();
        player->timers().m_displayChanged = false;
    }
}

// ---- The table.

IntervalMgr::IntervalCookies::IntervalCookies(CorePlayer* owningPlayer)
    : HashTable(kBuckets)
    , player(owningPlayer)
    , names(new (owningPlayer->gc(), Gelmo::GCAllocFlags::ContainsPointers) ScriptNameHashTable(kNamesSize))
{
}

IntervalMgr::IntervalCookies::~IntervalCookies()
{
    // The base destructor would release through its own operations.
    removeAll();
    names.reset();
}

HashTable::Word IntervalMgr::IntervalCookies::key(double id)
{
    int32_t value;
    if (std::isnan(id))
        value = 0;
    else if (id >= double(std::numeric_limits<int32_t>::max()))
        value = std::numeric_limits<int32_t>::max();
    else if (id <= double(std::numeric_limits<int32_t>::min()))
        value = std::numeric_limits<int32_t>::min();
    else
        value = int32_t(id);
    return Word(uint32_t(value));
}

IntervalMgr::Interval* IntervalMgr::IntervalCookies::at(Word key) const
{
    Word value = 0;
    return lookup(key, &value) ? reinterpret_cast<Interval*>(value) : nullptr;
}

void IntervalMgr::IntervalCookies::freeEntry(Word, Word value)
{
    if (auto* interval = reinterpret_cast<Interval*>(value)) {
        // A completion still listed must never reach the destroyed interval.
        player->playerTimers().cancelIntervalCompletions(interval);
        // The table holds its collected intervals as plain words: a removed entry's is freed here.
        Gelmo::freeNow(interval);
    }
}

void IntervalMgr::IntervalCookies::removeDead(IntervalMgr& manager)
{
    for (int32_t index = 0; index < m_size; ++index) {
        Bucket** link = &m_buckets[index];
        while (Bucket* node = *link) {
            auto* interval = reinterpret_cast<Interval*>(node->value);
            if (!interval->dead) {
                link = &node->next;
                continue;
            }
            player->playerTimers().cancelIntervalCompletions(interval);
            ScriptAtom idName;
            internIndexName(idName, *player, int32_t(uint32_t(node->key)));
            names->remove(idName, true);
            *link = node->next;
            manager.forgetFast(interval);
            // The table holds its collected intervals as plain words: a removed entry's is freed here.
            Gelmo::freeNow(interval);
            freeBucket(node);
            --m_numItems;
        }
    }
}

// ---- The manager.

IntervalMgr::IntervalMgr(CorePlayer* player)
    : m_cookies(player)
    , m_player(player)
{
}

IntervalMgr::~IntervalMgr()
{
    clear();
}

IntervalMgr* IntervalMgr::create(CorePlayer& player)
{
    // The older engine's timers reach the manager through their family of the native table.
    constexpr uint32_t kIntervalFamily = 250;
    NativeDispatchTable::install(kIntervalFamily, &intervalDispatcher);
    return new (player.gc(), Gelmo::GCAllocFlags::ContainsPointers) IntervalMgr(&player);
}

void IntervalMgr::destroy(IntervalMgr* manager)
{
    // The factory's deleter; the manager is collected, and freed at once.
    Gelmo::freeNow(manager);
}

void IntervalMgr::idName(ScriptAtom& out, double id) const
{
    char16_t text[kNumberTextUnits];
    numberToText(id, text, 0, 15);
    internText16(out, *m_player, text);
}

bool IntervalMgr::addInterval(Interval* interval, double& outId)
{
    outId = 0;
    interval->registeredPass = m_passCount;
    const HashTable::Word key = IntervalCookies::key(m_nextId);
    if (m_cookies.at(key))
        return false;
    ScriptAtom name;
    idName(name, m_nextId);
    if (!m_cookies.names->add(name, uintptr_t(interval), true))
        return false;
    if (!m_cookies.insert(key, HashTable::Word(interval))) {
        m_cookies.names->remove(name, true);
        return false;
    }
    outId = m_nextId;
    m_nextId += 1;
    if (interval->isFast()) {
        ++m_fastCount;
        if (m_cachedFramePeriod != framePeriod(*m_player))
            m_cachedFramePeriod = 0;
    }
    return true;
}

bool IntervalMgr::addClassicInterval(ScriptObject* target, const char* methodName, int32_t period, bool repeat,
                                     uint32_t argc, const ScriptAtom* args, CorePlayer* player, ScriptPlayer* owner,
                                     SecurityContext* context, double& outId)
{
    outId = 0;
    if (!target)
        return false;
    std::unique_ptr<ClassicInterval> interval(new (player->gc(), Gelmo::GCAllocFlags::ContainsPointers)
                                                  ClassicInterval(target, methodName, period, repeat, argc, args,
                                                                  player, owner, context));
    if (!addInterval(interval.get(), outId))
        return false;
    // The table holds it now.
    (void)interval.release();
    return true;
}

IntervalMgr::Interval* IntervalMgr::find(double id) const
{
    return m_cookies.at(IntervalCookies::key(id));
}

bool IntervalMgr::clearInterval(double id)
{
    Interval* interval = find(id);
    if (!interval || interval->dead)
        return false;
    interval->dead = true;
    return true;
}

bool IntervalMgr::hasInterval(double id) const
{
    return find(id) != nullptr;
}

bool IntervalMgr::isClearDenied(double id, const SecurityContext* caller) const
{
    const Interval* interval = find(id);
    return interval && !interval->dead && interval->securityContext
        && !m_player->contextCanAccess(caller, interval->securityContext);
}

bool IntervalMgr::countIsStale() const
{
    return m_cachedFramePeriod != framePeriod(*m_player);
}

void IntervalMgr::recountFast()
{
    m_cachedFramePeriod = framePeriod(*m_player);
    int32_t count = 0;
    m_cookies.forEachInterval([&](Interval* interval) { count += interval->isFast() ? 1 : 0; });
    m_fastCount = count;
}

void IntervalMgr::forgetFast(const Interval* interval)
{
    if (!interval->isFast())
        return;
    if (m_fastCount > 0)
        --m_fastCount;
    if (countIsStale())
        m_cachedFramePeriod = 0;
}

void IntervalMgr::serviceInterval(Interval* interval, int mode)
{
    if (interval->dead)
        return;
    if (mode == 1 && interval->effectivePeriod() > framePeriod(*m_player))
        return;
    interval->checkTarget();
    if (interval->dead)
        return;
    if (now() < std::floor(interval->nextFireTime()))
        return;
    // Never fired by the pass that is current when it registered, unless its period is 0.
    if (interval->registeredPass == m_passCount && interval->period != 0)
        return;
    interval->schedule();
    interval->fire();
}

void IntervalMgr::servicePass(int mode)
{
    // Callbacks may register intervals, which can grow the table: the pass walks the
    // intervals the table held when it began, in table order. None is destroyed during
    // the pass (removal waits for it).
    m_passList.clear();
    m_cookies.forEachInterval([&](Interval* interval) { m_passList.push_back(interval); });
    for (Interval* interval : m_passList)
        serviceInterval(interval, mode);
    m_passList.clear();
}

bool IntervalMgr::beginPass()
{
    if (m_firing)
        return false;
    m_firing = true;
    m_player->timers().m_intervalsRunning = true;
    m_wasInPass = std::exchange(m_inPass, true);
    return true;
}

void IntervalMgr::endPass(bool framePass)
{
    m_inPass = m_wasInPass;
    if (framePass) {
        removeDead();
        ++m_passCount;
    }
    m_firing = false;
    m_player->timers().m_intervalsRunning = false;
    // A quit asked by a callback runs now.
    m_player->playerTimers().checkQuit();
}

void IntervalMgr::fireDueIntervals()
{
    if (!beginPass())
        return;
    if (countIsStale())
        recountFast();
    if (m_fastCount != 0) {
        servicePass(1);
        ++m_passCount;
    }
    endPass(false);
}

void IntervalMgr::fireFrameIntervals()
{
    if (!beginPass())
        return;
    servicePass(0);
    endPass(true);
}

void IntervalMgr::removeDead()
{
    m_cookies.removeDead(*this);
}

double IntervalMgr::nextDueTime()
{
    if (countIsStale())
        recountFast();
    double due = Gelmo::kNoDeadline;
    if (m_fastCount == 0)
        return due;
    m_cookies.forEachInterval([&](Interval* interval) {
        if (interval->isFast() && !interval->dead && !interval->frameSynced)
            due = std::min(due, interval->nextFireTime());
    });
    return due;
}

void IntervalMgr::clearForMovie(ScriptPlayer* movie)
{
    m_cookies.forEachInterval([&](Interval* interval) {
        if (interval->owner.value() == movie) {
            interval->ownerReleased(movie);
            interval->dead = true;
        }
    });
    if (!m_inPass)
        removeDead();
}

void IntervalMgr::clear()
{
    m_cookies.removeAll();
    m_cookies.names->clear();
    m_fastCount = 0;
}

} // namespace vello
