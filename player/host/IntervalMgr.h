// The player's timers.
//
// One manager per player keeps every timer: the older engine's repeating and one-shot
// timers and the timer kinds of the newer engine's services, all derived from one base.
// It hands out ids (never reused), decides when each timer is due from the root movie's
// frame period and a 60 Hz refresh grid, fires due timers in passes that the frame loop
// runs (on every tick that plays no frame, for timers faster than the frame rate; at
// every frame advance, for all), removes finished timers between passes, and tells the
// frame pacer when the earliest fast timer is due.
//
// Times are readings of the millisecond clock that counts on across the timer's wraps,
// as doubles. Everything runs on the main thread. A pass never removes a table entry
// while it walks the table: a cleared timer is only marked dead, and removed by the next
// removal (the end of a frame pass, or a movie's release outside a pass).
#pragma once

#include "player/core/HashTable.h"
#include "player/objects/ScriptAtom.h"

#include "memory/GCHiddenPointer.h"
#include "memory/GCObject.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vello {

class CorePlayer;
struct NativeCallInfo;
class ScriptNameHashTable;
class ScriptObject;
class ScriptObjectHandle;
class ScriptPlayer;
class SecurityContext;

class IntervalMgr : public Gelmo::GCFinalizedObject {
public:
    // The 60 Hz refresh grid's period.
    static constexpr double kRefreshPeriod = 16.666666666666668;
    static constexpr int kTickSlots = 32;
    static constexpr int32_t kBuckets = 127;
    static constexpr uint32_t kNamesSize = 16;

    class Interval : public Gelmo::GCFinalizedObject {
    public:
        // Stores the fields, computes the tick pattern and schedules once.
        Interval(double period, bool repeat, CorePlayer* player, ScriptPlayer* owner, SecurityContext* context);
        ~Interval() override = default;
        Interval(const Interval&) = delete;
        Interval& operator=(const Interval&) = delete;

        virtual void fire() = 0;
        // May set dead when what the timer calls is gone.
        virtual void checkTarget() {}
        // Finishes a firing whose completion was deferred.
        virtual void complete() {}
        // Told that the owner movie is being released.
        virtual void ownerReleased(ScriptPlayer*) {}

        // The period; below the refresh period it counts as one when the player aligns
        // to the refresh.
        double effectivePeriod() const;
        // Strictly faster than the root movie's frame period.
        bool isFast() const;
        double nextFireTime() const;
        // The firing's time base: now; a fast interval's next tick on the refresh grid,
        // which is the next frame's time when the two fall on one tick.
        void schedule();

        double period;
        CorePlayer* player;
        Gelmo::GCHiddenPointer<ScriptPlayer*> owner;
        double lastFire = 0;
        bool dead = false;
        bool repeat;
        SecurityContext* securityContext;
        int32_t registeredPass = 0;
        // Which ticks of the refresh grid (absolute tick number modulo 32) it may fire on.
        std::array<uint8_t, kTickSlots> tickSlots{};
        double nextTick = 0;
        // nextTick is the time the next frame is due.
        bool frameSynced = false;
    };

    // The older engine's timer: a method of an object, or a function, called with copies
    // of the extra arguments.
    class ClassicInterval final : public Interval {
    public:
        // `methodName` null: the target itself is the function.
        ClassicInterval(ScriptObject* target, const char* methodName, int32_t period, bool repeat, uint32_t argc,
                        const ScriptAtom* args, CorePlayer* player, ScriptPlayer* owner, SecurityContext* context);
        ~ClassicInterval() override;

        void fire() override;
        void checkTarget() override;
        void complete() override;

        ScriptAtom name;
        uint32_t argc;
        ScriptAtom* args = nullptr;
        ScriptObjectHandle* target;

    private:
        // Pops the call's result and brings the views up to date.
        void finishCall();
    };

    explicit IntervalMgr(CorePlayer* player);
    ~IntervalMgr() override;
    IntervalMgr(const IntervalMgr&) = delete;
    IntervalMgr& operator=(const IntervalMgr&) = delete;

    // The player's factory pair.
    static IntervalMgr* create(CorePlayer& player);
    static void destroy(IntervalMgr* manager);

    // Registers a constructed interval; false (and out id 0) when the id is taken.
    bool addInterval(Interval* interval, double& outId);
    // Makes a classic interval in the player's collector and registers it.
    bool addClassicInterval(ScriptObject* target, const char* methodName, int32_t period, bool repeat, uint32_t argc,
                            const ScriptAtom* args, CorePlayer* player, ScriptPlayer* owner, SecurityContext* context,
                            double& outId);
    // Marks the live interval of the id dead; false when there is none.
    bool clearInterval(double id);
    // An entry for the id exists, dead or alive.
    bool hasInterval(double id) const;
    // The id's live interval has a security context that `caller` may not reach.
    bool isClearDenied(double id, const SecurityContext* caller) const;
    // Per-tick pass over the fast intervals.
    void fireDueIntervals();
    // Pass over every interval, then removal of the dead ones.
    void fireFrameIntervals();
    // The earliest due time of a fast interval that is not frame-synchronised, or
    // kNoDeadline.
    double nextDueTime();
    // Kills the movie's intervals; outside a pass removes them at once.
    void clearForMovie(ScriptPlayer* movie);
    // Removes and destroys every interval; the next id and the pass count stay.
    void clear();

    // The interval of an id, dead or alive; null when none.
    Interval* find(double id) const;
    int32_t fastCount() const { return m_fastCount; }
    int32_t passCount() const { return m_passCount; }
    int32_t count() const { return m_cookies.numItems(); }
    bool inPass() const { return m_inPass; }

private:
    // The registered intervals keyed by id; each is also in a collected names table
    // under the name of its id, which keeps it alive for the collector.
    class IntervalCookies final : public HashTable {
    public:
        explicit IntervalCookies(CorePlayer* player);
        ~IntervalCookies() override;
        // The key of an id: truncated toward zero, saturating at the 32-bit limits.
        static Word key(double id);
        void removeDead(IntervalMgr& manager);
        Interval* at(Word key) const;
        // Each interval in table order; the table may not change meanwhile.
        template <class Function>
        void forEachInterval(Function&& function) const
        {
            for (int32_t index = 0; index < m_size; ++index) {
                for (const Bucket* node = m_buckets[index]; node; node = node->next)
                    function(reinterpret_cast<Interval*>(node->value));
            }
        }

        CorePlayer* player;
        // A collected table, owned by this one and freed with it.
        std::unique_ptr<ScriptNameHashTable> names;

    protected:
        void freeEntry(Word key, Word value) override;
    };

    // The frame period changed since the fast intervals were counted.
    bool countIsStale() const;
    void recountFast();
    void serviceInterval(Interval* interval, int mode);
    // Services, in table order, the intervals registered when the pass began.
    void servicePass(int mode);
    // False when a pass runs already. The end of a frame pass removes the dead
    // intervals and counts the pass.
    bool beginPass();
    void endPass(bool framePass);
    void removeDead();
    void idName(ScriptAtom& out, double id) const;
    void forgetFast(const Interval* interval);

    IntervalCookies m_cookies;
    CorePlayer* m_player;
    double m_nextId = 1.0;
    int32_t m_fastCount = 0;
    double m_cachedFramePeriod = 0;
    int32_t m_passCount = 0;
    bool m_inPass = false;
    bool m_firing = false;
    bool m_wasInPass = false;
    std::vector<Interval*> m_passList;
};

// The older engine's native family 250: selector 0 a repeating timer, 2 a one-shot, 1 a
// clear; the result is written only on a successful registration.
void intervalNative(CorePlayer& player, int32_t argc, const ScriptAtom* args, int32_t selector, ScriptAtom& result);
// The same as the native table's dispatcher of the family (the selector is the method
// index), installed there when a player makes its interval manager.
void intervalDispatcher(NativeCallInfo* call);

} // namespace vello
