// Small parts of the host that the application's interface leans on: the shell object
// the native application keeps for its player, the shell's conversion of application
// and publisher ids (which this host does not provide), the bundle's path as a string
// of the virtual machine, and the turn of an image into one of the eight orientations.
#pragma once

#include "memory/GCObject.h"
#include "memory/RCObject.h"
#include "memory/WriteBarrier.h"

#include "platform/Image.h"
#include "platform/Ref.h"

#include <cstdint>
#include <string_view>

namespace ovrik {
class AvmCore;
class String;
} // namespace ovrik

namespace vello {

class CorePlayer;

// The host shell of a player: a collected object it may hold (empty from the start) and
// the player it was made for.
class Shell : public Gelmo::GCFinalizedObject {
public:
    explicit Shell(CorePlayer* owner);
    // Lets go of the object it holds.
    ~Shell() override;

    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    CorePlayer* owner() const { return m_owner; }
    // A key equivalent of the application's menus: this host has none.
    virtual bool performKeyEquivalent(void* keyboardEvent, void* application)
    {
        (void)keyboardEvent;
        (void)application;
        return false;
    }
    Gelmo::RCObject* shellObject() const { return m_shellObject.value(); }
    void setShellObject(Gelmo::RCObject* object) { m_shellObject.set(gc(), this, object); }

private:
    Gelmo::WriteBarrierRC<Gelmo::RCObject> m_shellObject;
    CorePlayer* m_owner;
};

// The shell of this host: its host operations have nothing to do.
class PlatformShell final : public Shell {
public:
    // A shell in the collector of `owner`, the player whose native window handle it is.
    static PlatformShell* create(CorePlayer* owner);

    virtual int32_t hostQuery() { return 0; }
    virtual void hostHook() {}
    virtual int32_t hostQuerySecond() { return 0; }

private:
    using Shell::Shell;
};

// 1 to 212 letters, digits, "." and "-".
bool isValidApplicationId(std::string_view id);
// Empty, or 40 hexadecimal digits followed by ".1".
bool isValidPublisherId(std::string_view id);

// The shell's id conversion. Its codes: -1 an invalid application id, -2 an invalid
// publisher id, -3 and -4 the conversion is not available here. A caller takes any
// answer below 1 as no result, so a conversion through this shell never has one.
inline constexpr int kInvalidApplicationId = -1;
inline constexpr int kInvalidPublisherId = -2;
inline constexpr int kConversionUnavailable = -3;
inline constexpr int kConversionUnavailableUnflagged = -4;
// The size the result needs, or a code.
int shellIdConversionSize(std::string_view applicationId, std::string_view publisherId);
// A code; `buffer` is never written.
int shellIdConversion(std::string_view applicationId, std::string_view publisherId, char* buffer, bool flag);

// The main bundle's path as a string of `core`.
ovrik::String* applicationBundlePath(ovrik::AvmCore* core);

double degreesToRadians(double degrees);

// The image turned into an image orientation: 0 up (the image itself), 1 down, 2 left,
// 3 right, 4 to 7 the same mirrored; none above 7. The new image is drawn at the
// shell's scale (`CTUtilities::scale`), nearest pixel; none when its memory cannot be
// had.
platform::Ref<platform::Image> imageRotatedToOrientation(const platform::Ref<platform::Image>& image,
                                                         int orientation);
platform::Ref<platform::Image> imageRotatedToOrientation(const platform::Ref<platform::Image>& image,
                                                         int orientation, double scale);

} // namespace vello
