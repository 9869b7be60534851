// The player as its classic text fields know it, over the older engine's services' floor:
// it makes the text engines the display list asks for, and asks the player above for the
// table of fields bound to variable paths, the player-wide insert/overtype state, the
// editing commands' map, the clipboard and the opening of clicked links.
#pragma once

#include "player/bitmaps/TextScratch.h"
#include "player/objects/ScriptStandIns.h"
#include "player/script2/Script2Host.h"
#include "player/textfields/DeviceTextSeams.h"

#include "platform/Font.h"

#include <memory>

namespace cts {
struct Font;
}

namespace vello {

class CommandMap;
class EditTextEngine;
class PlatformEClipboard;
class RichEdit;
class TextFieldHost;

// What the older script engine asks of the fields bound to variables, answered from the
// player's edit-text table (TextBindings.cpp).
class EditTextBindings final : public BoundTextFields {
public:
    explicit EditTextBindings(TextFieldHost& player)
        : m_player(player)
    {
    }
    bool any() const override;
    // Every field bound to `name` of `timeline` is emptied and redrawn.
    void empty(SObject* timeline, StringRep16* name) override;
    // The fields bound to `nameOrPath` are marked for redrawing (their text follows the
    // variable through its box); false when none is bound to it.
    bool markRefresh(const char* nameOrPath) override;
    // The first bound field's text, its line ends as CR.
    StringRep16* currentText(const char* path) override;
    bool scrollLines(const char* path, int32_t& scroll, int32_t& maxScroll) override;
    void setScrollLine(const char* path, int32_t line) override;

private:
    TextFieldHost& m_player;
};
class ScriptPlayer;
class VarHashTable;
struct SCharacter;

class TextFieldHost : public Script2Host {
public:
    // The player whose collector holds `object`; any collected object.
    static TextFieldHost* fromGCObject(const void* object)
    {
        return static_cast<TextFieldHost*>(ObjectHost::fromGCObject(object));
    }

    // A new `RichEdit` for the edit-text node.
    EditTextEngine* newTextEngine(SObject* node) override;

    // The player's edit-text table: variable paths (owned keys) to the first field bound
    // to each; null when the player has none (before it is made, after it is gone).
    virtual VarHashTable* editTextTable() { return nullptr; }
    // Text insertion overtypes instead of inserting (the "ToggleInsert" command flips it);
    // off at start. The player keeps it in its globals; a player without them, here.
    virtual bool textOverwrite() const { return m_textOverwrite; }
    virtual void setTextOverwrite(bool on) { m_textOverwrite = on; }
    // The editing commands by name, made by the first command a field runs (EditCommands.cpp).
    CommandMap& commandMap();
    // The player's clipboard; none without the globals.
    virtual PlatformEClipboard* clipboard() { return nullptr; }
    // Links clicked in text fields open in a new window ("_blank"); they do not here.
    virtual bool linksOpenInNewWindow() const { return false; }
    // Opens a link clicked in `field` in the window `target`: a request of the player's
    // URL requests, made by the user, in the field's movie's security context. Without a
    // request queue nothing opens.
    virtual void openLink(const char* url, const char* target, RichEdit& field);
    // Loads the file `url` of an inline image of `field` into the empty clip `clip`: a
    // request of the player's URL requests into the clip's path, in the field's movie's
    // security context, checked as the player checks any clip load; with
    // `checkPolicyFile` the request waits for the policy-file decision on the URL.
    // Without a request queue nothing loads.
    virtual void loadImageIntoClip(const char* url, SObject* clip, bool checkPolicyFile, RichEdit& field);
    // The font character bound to the script-3 class `className` in the movie's domain,
    // or null: a class no class bears, one bound to another kind of character and any
    // other script exception on the way raise nothing. The default finds none.
    virtual SCharacter* fontCharacterOfClass(ScriptPlayer*, const char*) { return nullptr; }

    // The host's cache of the last device fonts made, keyed by family name (ignoring
    // case), point size and traits (2 bold, 1 italic), with the text engine's record of
    // each. A player without one finds nothing and keeps nothing.
    virtual platform::Ref<platform::Font> findDeviceFont(const char* /*name*/, float /*size*/, int32_t /*traits*/)
    {
        return nullptr;
    }
    virtual void storeDeviceFont(const platform::Ref<platform::Font>& /*font*/, const char* /*name*/,
                                 float /*size*/, int32_t /*traits*/)
    {
    }
    virtual cts::Font* findEngineFont(const platform::Font* /*font*/, float /*size*/, int32_t /*traits*/)
    {
        return nullptr;
    }
    virtual void storeEngineFont(cts::Font* /*engineFont*/, const platform::Font* /*font*/, float /*size*/,
                                 int32_t /*traits*/)
    {
    }

    // The player's text scratch canvas for drawing over `rect` (pixels) in
    // `pixelFormat`, in use until `render().releaseTextScratch()`: on the GPU path device
    // text is rasterised on it. None while it is in use, and none for a player without a
    // view to make it.
    virtual TextScratchDevice* acquireTextScratch(const ScratchRect& /*rect*/, int32_t /*pixelFormat*/)
    {
        return nullptr;
    }

    // Points the display context of `canvas`'s view at the canvas's compositing target
    // (`rect` in units of 1 / `scale` pixel); nothing for a player without a view.
    virtual void pointDisplayAt(render::Canvas& /*canvas*/, int32_t /*scale*/, const render::SRECT& /*rect*/) {}

    // ---- The native text editor the platform lays over the focused field, where there
    // is one: whether it exists, whether an editing session of it runs, its frame over
    // `field` from the field's stage bounds, and the caret's rectangle it keeps (both in
    // stage twips).
    virtual bool hasNativeTextEditor() { return false; }
    virtual bool isNativeTextEditing() { return false; }
    // Whether the editor's control shows on the stage now (over the edited field).
    virtual bool isNativeTextEditorVisible() { return false; }
    virtual void setNativeTextEditorFrame(RichEdit& /*field*/, const render::SRECT& /*stageBounds*/) {}
    virtual void setNativeTextEditorCaretRect(const render::SRECT& /*rect*/) {}
    // The node's bounds on the stage, and a point of the node taken to the stage (with
    // the stage's own transform when `withStage`), in twips; empty and unmoved without
    // a player that places nodes.
    virtual render::SRECT stageBoundsOf(SObject* /*node*/) { return {}; }
    virtual void nodePointToStage(SObject* /*node*/, render::SPOINT* /*point*/, bool /*withStage*/) {}

protected:
    explicit TextFieldHost(Gelmo::GC* gc);
    ~TextFieldHost() override;

    // Where the command map lives: the player keeps it in its globals; a player without
    // them, here.
    virtual std::unique_ptr<CommandMap>& commandMapSlot() { return m_commandMap; }

private:
    bool m_textOverwrite = false;
    EditTextBindings m_bindings;
    DeviceTextSeams m_deviceText;
    std::unique_ptr<CommandMap> m_commandMap;
};

} // namespace vello
